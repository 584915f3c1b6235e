// The program's one window: a native window with an embedded web view. Everything the program
// does with the window goes through this interface, so that the rest of the program does not
// depend on the window platform. Backends: WebKitGTK (view_gtk.cpp) and WKWebView on macOS
// (view_cocoa.mm), which share everything about the page bridge (view_bridge.h), and a headless
// one for tests (view_headless.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "error.h"

namespace ilvex {

class View {
 public:
  // A bound page function: gets the call's arguments as one JSON array text and returns the
  // result as JSON text (resolves the page's promise) or an error (rejects it with the text).
  // Runs on the UI thread.
  using Binding = std::function<Result<std::string>(const std::string& argsJson)>;

  virtual ~View() = default;

  // The operations, in this order of slots.
  virtual MaybeError Bind(const std::string& name, Binding fn) = 0;
  virtual void Destroy() = 0;
  // Callable from any thread; posted functions run on the UI thread in posting order while the
  // loop runs. Functions posted after the loop has ended (or after Destroy) are never run.
  virtual void Dispatch(std::function<void()> fn) = 0;
  virtual void Eval(const std::string& js) = 0;  // UI thread only
  virtual void Run() = 0;                        // until the window is closed or Terminate
  virtual void SetHtml(const std::string& html) = 0;
  virtual void Terminate() = 0;

  // After Run: the event loop goes on while `wait` runs on a task of its own, and this returns
  // once it has returned. So the program stays responsive (and the system sees it is) while it
  // finishes, for instance while a job runs on after the window was closed. Posted functions
  // and page calls are not run any more; a window that is still open stays, and may be closed.
  virtual void RunWhile(std::function<void()> wait) = 0;
  // busy is asked on the UI thread when the system asks the program to quit (a logout, Quit in
  // the Dock): while it says true, the request is refused and only the window closes. Without
  // such requests (Linux) there is nothing to guard.
  virtual void SetQuitGuard(std::function<bool()> busy) { (void)busy; }
};

// The platform's window: titled "Ilvex", 560 x 720, resizable, centred, no developer tools.
// Returns null when no window can be made.
std::unique_ptr<View> newView();

}  // namespace ilvex
