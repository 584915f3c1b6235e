#include "eval_batch.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "json_writer.h"

namespace ilvex {

std::vector<std::string> EvalBatch::take() {
  std::vector<std::string> out;
  out.swap(pieces_);
  return out;
}

void EvalBatch::finished(std::size_t count, std::chrono::steady_clock::duration roundTrip) {
  if (count == 0) return;
  const auto ns = std::max<std::int64_t>(
      1, std::chrono::duration_cast<std::chrono::nanoseconds>(roundTrip).count());
  const auto target = std::chrono::duration_cast<std::chrono::nanoseconds>(kTarget).count();
  const double fits =
      static_cast<double>(count) * static_cast<double>(target) / static_cast<double>(ns);
  const double grown = std::min(fits, static_cast<double>(cap_) * 2);
  cap_ = std::clamp(static_cast<std::size_t>(grown), kMinCap, kMaxCap);
}

std::string eventScript(std::string_view json) {
  std::string js(kEventCall);
  js += json;
  js += ')';
  return js;
}

namespace {

// The event of a piece that only hands one page event to the page, else nothing.
std::optional<std::string_view> eventOf(std::string_view piece) {
  if (piece.size() <= kEventCall.size() || piece.substr(0, kEventCall.size()) != kEventCall ||
      piece.back() != ')') {
    return std::nullopt;
  }
  std::string_view json = piece.substr(kEventCall.size(), piece.size() - kEventCall.size() - 1);
  if (json.empty() || json.front() != '{' || !nlohmann::json::accept(json)) return std::nullopt;
  return json;
}

// Hands a list of events, as one JSON text, to the page's event function one by one; an
// exception in one is reported as uncaught and the rest still run.
constexpr std::string_view kDeliver =
    "const ilvexEvents = function (text) {\n"
    "  const list = JSON.parse(text);\n"
    "  for (let i = 0; i < list.length; i++) {\n"
    "    try { window.ilvexEvent && ilvexEvent(list[i]); }\n"
    "    catch (e) { setTimeout(function () { throw e; }); }\n"
    "  }\n"
    "};\n";

}  // namespace

std::string batchScript(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return "";
  std::string out;
  std::size_t size = kDeliver.size() + 16;
  for (const auto& p : pieces) size += p.size() + 80;
  out.reserve(size);
  // A block keeps the helper from the page's names; the pieces' own declarations are in their
  // try blocks already, so the block changes nothing for them.
  out += "{\n";
  out += kDeliver;
  std::string events;  // a run of event pieces, as the text of a JSON list
  const auto endRun = [&] {
    if (events.empty()) return;
    events += ']';
    out += "try { ilvexEvents(" + jsonString(events) + "); }\n";
    out += "catch (e) { setTimeout(function () { throw e; }); }\n";
    events.clear();
  };
  for (const auto& p : pieces) {
    if (const auto json = eventOf(p)) {
      events += events.empty() ? '[' : ',';
      events += *json;
      continue;
    }
    endRun();
    // The line breaks keep a trailing line comment of a piece from swallowing the catch.
    out += "try {\n";
    out += p;
    out += "\n} catch (e) { setTimeout(function () { throw e; }); }\n";
  }
  endRun();
  // The batch's own value is nothing, whatever the last piece gives: the caller only needs to
  // know whether the batch ran.
  out += "void 0;\n}\n";
  return out;
}

}  // namespace ilvex
