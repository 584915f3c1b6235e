// A window without a display, for tests: it records every evaluated script and loaded page,
// runs posted functions in posting order, and lets a test call a bound name as the page would.
// The thread that calls Run, runPending or call plays the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "view.h"

namespace ilvex {

class HeadlessView : public View {
 public:
  MaybeError Bind(const std::string& name, Binding fn) override;
  void Destroy() override;
  void Dispatch(std::function<void()> fn) override;
  void Eval(const std::string& js) override;
  // Runs posted functions until Terminate; functions posted afterwards are dropped.
  void Run() override;
  void SetHtml(const std::string& html) override;
  void Terminate() override;
  // Nothing to keep going without a display: waits.
  void RunWhile(std::function<void()> wait) override { wait(); }

  // Runs the functions posted so far (and those they post), as the loop would; returns how many.
  std::size_t runPending();
  // Waits until a function has been posted or the timeout passed, then runs what is pending.
  std::size_t runPendingFor(std::chrono::milliseconds timeout);

  // A page call of a bound name with its JSON argument array; nothing when the name is not
  // bound, since such a call is never answered.
  std::optional<Result<std::string>> call(const std::string& name, const std::string& argsJson);

  std::size_t queued() const;              // posted functions not yet run
  std::vector<std::string> bound() const;  // in binding order
  std::vector<std::string> evals() const;  // every evaluated script, in order
  std::string html() const;
  bool terminated() const;
  bool destroyed() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, Binding> bindings_;
  std::vector<std::string> order_;
  std::vector<std::string> evals_;
  std::string html_;
  bool terminated_ = false;
  bool ended_ = false;
  bool destroyed_ = false;
};

}  // namespace ilvex
