#include "app.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "json_writer.h"

namespace ilvex {

void WaitGroup::add(int n) {
  std::lock_guard lock(m_);
  n_ += n;
  if (n_ <= 0) cv_.notify_all();
}

void WaitGroup::wait() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return n_ <= 0; });
}

bool WaitGroup::running() {
  std::lock_guard lock(m_);
  return n_ > 0;
}

std::shared_ptr<App> App::create(bool debugEcho, std::size_t eventBacklog) {
  return std::shared_ptr<App>(new App(debugEcho, eventBacklog));
}

MaybeError App::start(Job job) {
  std::lock_guard lock(mu);
  if (busy) return Error("busy");
  // The task holds the record, so that it outlives the task whatever the caller does.
  auto task = [self = shared_from_this(), job = std::move(job)] {
    // Taken from wg on every way out, after the "end" event has been posted.
    struct Done {
      WaitGroup& wg;
      ~Done() { wg.done(); }
    } done{self->wg};
    MaybeError err;
    try {
      err = job();
    } catch (const std::exception& e) {
      err = Error(e.what());
    } catch (...) {
      err = Error("the job stopped unexpectedly");
    }
    {
      std::lock_guard reset(self->mu);
      self->busy = false;
    }
    Event end{{"type", std::string("end")}, {"ok", !err}};
    if (err) end["error"] = err->text;
    self->emit(end);
  };
  busy = true;
  wg.add(1);
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    // No task, so no job and no "end" event: the record stays idle.
    busy = false;
    wg.done();
    return Error(e.what());
  }
  return std::nullopt;
}

void App::emit(const Event& e) {
  View* view = w.get();
  if (!view) return;
  std::string text = encodeEvent(e);
  if (debug_) {
    // One write per line, so that lines of different tasks never mix.
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  // Posted after the loop has ended, it would never be evaluated.
  if (backlog_->closed()) return;
  // The script's bytes, and about what the queue's entry and its share cost beside them.
  constexpr std::size_t kEntryCost = 128;
  std::string js = "window.ilvexEvent && ilvexEvent(" + text + ")";
  auto share = std::make_shared<EventBacklog::Share>(backlog_, js.size() + kEntryCost);
  // The view runs its own posted functions, so the raw pointer is alive whenever this runs.
  // The share goes back when the function has run, or when the view drops it unrun.
  view->Dispatch([view, js = std::move(js), share = std::move(share)] { view->Eval(js); });
}

void App::log(const std::string& text) { emit({{"text", text}, {"type", std::string("log")}}); }

}  // namespace ilvex
