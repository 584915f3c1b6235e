#include "eval_batch.h"

#include <algorithm>

namespace ilvex {

std::vector<std::string> EvalBatch::take() {
  std::vector<std::string> out;
  out.swap(pieces_);
  return out;
}

void EvalBatch::finished(std::size_t count, std::chrono::steady_clock::duration elapsed) {
  if (count == 0) return;
  const auto ns = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  const auto target = std::chrono::duration_cast<std::chrono::nanoseconds>(kTarget).count();
  const double fits = static_cast<double>(count) * static_cast<double>(target) / static_cast<double>(ns);
  const double grown = std::min(fits, static_cast<double>(cap_) * 2);
  cap_ = std::clamp(static_cast<std::size_t>(grown), kMinCap, kMaxCap);
}

std::string batchScript(const std::vector<std::string>& pieces) {
  std::string out;
  std::size_t size = 0;
  for (const auto& p : pieces) size += p.size() + 80;
  out.reserve(size);
  for (const auto& p : pieces) {
    // The line breaks keep a trailing line comment of a piece from swallowing the catch.
    out += "try {\n";
    out += p;
    out += "\n} catch (e) { setTimeout(function () { throw e; }); }\n";
  }
  // The batch's own value is nothing, whatever the last piece gives: the caller only needs to
  // know whether the batch ran.
  if (!out.empty()) out += "void 0;\n";
  return out;
}

}  // namespace ilvex
