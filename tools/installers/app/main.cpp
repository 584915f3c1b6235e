// The setup program: one window with the page, the seven page functions, and the wait for a
// running job before the program ends, with the event loop kept running meanwhile.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app.h"
#include "bindings.h"
#include "page.h"
#include "view.h"

namespace {

void runWindow() {
  const char* debug = std::getenv("ILVEX_DEBUG");
  auto app = ilvex::App::create(debug != nullptr && *debug != '\0');

  std::shared_ptr<ilvex::View> view = ilvex::newView();
  if (!view) {
    std::fputs("ilvex-setup: no window can be opened on this display\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  app->w = view;
  // The window goes on every way out, after a running job has ended.
  struct DestroyAtEnd {
    ilvex::View& v;
    ~DestroyAtEnd() { v.Destroy(); }
  } destroyAtEnd{*view};

  // A logout or Quit in the Dock must not cut a job short; with none running it may quit.
  view->SetQuitGuard([weak = std::weak_ptr<ilvex::App>(app)] {
    auto a = weak.lock();
    return a && a->jobRunning();
  });
  ilvex::bindAll(app);
  view->SetHtml(ilvex::page());
  view->Run();
  // The page shows nothing more, so a running job no longer waits for it.
  app->pageClosed();
  // The job is not cancelled; its script runs to its end, its further events are not shown.
  view->RunWhile([&app] { app->waitJobs(); });
}

}  // namespace

int main() {
  runWindow();
  // A site check still under way is not waited for. Its task may still be running, so the
  // process ends without running the destructors of static objects it might be using.
  std::fflush(nullptr);
  std::_Exit(0);
}
