// What is present and installed on this Mac, read from the disk on every call.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "components.h"
#include "installed_list.h"

namespace ilvex {

namespace {

std::string home() {
  const char* h = std::getenv("HOME");
  return h ? h : "";
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

Status detectFonts() {
  Status s{"fonts", true, false, 0};
  const std::string h = home();
  // A listed name has no folder part, so it always stays below the font folder.
  const std::string fontDir = h + "/Library/Fonts/";
  forEachListedName(h + "/Library/Application Support/Ornavel/fonts.txt",
                    [&](std::string_view name) {
                      if (exists(fontDir + std::string(name))) ++s.Count;
                    });
  s.Installed = s.Count > 0;
  return s;
}

Status detectWord() {
  const std::string h = home();
  Status s{"word", false, false, 0};
  s.Found =
      exists("/Applications/Microsoft Word.app") || exists(h + "/Applications/Microsoft Word.app");
  s.Installed = exists(h + "/Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml");
  s.Refused = exists(h + "/Library/Application Support/Ornavel/" + kWordRefusedRecord);
  return s;
}

}  // namespace ilvex
