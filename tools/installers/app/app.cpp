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

std::shared_ptr<App> App::create(bool debugEcho) {
  return std::shared_ptr<App>(new App(debugEcho));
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
  // The view runs its own posted functions, so the raw pointer is alive whenever this runs.
  view->Dispatch([view, js = "window.ilvexEvent && ilvexEvent(" + text + ")"] { view->Eval(js); });
}

void App::log(const std::string& text) { emit({{"text", text}, {"type", std::string("log")}}); }

}  // namespace ilvex
