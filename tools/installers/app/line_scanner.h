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

struct LineSink {
  std::function<void(std::string_view)> line;
  // A line longer than the limit: it is not handed out, and its bytes are read and dropped up
  // to its terminator, so that the writer never meets a closed pipe because of it.
  std::function<void()> tooLong;
};

// Reads fd to its end, handing out each line while it arrives. The buffer starts at 64 KiB and
// grows up to maxLine, so memory stays bounded whatever the writer sends. Only a read error
// ends the reading early.
MaybeError scanLines(int fd, const LineSink& sink, std::size_t maxLine = kScanMaxLine);

}  // namespace ilvex
