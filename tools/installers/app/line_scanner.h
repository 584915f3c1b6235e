// Splits a stream into lines as it arrives: a line ends at the first LF or CR, so CR LF gives a
// line and then an empty one, and each CR-only update of a progress display is a line of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "error.h"

namespace ilvex {

struct SplitLine {
  std::string_view line;
  std::size_t consumed = 0;  // the line and its terminator
};

// The first line in data; at end of input the bytes after the last terminator form a last line.
// Nothing when more input is needed (or, at the end, when data is empty).
std::optional<SplitLine> splitLine(std::string_view data, bool atEnd);

inline constexpr std::size_t kScanStartBuffer = 64 * 1024;
inline constexpr std::size_t kScanMaxLine = 1024 * 1024;

// Reads fd to its end, calling onLine for each line while it arrives. The buffer starts at
// 64 KiB and grows up to maxLine; a longer line stops the reading there with an error.
MaybeError scanLines(int fd, const std::function<void(std::string_view)>& onLine,
                     std::size_t maxLine = kScanMaxLine);

}  // namespace ilvex
