#include "app.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "eval_batch.h"
#include "json_writer.h"
#include "platform.h"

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

std::shared_ptr<App> App::create(bool debugEcho, std::size_t eventBacklog, Awake awake) {
  return std::shared_ptr<App>(new App(debugEcho, eventBacklog, std::move(awake)));
}

App::Awake App::defaultAwake() {
  return [] { return keepAwake("Installing the Ilvex fonts"); };
}

MaybeError App::start(Job job, JobKind kind) {
  std::lock_guard lock(mu);
  if (busy) return Error("busy");
  {
    std::lock_guard trace(traceM_);
    traced_ = true;
    traceKind_ = std::move(kind);
    trace_.clear();
  }
  // From the job's start to its end, also when the window was closed meanwhile.
  std::shared_ptr<void> held = awake_ ? awake_() : nullptr;
  // The task holds the record, so that it outlives the task whatever the caller does.
  auto task = [self = shared_from_this(), job = std::move(job), held = std::move(held)]() mutable {
    // Taken from wg on every way out, after the "end" event has been posted.
    struct Done {
      WaitGroup& wg;
      ~Done() { wg.done(); }
    } done{self->wg};
    // Let go before wg: once the job counts as ended, nothing keeps the machine awake for it.
    const std::shared_ptr<void> awake = std::move(held);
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
  std::string js = eventScript(text);
  std::lock_guard trace(traceM_);
  // A job's events, kept for a page loaded again; the site check's is asked for anew there.
  const auto type = e.find("type");
  const std::string* kind = type == e.end() ? nullptr : std::get_if<std::string>(&type->second);
  if (traced_ && !(kind && *kind == "site")) {
    const std::string k = kind ? *kind : std::string();
    const bool progress = k == "pct" || k == "prep";
    if (progress && !trace_.empty() && trace_.back().first == k) trace_.pop_back();
    trace_.emplace_back(k, js);
    if (trace_.size() > kJobTraceMax) trace_.pop_front();
  }
  post(std::move(js));
}

void App::post(std::string js) {
  View* view = w.get();
  // The script's bytes, and about what the queue's entry and its share cost beside them.
  constexpr std::size_t kEntryCost = 128;
  auto share = std::make_shared<EventBacklog::Share>(backlog_, js.size() + kEntryCost);
  // The view runs its own posted functions, so the raw pointer is alive whenever this runs.
  // The share goes back when the function has run, or when the view drops it unrun.
  view->Dispatch([view, js = std::move(js), share = std::move(share)] { view->Eval(js); });
}

std::string App::jobJson() {
  std::lock_guard trace(traceM_);
  if (!traced_) return "";
  std::string ids = "[";
  for (const auto& id : traceKind_.ids) ids += (ids.size() > 1 ? "," : "") + jsonString(id);
  return "{\"mode\":" + jsonString(traceKind_.mode) + ",\"ids\":" + ids + "]}";
}

void App::replayJob() {
  if (!w || backlog_->closed()) return;
  std::lock_guard trace(traceM_);
  for (const auto& [kind, js] : trace_) post(js);
}

void App::log(const std::string& text) { emit({{"text", text}, {"type", std::string("log")}}); }

}  // namespace ilvex
