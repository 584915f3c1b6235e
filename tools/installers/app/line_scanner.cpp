#include "line_scanner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ilvex {

std::optional<SplitLine> splitLine(std::string_view data, bool atEnd) {
  std::size_t end = data.find_first_of("\n\r");
  if (end != std::string_view::npos) return SplitLine{data.substr(0, end), end + 1};
  if (atEnd && !data.empty()) return SplitLine{data, data.size()};
  return std::nullopt;
}

MaybeError scanLines(int fd, const LineSink& sink, std::size_t maxLine) {
  std::vector<char> buf(std::min(kScanStartBuffer, maxLine + 1));
  std::size_t start = 0;  // first byte not yet handed out
  std::size_t filled = 0;
  bool skipping = false;  // inside an over-long line, whose bytes are dropped
  for (;;) {
    for (;;) {
      std::string_view rest(buf.data() + start, filled - start);
      if (skipping) {
        std::size_t end = rest.find_first_of("\n\r");
        if (end == std::string_view::npos) {
          start = filled;
          break;
        }
        start += end + 1;
        skipping = false;
        continue;
      }
      auto sl = splitLine(rest, false);
      if (!sl) break;
      sink.line(sl->line);
      start += sl->consumed;
    }
    if (filled - start > maxLine) {
      sink.tooLong();
      skipping = true;
      start = filled;
    }
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, filled - start);
      filled -= start;
      start = 0;
    }
    if (filled == buf.size()) buf.resize(std::min(buf.size() * 2, maxLine + 1));
    ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(std::string("read: ") + std::strerror(errno));
    if (n == 0) {
      if (skipping) return std::nullopt;
      if (auto last = splitLine(std::string_view(buf.data(), filled), true)) sink.line(last->line);
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace ilvex
