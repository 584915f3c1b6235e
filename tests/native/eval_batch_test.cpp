#include "eval_batch.h"

#include <gtest/gtest.h>

#include <random>

namespace ilvex {
namespace {

using std::chrono::milliseconds;

using Ms = std::chrono::duration<double, std::milli>;

// A page whose round trip is a fixed part and a part per piece: the size settles where the
// pieces fill the target round trip, or take a third of the round trip when the fixed part
// alone exceeds it. With every round trip a fifth longer or shorter at random (a busy machine)
// it stays near there, far from the smallest or largest batch.
TEST(EvalBatch, SizeSettlesOnTheRoundTripsFixedPartAndThePartPerPiece) {
  const struct {
    double fixedMs, perPieceMs;
    std::size_t settled;
  } pages[] = {
      {5, 0.02, 1000},   // a quick frame: the pieces fill the other 20 ms
      {0, 0.1, 250},     // no fixed part: what fits in 25 ms
      {40, 0.1, 200},    // a frame longer than the target: pieces 20 ms of 60
      {1, 0.001, EvalBatch::kMaxCap},
      {1, 10, EvalBatch::kMinCap},
  };
  for (const double noise : {0.0, 0.2}) {
    for (const auto& p : pages) {
      EvalBatch b;
      std::mt19937 rng(7);
      double sum = 0;
      for (int i = 0; i < 80; ++i) {
        const double jitter = 1 + noise * (static_cast<double>(rng() % 2001) / 1000 - 1);
        const double ms = (p.fixedMs + p.perPieceMs * static_cast<double>(b.cap())) * jitter;
        b.finished(b.cap(), std::chrono::duration_cast<std::chrono::nanoseconds>(Ms(ms)));
        if (i >= 40) sum += static_cast<double>(b.cap());
      }
      const double expected = static_cast<double>(p.settled);
      EXPECT_NEAR(noise > 0 ? sum / 40 : static_cast<double>(b.cap()), expected, (noise > 0 ? 0.3 : 0.02) * expected)
          << p.fixedMs << " ms + " << p.perPieceMs << " ms a piece, noise " << noise;
    }
  }
}

// Before the sizes have varied the whole round trip counts as the pieces'; a batch is at most
// twice or half the one before, however quick or slow the last.
TEST(EvalBatch, SizeChangesAtMostTwofoldABatch) {
  EvalBatch b;
  ASSERT_EQ(b.cap(), 64u);
  b.finished(64, milliseconds(0));  // below the clock's step
  EXPECT_EQ(b.cap(), 128u);
  b.finished(128, milliseconds(5000));
  EXPECT_EQ(b.cap(), 64u);
}

TEST(EvalBatch, TakeEmptiesAndFullFollowsTheCap) {
  EvalBatch b;
  const std::size_t cap = b.cap();
  for (std::size_t i = 0; i < cap; ++i) {
    EXPECT_FALSE(b.full());
    b.add("x" + std::to_string(i));
  }
  EXPECT_TRUE(b.full());
  const auto pieces = b.take();
  EXPECT_EQ(pieces.size(), cap);
  EXPECT_EQ(pieces.front(), "x0");
  EXPECT_TRUE(b.empty());
}

// Pieces that hand the page an event go as one JSON list per run; any other piece, also one
// that only looks like an event, runs as code in its own try block, in the order given.
TEST(EvalBatch, EventsTravelAsDataAndOtherPiecesAsCodeInTheirOrder) {
  const std::string bad = eventScript("{\"a\":1}); evil(");
  const std::string script = batchScript({"a()", eventScript(R"({"text":"x \u2028 <","type":"log"})"),
                                          eventScript(R"({"type":"done"})"), "b() // note", bad,
                                          eventScript(R"({"ok":true,"type":"end"})")});
  const std::vector<std::string> parts = {
      "try {\na()\n} catch (e) { setTimeout(function () { throw e; }); }\n",
      R"(ilvexEvents("[{\"text\":\"x \\u2028 \u003c\",\"type\":\"log\"},{\"type\":\"done\"}]");)",
      "try {\nb() // note\n} catch (e) { setTimeout(function () { throw e; }); }\n",
      "try {\n" + bad + "\n}",
      R"(ilvexEvents("[{\"ok\":true,\"type\":\"end\"}]");)",
      "void 0;\n}\n",
  };
  std::size_t at = 0;
  for (const auto& part : parts) {
    const auto found = script.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << script;
    at = found + part.size();
  }
  EXPECT_EQ(at, script.size());
  std::size_t calls = 0;  // the helper's and the one in the piece that only looks like an event
  for (auto i = script.find("ilvexEvent("); i != std::string::npos; i = script.find("ilvexEvent(", i + 1)) ++calls;
  EXPECT_EQ(calls, 2u);
  EXPECT_EQ(batchScript({}), "");
}

}  // namespace
}  // namespace ilvex
