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

MaybeError scanLines(int fd, const std::function<void(std::string_view)>& onLine,
                     std::size_t maxLine) {
  std::vector<char> buf(std::min(kScanStartBuffer, maxLine + 1));
  std::size_t start = 0;  // first byte not yet handed out
  std::size_t filled = 0;
  for (;;) {
    // Hand out every complete line in the buffer.
    for (;;) {
      auto sl = splitLine(std::string_view(buf.data() + start, filled - start), false);
      if (!sl) break;
      onLine(sl->line);
      start += sl->consumed;
    }
    if (filled - start > maxLine) return Error("read: line too long");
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
      if (auto last = splitLine(std::string_view(buf.data(), filled), true)) onLine(last->line);
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace ilvex
