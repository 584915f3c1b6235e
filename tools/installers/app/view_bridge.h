// The part of the window that both backends share: the bridge script (the carried bridge.js),
// the bound names, the checking and answering of page calls, the queue of posted functions and
// the batches in which their scripts reach the page, the navigation policy, and loading the
// page again after a reload or after its web process died. A backend (view_gtk.cpp,
// view_cocoa.mm) supplies only what is its platform's own: putting a script before every
// load, evaluating a script, running a function later on the UI thread, loading an HTML text,
// and the window with its loop (Destroy, Run, RunWhile, Terminate).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "eval_batch.h"
#include "page_policy.h"
#include "view.h"

namespace ilvex {

// The name of the message handler that page calls are posted to.
inline constexpr const char* kCallHandler = "ilvex";

// The script every load gets first: the carried bridge.js called with the secret.
std::string bridgeScript(std::string_view secret);
// The script that makes a bound name a page function.
std::string bindingScript(std::string_view name);
// The text a page call's promise is resolved with, in both windows:
//   [true,<result JSON>]  or  [false,"<error text>"]
// The bridge script turns it into the result or a rejection with the error's text. Texts travel
// as JSON strings, so an error text keeps a NUL and invalid UTF-8 arrives as U+FFFD.
std::string answerText(const Result<std::string>& r);

class BridgedView : public View {
 public:
  // Answers one page call: the backend's reply channel, given the answer text.
  using Reply = std::function<void(const std::string& answer)>;

  BridgedView();
  ~BridgedView() override;

  MaybeError Bind(const std::string& name, Binding fn) final;
  void Dispatch(std::function<void()> fn) final;
  void Eval(const std::string& js) final;
  void SetHtml(const std::string& html) final;

 protected:
  // --- What the backend supplies.
  // A script run in the main frame at the start of every later load, before the page's own.
  virtual void addStartScript(const std::string& js) = 0;
  // Evaluates js in the page (UI thread). done, when given, is called on the UI thread once the
  // page has run it, with whether the script could not be run at all (a syntax error).
  virtual void evaluate(const std::string& js, std::function<void(bool failed)> done) = 0;
  // Runs fn later on the UI thread, while the loop runs. Callable from any thread.
  virtual void runOnUi(std::function<void()> fn) = 0;
  // Loads an HTML text as the page, without a base address.
  virtual void loadHtml(const std::string& html) = 0;
  // Whether the web view is still there.
  virtual bool hasPage() const = 0;

  // --- What the backend calls.
  // The backend's constructor calls this once its web view can take start scripts.
  void installBridge();
  // A page call arrived with its message text; reply is called exactly once, on every path.
  void receiveCall(std::string_view message, const CallOrigin& origin, const Reply& reply);
  // A navigation the web view asks about; kLoadOwnPage has already arranged the new load.
  NavigationDecision decideNavigation(const Navigation& n);
  // The page's web process ended without being asked to: the page is loaded again, and shows
  // what the program is doing now (the page asks for it as on every load).
  void pageProcessGone();
  // From now on no page call runs a bound function, and posted functions are dropped: the
  // loop has ended and the program is finishing.
  void endCalls();
  bool callsEnded() const { return callsEnded_; }

 private:
  void wake();
  void drain();
  void sendBatch();
  void batchDone(std::uint64_t flight, bool failed);
  void loadOwnPageLater();

  const std::string secret_;
  std::map<std::string, Binding> bindings_;
  NavigationPolicy policy_;
  std::string html_;  // the program's page, loaded again after a reload or a crash
  bool loaded_ = false;
  bool callsEnded_ = false;

  // Scripts of posted functions on their way to the page (see eval_batch.h): at most one batch
  // is in the page at a time; posted functions wait meanwhile.
  bool batching_ = false;
  EvalBatch batch_;
  std::vector<std::string> flight_;
  std::uint64_t flightNo_ = 0;  // which batch a late completion belongs to
  bool inFlight_ = false;
  std::chrono::steady_clock::time_point flightStart_;

  // Late callbacks (evaluations, posted wakes) find the view through this, or find it gone.
  struct Anchor {
    BridgedView* view;
  };
  std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>(Anchor{this});

  std::mutex qm_;  // guards the posting state below; Dispatch comes from any thread
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
  bool ended_ = false;
};

}  // namespace ilvex
