#include "progress_line.h"

#include <charconv>
#include <vector>

namespace ilvex {

namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isParam(char c) { return (c >= '0' && c <= '9') || c == ';' || c == '?'; }

std::string_view trimSpace(std::string_view s) {
  std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while ((i = s.find_first_not_of(kSpace, i)) != std::string_view::npos) {
    std::size_t e = s.find_first_of(kSpace, i);
    if (e == std::string_view::npos) e = s.size();
    out.push_back(s.substr(i, e - i));
    i = e;
  }
  return out;
}

// Splits at the first blank (U+0020 only): before it, and everything after it.
std::pair<std::string_view, std::string_view> cutBlank(std::string_view s) {
  std::size_t b = s.find(' ');
  if (b == std::string_view::npos) return {s, {}};
  return {s.substr(0, b), s.substr(b + 1)};
}

Event textEvent(std::string type, std::string_view text) {
  return Event{{"type", std::move(type)}, {"text", std::string(text)}};
}

}  // namespace

std::string stripAnsi(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t esc = line.find('\x1b', i);
    if (esc == std::string_view::npos) {
      out.append(line.substr(i));
      break;
    }
    out.append(line.substr(i, esc - i));
    std::size_t j = esc + 1;
    if (j < line.size() && line[j] == '[') {
      ++j;
      while (j < line.size() && isParam(line[j])) ++j;
      if (j < line.size() && isLetter(line[j])) {
        i = j + 1;
        continue;
      }
    }
    // Not a sequence: the ESC stays and the search goes on after it.
    out.push_back('\x1b');
    i = esc + 1;
  }
  return out;
}

std::string cleanLine(std::string_view raw) {
  std::string s = stripAnsi(raw);
  std::size_t e = s.find_last_not_of(" \t");
  s.resize(e == std::string::npos ? 0 : e + 1);
  return s;
}

std::int64_t protocolNumber(std::string_view f) {
  std::string_view digits = f;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // from_chars takes a minus sign but no plus sign.
  if (f[0] == '+') f.remove_prefix(1);
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  if (ec != std::errc() || ptr != f.data() + f.size()) return 0;
  return v;
}

LineOutcome readLine(std::string_view line) {
  LineOutcome out;
  if (line.substr(0, 2) != "@@") {
    if (line.find_first_not_of(kSpace) != std::string_view::npos)
      out.event = textEvent("log", line);
    return out;
  }
  auto [kind, rest] = cutBlank(line.substr(2));
  if (kind == "step") {
    Event e{{"type", std::string("step")}};
    auto f = fields(rest);
    if (f.size() == 3) {
      e["n"] = protocolNumber(f[0]);
      e["total"] = protocolNumber(f[1]);
      e["id"] = std::string(f[2]);
    }
    out.event = std::move(e);
  } else if (kind == "pct") {
    auto [p, text] = cutBlank(rest);
    out.event = Event{{"type", std::string("pct")},
                      {"p", protocolNumber(p)},
                      {"text", std::string(trimSpace(text))}};
  } else if (kind == "wait") {
    out.event = Event{{"type", std::string("wait")}, {"id", std::string(rest)}};
  } else if (kind == "done") {
    out.event = Event{{"type", std::string("done")}};
    out.done = true;
  } else {
    // "ok", "warn", "error" and every other kind, the empty one too, carry their rest as text.
    out.event = textEvent(std::string(kind), rest);
    if (kind == "error") out.errorText = std::string(rest);
  }
  return out;
}

}  // namespace ilvex
