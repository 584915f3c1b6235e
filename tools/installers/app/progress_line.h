// The scripts' output protocol: lines that begin with "@@" are progress lines, every other
// non-blank line is shown in the page's log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "event.h"

namespace ilvex {

// Removes every terminal colour or cursor sequence: ESC "[" then digits, ";" or "?", then a letter.
std::string stripAnsi(std::string_view line);

// The line as the protocol reads it: colour codes removed, trailing blanks and tabs removed.
std::string cleanLine(std::string_view raw);

// An optional sign and decimal digits that fit; anything else counts as 0.
std::int64_t protocolNumber(std::string_view field);

struct LineOutcome {
  std::optional<Event> event;  // nothing for a blank line
  bool done = false;           // a "@@done" line
  std::string errorText;       // the text of an "@@error" line
};

// The event for one cleaned line.
LineOutcome readLine(std::string_view cleaned);

}  // namespace ilvex
