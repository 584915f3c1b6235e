// The scripts that posted functions evaluate travel to the page in batches: one message per
// batch instead of one per page event, with at most one batch in the page at a time. The size
// of a batch follows how fast the page took the last one, so that a flood of events keeps the
// page busy for only a few milliseconds at a stretch and a page call is still answered quickly.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace ilvex {

class EvalBatch {
 public:
  static constexpr std::size_t kMinCap = 16;
  static constexpr std::size_t kMaxCap = 4096;
  static constexpr std::chrono::milliseconds kTarget{10};

  void add(std::string script) { pieces_.push_back(std::move(script)); }
  bool empty() const { return pieces_.empty(); }
  std::size_t size() const { return pieces_.size(); }
  bool full() const { return pieces_.size() >= cap_; }
  std::size_t cap() const { return cap_; }

  // The pieces gathered so far, which the batch no longer holds.
  std::vector<std::string> take();

  // The next batch may hold as many pieces as the page could run in about kTarget, judged by
  // the last batch of `count` pieces that took `elapsed`; it grows at most twofold per batch.
  void finished(std::size_t count, std::chrono::steady_clock::duration elapsed);

 private:
  std::vector<std::string> pieces_;
  std::size_t cap_ = 64;
};

// One script that runs the pieces in order, each in its own try block: an exception in one is
// reported as uncaught (from a timer) and the rest still run. A syntax error in one piece
// spoils the whole script; the caller then evaluates the pieces one by one.
std::string batchScript(const std::vector<std::string>& pieces);

}  // namespace ilvex
