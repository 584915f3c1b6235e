// What the window lets its page do, the same on every platform: which navigations the web view
// may follow, which page calls reach the bound functions, and what a call looks like on its way
// from the page. Both window backends (view_gtk.cpp, view_cocoa.mm) decide through this file;
// only how they learn the facts (the frame, the address, the kind of navigation) differs. The
// shared part of the window (view_bridge.h) applies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ilvex {

// 128 random bits in hexadecimal: the window's secret, known only to the bridge script that the
// window puts into its own page. Every page call carries it.
std::string newSecret();

// The program's page is loaded from a text without a base address: its address is
// "about:blank", with or without a fragment.
bool isOwnPageAddress(std::string_view address);

// A page call as the bridge script posts it, one JSON text:
//   {"secret":"<secret>","id":<n>,"name":"<bound name>","args":"<JSON text of the arguments>"}
// The arguments travel as a text of their own, so that arguments the JSON reader refuses (an
// unpaired UTF-16 surrogate) still make a call that can be answered with the reader's error.
struct PageCall {
  std::string secret;
  std::uint64_t id = 0;
  std::string name;
  std::string args;
};

// Nothing when the text is no such call.
std::optional<PageCall> readPageCall(std::string_view message);

// The document a call comes from.
struct CallOrigin {
  bool mainFrame = false;
  std::string_view address;
};

// The bound functions install and remove software: only the main frame of the program's own
// page may call them, with the window's secret. A frame inside the page lacks the secret, and a
// document the view was led to despite the navigation policy has another address.
bool callAllowed(const PageCall& call, std::string_view secret, const CallOrigin& origin);

// A navigation the web view asks about.
struct Navigation {
  bool mainFrame = true;
  bool reload = false;
  std::string_view address;
};

enum class NavigationDecision {
  kAllow,        // the page the window itself is loading
  kRefuse,       // anything else: links, dropped files and links, forms, scripts, frames
  kLoadOwnPage,  // a reload: the program's page again, never a blank window
};

// The window shows only its own page: the loads that SetHtml starts are followed, every other
// navigation is refused, and a reload loads the program's page again.
class NavigationPolicy {
 public:
  // SetHtml has started a load of the program's page.
  void ownLoadStarted() { ++pending_; }
  NavigationDecision decide(const Navigation& n);

 private:
  int pending_ = 0;
};

// The page's context menu, the log's above all: Copy and Select All, nothing else. WebKit's own
// Back, Forward, Stop and Reload would lead away from the page or blank it in the middle of a
// job. canCopy: there is a selection (where the platform tells).
enum class MenuItem { kCopy, kSelectAll };
std::vector<MenuItem> pageMenu(bool canCopy);

}  // namespace ilvex
