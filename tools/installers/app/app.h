// The application record: the window, and the one job that may run at a time.
// Held by std::shared_ptr: background tasks keep the record alive while they run, so a site
// check that ends after shutdown still finds it (and its window, which drops the event).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// What a job is, as the page started it: "online" or "offline" with the component ids, or
// "uninstall".
struct JobKind {
  std::string mode;
  std::vector<std::string> ids;
};

class App : public std::enable_shared_from_this<App> {
 public:
  using Job = std::function<MaybeError()>;
  // Held from a job's start until its end (after its "end" event): what keeps the machine awake
  // for it (keepAwake, platform.h). Tests count with their own.
  using Awake = std::function<std::shared_ptr<void>()>;

  // Events posted and not yet taken by the UI thread, in bytes, above which a job's runner
  // waits for the page: some 16,000 log lines, enough to keep the page busy.
  static constexpr std::size_t kEventBacklog = std::size_t{4} * 1024 * 1024;

  // debugEcho: ILVEX_DEBUG was non-empty at program start.
  static std::shared_ptr<App> create(bool debugEcho, std::size_t eventBacklog = kEventBacklog,
                                     Awake awake = defaultAwake());
  static Awake defaultAwake();

  // The events of the last job kept for a page loaded again (at most this many; a "pct" or
  // "prep" replaces the one just before it).
  static constexpr std::size_t kJobTraceMax = 3000;

  // The window; set once at start, before any page function is bound.
  std::shared_ptr<View> w;

  // Accepts a job and runs it on a new background task; "busy" while one runs. When the job
  // function has returned, one "end" event is sent.
  MaybeError start(Job job, JobKind kind = {});
  // Sends one page event; callable from any thread, returns before the page has seen it.
  void emit(const Event& e);
  // Sends {"text": text, "type": "log"}.
  void log(const std::string& text);

  // The last job of this run, for a page that was loaded again (its web process died): its
  // kind as a JSON object {"mode":..,"ids":[..]}, or empty when no job was started yet.
  std::string jobJson();
  // Sends the last job's events again, in their order and before any later event.
  void replayJob();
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
  App(bool debugEcho, std::size_t eventBacklog, Awake awake)
      : debug_(debugEcho),
        backlog_(std::make_shared<EventBacklog>(eventBacklog)),
        awake_(std::move(awake)) {}

  void post(std::string js);

  std::mutex mu;
  bool busy = false;
  WaitGroup wg;
  const bool debug_;
  // Shared with the posted functions, which may outlive the record inside the window's queue.
  const std::shared_ptr<EventBacklog> backlog_;
  const Awake awake_;

  // The last job's kind and events (page scripts with their type). traceM_ is also held while
  // an event is posted, so that a replay and later events keep their order.
  std::mutex traceM_;
  bool traced_ = false;
  JobKind traceKind_;
  std::deque<std::pair<std::string, std::string>> trace_;
};

}  // namespace ilvex
