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
      {64, milliseconds(5), 128},    // quick: grows, but at most twofold
      {128, milliseconds(1), 256},
      {256, milliseconds(40), 64},   // slow: shrinks to what fits in 10 ms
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
  b.finished(16, milliseconds(10));
  ASSERT_EQ(b.cap(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FALSE(b.full());
    b.add("x" + std::to_string(i));
  }
  EXPECT_TRUE(b.full());
  const auto pieces = b.take();
  EXPECT_EQ(pieces.size(), 16u);
  EXPECT_EQ(pieces.front(), "x0");
  EXPECT_TRUE(b.empty());
}

TEST(EvalBatch, EachPieceInItsOwnTryBlock) {
  EXPECT_EQ(batchScript({"a()", "b() // note"}),
            "try {\na()\n} catch (e) { setTimeout(function () { throw e; }); }\n"
            "try {\nb() // note\n} catch (e) { setTimeout(function () { throw e; }); }\n"
            "void 0;\n");
  EXPECT_EQ(batchScript({}), "");
}

}  // namespace
}  // namespace ilvex
