#include <cstdlib>

#include "platform.h"

namespace ilvex {

std::string preferredLanguagesText() { return ""; }
MaybeError openURL(const std::string&) { return std::nullopt; }
std::string executablePath() { return ""; }
std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

}  // namespace ilvex
