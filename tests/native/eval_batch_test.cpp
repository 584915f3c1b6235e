#include "eval_batch.h"

#include <gtest/gtest.h>

namespace ilvex {
namespace {

using std::chrono::milliseconds;

TEST(EvalBatch, SizeFollowsThePagesPace) {
  struct Case {
    std::size_t count;
    milliseconds took;
    std::size_t capAfter;
  } steps[] = {
      {64, milliseconds(5), 128},  // quick: grows, but at most twofold
      {128, milliseconds(1), 256},
      {256, milliseconds(100), 64},  // slow: shrinks to what fits in 25 ms at once
      {64, milliseconds(0), 128},    // no measurable time: still only twofold
      {128, milliseconds(5000), EvalBatch::kMinCap},
  };
  EvalBatch b;
  for (const auto& s : steps) {
    b.finished(s.count, s.took);
    EXPECT_EQ(b.cap(), s.capAfter) << s.count << " in " << s.took.count() << " ms";
  }
  for (int i = 0; i < 20; ++i) b.finished(b.cap(), milliseconds(1));
  EXPECT_EQ(b.cap(), EvalBatch::kMaxCap);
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
  const std::string script =
      batchScript({"a()", eventScript(R"({"text":"x \u2028 <","type":"log"})"),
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
  for (auto i = script.find("ilvexEvent("); i != std::string::npos;
       i = script.find("ilvexEvent(", i + 1))
    ++calls;
  EXPECT_EQ(calls, 2u);
  EXPECT_EQ(batchScript({}), "");
}

}  // namespace
}  // namespace ilvex
