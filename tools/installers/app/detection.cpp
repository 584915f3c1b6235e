// What is present and installed on this Mac, read from the disk on every call.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "components.h"

namespace ilvex {

namespace {

constexpr std::size_t kMaxListLine = std::size_t{64} * 1024;

std::string home() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string trimSpace(const std::string& s) {
  const char* space = " \t\n\v\f\r";
  std::size_t b = s.find_first_not_of(space);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

}  // namespace

Status detectFonts() {
  Status s{"fonts", true, false, 0};
  const std::string h = home();
  std::ifstream list(h + "/Library/Application Support/Ornavel/fonts.txt");
  if (!list) return s;
  // Joined as text: a path's operator/ would let a name that begins with a slash leave the folder.
  const std::string fontDir = h + "/Library/Fonts/";
  std::string line;
  while (std::getline(list, line)) {
    // A line this long is no font name; the count so far stands.
    if (line.size() > kMaxListLine) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trimSpace(line);
    if (line.empty()) continue;
    if (exists(std::filesystem::path(fontDir + line).lexically_normal().string())) ++s.Count;
  }
  s.Installed = s.Count > 0;
  return s;
}

Status detectWord() {
  const std::string h = home();
  Status s{"word", false, false, 0};
  s.Found =
      exists("/Applications/Microsoft Word.app") || exists(h + "/Applications/Microsoft Word.app");
  s.Installed = exists(h + "/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml");
  return s;
}

}  // namespace ilvex
