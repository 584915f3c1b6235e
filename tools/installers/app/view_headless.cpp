/*
 * Implements the test view with all state behind one mutex. Dispatch queues a function and wakes
 * any waiter in Run or runPendingFor. Run and runPending pop one function at a time and call it
 * after releasing the lock. Terminate only sets a flag, which Run turns into ended_ before
 * returning. Destroy sets ended_ directly, and from then on posts are dropped.
 */
#include "view_headless.h"

#include <chrono>

namespace ilvex {

MaybeError HeadlessView::Bind(const std::string& name, Binding fn) {
  std::lock_guard lock(m_);
  // order_ keeps first-binding order, so binding a name again replaces its function without moving
  // or repeating the name.
  if (!bindings_.count(name)) order_.push_back(name);
  bindings_[name] = std::move(fn);
  return std::nullopt;
}

void HeadlessView::Destroy() {
  std::lock_guard lock(m_);
  destroyed_ = true;
  ended_ = true;
  queue_.clear();
}

void HeadlessView::Dispatch(std::function<void()> fn) {
  {
    std::lock_guard lock(m_);
    // Once Destroy has run or Run has ended, posted functions are discarded silently.
    if (ended_) return;
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void HeadlessView::Eval(const std::string& js) {
  std::lock_guard lock(m_);
  evals_.push_back(js);
}

void HeadlessView::Run() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [this] { return terminated_ || !queue_.empty(); });
      if (terminated_) {
        ended_ = true;
        queue_.clear();
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Calling outside the lock lets the function Dispatch, Bind or Eval without deadlocking on m_.
    fn();
  }
}

void HeadlessView::SetHtml(const std::string& html) {
  std::lock_guard lock(m_);
  html_ = html;
}

void HeadlessView::Terminate() {
  {
    std::lock_guard lock(m_);
    terminated_ = true;
  }
  cv_.notify_all();
}

std::size_t HeadlessView::runPending() {
  std::size_t n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(m_);
      // Only ended_ stops this loop; terminated_ alone does not, so pending functions still run
      // after Terminate until Run has exited.
      if (queue_.empty() || ended_) return n;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++n;
  }
}

std::size_t HeadlessView::runPendingFor(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(m_);
    // The predicate ignores ended_, so after Destroy this waits the full timeout and then returns
    // 0.
    cv_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
  }
  return runPending();
}

std::optional<Result<std::string>> HeadlessView::call(const std::string& name,
                                                      const std::string& argsJson) {
  Binding fn;
  {
    std::lock_guard lock(m_);
    auto it = bindings_.find(name);
    if (it == bindings_.end()) return std::nullopt;
    // Copied so it runs unlocked; rebinding meanwhile does not affect this call.
    fn = it->second;
  }
  return fn(argsJson);
}

std::size_t HeadlessView::queued() const {
  std::lock_guard lock(m_);
  return queue_.size();
}

std::vector<std::string> HeadlessView::bound() const {
  std::lock_guard lock(m_);
  return order_;
}

std::vector<std::string> HeadlessView::evals() const {
  std::lock_guard lock(m_);
  return evals_;
}

std::string HeadlessView::html() const {
  std::lock_guard lock(m_);
  return html_;
}

bool HeadlessView::terminated() const {
  std::lock_guard lock(m_);
  return terminated_;
}

bool HeadlessView::destroyed() const {
  std::lock_guard lock(m_);
  return destroyed_;
}

}  // namespace ilvex
