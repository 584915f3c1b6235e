#include "installed_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.h"

namespace ilvex {

namespace {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\n\v\f\r";
  std::size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// The scripts' rule for a line of the list: a name that cannot reach outside the folder nor be
// cut short or bent by a control byte (a NUL among them).
bool isFileName(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/') return false;
  }
  return !name.empty() && name.size() <= kMaxFileName && name != "." && name != "..";
}

}  // namespace

void forEachListedName(const std::string& path,
                       const std::function<void(std::string_view)>& onName) {
  // Without O_NONBLOCK the open of a named pipe waits for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;

  std::size_t names = 0;
  auto take = [&](std::string_view line) {
    std::string_view name = trimSpace(line);
    if (names < kListMaxNames && isFileName(name)) {
      ++names;
      onName(name);
    }
  };
  std::string line;
  char buf[16 * 1024];
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    // A list cut at the limit ends before the line that the limit cuts.
    if (total + chunk.size() > kListMaxBytes) {
      chunk = chunk.substr(0, kListMaxBytes - total);
      std::size_t lastLf = chunk.rfind('\n');
      chunk = lastLf == std::string_view::npos ? std::string_view() : chunk.substr(0, lastLf + 1);
      total = kListMaxBytes;
    } else {
      total += chunk.size();
    }
    while (!chunk.empty()) {
      std::size_t lf = chunk.find('\n');
      std::string_view piece = chunk.substr(0, lf);
      if (line.size() + piece.size() > kListMaxLine) return;
      if (lf == std::string_view::npos) {
        line.append(piece);
        break;
      }
      if (line.empty()) {
        take(piece);
      } else {
        line.append(piece);
        take(line);
        line.clear();
      }
      chunk.remove_prefix(lf + 1);
    }
    if (total == kListMaxBytes) {
      line.clear();
      break;
    }
  }
  take(line);
}

}  // namespace ilvex
