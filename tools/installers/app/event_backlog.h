// The page events posted to the UI thread and not yet taken by it, counted in bytes. The page
// may fall behind a script that prints fast; the runner then waits here, so the script waits on
// its pipe and memory stays flat however much it prints.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace ilvex {

class EventBacklog {
 public:
  // Above `high` bytes the runner waits until the backlog is below half of it; the gap keeps
  // it from waking for every single event.
  explicit EventBacklog(std::size_t high) : high_(high), low_(high / 2) {}

  // One posted event's share of the backlog, from its posting until the posted function has
  // run or was dropped (its destructor gives the bytes back).
  class Share {
   public:
    Share(std::shared_ptr<EventBacklog> backlog, std::size_t bytes);
    ~Share();
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

   private:
    std::shared_ptr<EventBacklog> backlog_;
    std::size_t bytes_;
  };

  // Blocks while the backlog is full, unless the page has gone.
  void waitForRoom();
  // The page takes no more events (the window's loop has ended): nobody waits any longer.
  void close();
  bool closed() const;
  std::size_t bytes() const;

 private:
  void add(std::size_t n);
  void release(std::size_t n);

  const std::size_t high_;
  const std::size_t low_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::size_t bytes_ = 0;
  bool waiting_ = false;
  bool closed_ = false;
};

}  // namespace ilvex
