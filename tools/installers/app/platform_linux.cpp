// The platform layer on Linux, where the program is built and tested.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform.h"

extern char** environ;  // NOLINT: the opener inherits the program's environment

namespace ilvex {

namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// "ru_RU.UTF-8@latin" -> "ru_RU"; "C" and "POSIX" name no language.
std::string localeTag(std::string_view value) {
  value = value.substr(0, value.find('@'));
  value = value.substr(0, value.find('.'));
  if (value == "C" || value == "POSIX") return "";
  return std::string(value);
}

// Only web addresses go to the opener: a path or a file:// address would make it start a
// program, and a leading "-" would be taken as one of its options.
bool isWebAddress(const std::string& address) {
  auto startsWith = [&](const char* scheme) {
    std::size_t n = std::strlen(scheme);
    return address.size() > n && ::strncasecmp(address.c_str(), scheme, n) == 0;
  };
  return startsWith("https://") || startsWith("http://");
}

// posix_spawn's attributes: SIGPIPE (ignored in this process) and the signal mask back to
// their defaults for the child.
class SpawnAttrs {
 public:
  SpawnAttrs() {
    ::posix_spawnattr_init(&attrs);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attrs, &defaults);
    ::posix_spawnattr_setsigmask(&attrs, &none);
    ::posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttrs() { ::posix_spawnattr_destroy(&attrs); }
  SpawnAttrs(const SpawnAttrs&) = delete;
  SpawnAttrs& operator=(const SpawnAttrs&) = delete;
  posix_spawnattr_t attrs;
};

// The opener's descriptors: the standard three on the null device (what it reports is not
// looked at) and none else, never a pipe that another thread (a running script's job) or a
// site check has open.
class OpenerFiles {
 public:
  OpenerFiles() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  ~OpenerFiles() { ::posix_spawn_file_actions_destroy(&actions); }
  OpenerFiles(const OpenerFiles&) = delete;
  OpenerFiles& operator=(const OpenerFiles&) = delete;
  posix_spawn_file_actions_t actions;
};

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
  std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()),
                          nullptr};
  pid_t pid = 0;
  SpawnAttrs spawn;
  OpenerFiles files;
  int rc = ::posix_spawnp(&pid, "xdg-open", &files.actions, &spawn.attrs, argv.data(), environ);
  if (rc != 0) return Error(std::string("fork/exec xdg-open: ") + std::strerror(rc));
  // Not waited for by the caller; a thread of its own reaps it so no zombie remains.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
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
