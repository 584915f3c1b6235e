// The platform layer on Linux, where the program is built and tested.
#include <unistd.h>

#include <climits>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "env.h"
#include "platform.h"
#include "script_env.h"
#include "web_address.h"

namespace ilvex {

namespace {

// "ru_RU.UTF-8@latin" -> "ru_RU"; "C" and "POSIX" name no language.
std::string localeTag(std::string_view value) {
  value = value.substr(0, value.find('@'));
  value = value.substr(0, value.find('.'));
  if (value == "C" || value == "POSIX") return "";
  return std::string(value);
}

}  // namespace

std::string preferredLanguagesText() {
  std::vector<std::string> tags;
  std::string language = envOr("LANGUAGE");
  std::size_t start = 0;
  while (start <= language.size()) {
    std::size_t colon = language.find(':', start);
    if (colon == std::string::npos) colon = language.size();
    std::string tag = localeTag(std::string_view(language).substr(start, colon - start));
    if (!tag.empty()) tags.push_back(tag);
    start = colon + 1;
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string tag = localeTag(envOr(var));
    if (!tag.empty()) tags.push_back(tag);
  }
  // The form defaults prints: one quoted tag per line between parentheses.
  std::string out = "(\n";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    out += "    \"" + tags[i] + "\"" + (i + 1 < tags.size() ? ",\n" : "\n");
  }
  return out + ")\n";
}

MaybeError openURL(const std::string& address) {
  if (!isWebAddress(address)) return Error("not a web address: " + address);
  // The opener's output is not looked at; it inherits the program's environment.
  auto opener = ChildProcess::start("xdg-open", {"xdg-open", address}, currentEnv(), {});
  if (!opener) return opener.error();
  std::move(opener.value()).reapInBackground();
  return std::nullopt;
}

std::string executablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string tempRoot() {
  std::string t = envOr("TMPDIR");
  if (t.empty()) return "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

// Linux has no App Nap, and the program leaves sleep to the desktop.
std::shared_ptr<void> keepAwake(const std::string&) { return nullptr; }

}  // namespace ilvex
