// The application record: the window, and the one job that may run at a time.
// Held by std::shared_ptr: background tasks keep the record alive while they run, so a site
// check that ends after shutdown still finds it (and its window, which drops the event).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "error.h"
#include "event.h"
#include "event_backlog.h"
#include "view.h"

namespace ilvex {

// A counter of running jobs with a wait-until-zero operation.
class WaitGroup {
 public:
  void add(int n);
  void done() { add(-1); }
  void wait();
  bool running();  // a job's task is under way

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int n_ = 0;
};

class App : public std::enable_shared_from_this<App> {
 public:
  using Job = std::function<MaybeError()>;

  // Events posted and not yet taken by the UI thread, in bytes, above which a job's runner
  // waits for the page: some 16,000 log lines, enough to keep the page busy.
  static constexpr std::size_t kEventBacklog = std::size_t{4} * 1024 * 1024;

  // debugEcho: ILVEX_DEBUG was non-empty at program start.
  static std::shared_ptr<App> create(bool debugEcho, std::size_t eventBacklog = kEventBacklog);

  // The window; set once at start, before any page function is bound.
  std::shared_ptr<View> w;

  // Accepts a job and runs it on a new background task; "busy" while one runs. When the job
  // function has returned, one "end" event is sent.
  MaybeError start(Job job);
  // Sends one page event; callable from any thread, returns before the page has seen it.
  void emit(const Event& e);
  // Sends {"text": text, "type": "log"}.
  void log(const std::string& text);
  // Blocks while the page is behind with the events sent so far (a job's runner calls it
  // between lines, so that the script waits on its pipe instead of memory filling up).
  void awaitPage() { backlog_->waitForRoom(); }
  // The window's loop has ended: later events are never shown, and nobody waits for the page.
  void pageClosed() { backlog_->close(); }
  std::size_t eventBacklogBytes() const { return backlog_->bytes(); }
  // Blocks until no job's task runs (program shutdown).
  void waitJobs() { wg.wait(); }
  // Whether a job's task runs (until its "end" event has been posted).
  bool jobRunning() { return wg.running(); }

 private:
  App(bool debugEcho, std::size_t eventBacklog)
      : debug_(debugEcho), backlog_(std::make_shared<EventBacklog>(eventBacklog)) {}

  std::mutex mu;
  bool busy = false;
  WaitGroup wg;
  const bool debug_;
  // Shared with the posted functions, which may outlive the record inside the window's queue.
  const std::shared_ptr<EventBacklog> backlog_;
};

}  // namespace ilvex
