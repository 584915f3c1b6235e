// The scripts that posted functions evaluate travel to the page in batches: one message per
// batch instead of one per page event, with at most one batch in the page at a time. The size
// of a batch follows how long the page took for the last ones, so that a flood of events keeps
// the page busy for only a frame or two at a stretch and a page call is still answered quickly.
//
// A batch's round trip is a fixed part (the messages, and the frame the page draws for what the
// batch before added, which takes about as long for one line as for a hundred) and a part for
// each piece. The batch watches both: the next batch fills the round trip of kTarget with
// pieces, but the pieces always get at least a third of it, so that a page whose frame alone
// takes longer than kTarget (a slow or busy machine) still gets its events in good numbers.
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

  // The last batch of `count` pieces took `roundTrip` from its sending until the page had run
  // it: the next batch's size follows, at most twice or half the last.
  void finished(std::size_t count, std::chrono::steady_clock::duration roundTrip);

 private:
  std::vector<std::string> pieces_;
  std::size_t cap_ = 64;
  // Fading sums over the last batches (weight, size, round trip in ms, their squares and
  // product), from which the fixed part and the part per piece are fitted.
  double w_ = 0, n_ = 0, t_ = 0, nn_ = 0, nt_ = 0;
  double perPiece_ = 0;  // ms; 0 while the sizes have not varied enough to tell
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
