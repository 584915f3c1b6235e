#include "event_backlog.h"

#include <utility>

namespace ilvex {

EventBacklog::Share::Share(std::shared_ptr<EventBacklog> backlog, std::size_t bytes)
    : backlog_(std::move(backlog)), bytes_(bytes) {
  backlog_->add(bytes_);
}

EventBacklog::Share::~Share() { backlog_->release(bytes_); }

void EventBacklog::add(std::size_t n) {
  std::lock_guard lock(m_);
  bytes_ += n;
}

void EventBacklog::release(std::size_t n) {
  std::lock_guard lock(m_);
  bytes_ -= n;
  if (waiting_ && bytes_ < low_) cv_.notify_all();
}

void EventBacklog::waitForRoom() {
  std::unique_lock lock(m_);
  if (closed_ || bytes_ < high_) return;
  waiting_ = true;
  cv_.wait(lock, [this] { return closed_ || bytes_ < low_; });
  waiting_ = false;
}

void EventBacklog::close() {
  std::lock_guard lock(m_);
  closed_ = true;
  cv_.notify_all();
}

bool EventBacklog::closed() const {
  std::lock_guard lock(m_);
  return closed_;
}

std::size_t EventBacklog::bytes() const {
  std::lock_guard lock(m_);
  return bytes_;
}

}  // namespace ilvex
