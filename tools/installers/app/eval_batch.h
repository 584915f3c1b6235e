// The scripts that posted functions evaluate travel to the page in batches: one message per
// batch instead of one per page event, with at most one batch in the page at a time. The size
// of a batch follows how long the last one took from its sending until the page had run it,
// which also holds the frame the page drew meanwhile: a flood of events keeps the page busy
// for about kTarget at a stretch, so a page call is still answered quickly. A frame takes
// about as long for one line as for a hundred, so the target leaves room for it besides the
// pieces; below that, batches of a few lines spent every frame on a handful of lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ilvex {

class EvalBatch {
 public:
  static constexpr std::size_t kMinCap = 16;
  static constexpr std::size_t kMaxCap = 4096;
  static constexpr std::chrono::milliseconds kTarget{25};

  void add(std::string script) { pieces_.push_back(std::move(script)); }
  bool empty() const { return pieces_.empty(); }
  std::size_t size() const { return pieces_.size(); }
  bool full() const { return pieces_.size() >= cap_; }
  std::size_t cap() const { return cap_; }

  // The pieces gathered so far, which the batch no longer holds.
  std::vector<std::string> take();

  // The next batch may hold as many pieces as fit in a round trip of kTarget, judged by the
  // last batch of `count` pieces that took `roundTrip`; it grows at most twofold per batch.
  void finished(std::size_t count, std::chrono::steady_clock::duration roundTrip);

 private:
  std::vector<std::string> pieces_;
  std::size_t cap_ = 64;
};

// The script that hands one page event (its JSON text) to the page's event function.
inline constexpr std::string_view kEventCall = "window.ilvexEvent && ilvexEvent(";
std::string eventScript(std::string_view json);

// One script that runs the pieces in order, each in its own try block: an exception in one is
// reported as uncaught (from a timer) and the rest still run. Page events travel in it as data:
// a run of pieces made by eventScript becomes one JSON text that one loop hands out, since the
// page's engine keeps the code of every script it was given for a while, and a flood of events
// as code took the page's process to a gigabyte. A syntax error in one piece spoils the whole
// script; the caller then evaluates the pieces one by one.
std::string batchScript(const std::vector<std::string>& pieces);

}  // namespace ilvex
