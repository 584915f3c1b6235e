// The macOS side of the platform layer: the language list from /usr/bin/defaults, the opener
// /usr/bin/open, the program's own path, the temporary folder (plain C++ over the system's C
// interfaces), and the activity that keeps the Mac awake during a job (Foundation's
// NSProcessInfo). Compiled as Objective-C++ with ARC, like the other macOS sources.
//
// Children are started with posix_spawn and POSIX_SPAWN_CLOEXEC_DEFAULT: a child gets only the
// descriptors named here, never a pipe that another thread (a running script's job) has open.
#include "platform.h"

#import <Foundation/Foundation.h>

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

extern char** environ;

namespace ilvex {
namespace {

// posix_spawn's two option records, released on every way out. Standard input reads the null
// device; the signal mask and SIGPIPE (ignored in this process) are back to their defaults.
class SpawnOptions {
 public:
  SpawnOptions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attrs);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attrs, &defaults);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_CLOEXEC_DEFAULT | POSIX_SPAWN_SETSIGDEF |
                                         POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnOptions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
  }
  SpawnOptions(const SpawnOptions&) = delete;
  SpawnOptions& operator=(const SpawnOptions&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attrs;
};

// Starts program with args, without a shell, in this process's environment.
Result<pid_t> spawn(const std::string& program, std::vector<std::string> args,
                    const SpawnOptions& options) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawn(&pid, program.c_str(), &options.actions, &options.attrs, argv.data(),
                        environ);
  if (err != 0) return Error("fork/exec " + program + ": " + std::strerror(err));
  return pid;
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Only web addresses go to the opener: a path or a file:// address would make it start a
// program, and a leading "-" would be taken as one of its options.
bool isWebAddress(const std::string& address) {
  auto startsWith = [&](const char* scheme) {
    std::size_t n = std::strlen(scheme);
    return address.size() > n && strncasecmp(address.c_str(), scheme, n) == 0;
  };
  return startsWith("https://") || startsWith("http://");
}

}  // namespace

std::string preferredLanguagesText() {
  Result<Pipe> out = makePipe();
  if (!out) return "";
  SpawnOptions options;
  posix_spawn_file_actions_adddup2(&options.actions, out.value().write.get(), 1);
  posix_spawn_file_actions_addopen(&options.actions, 2, "/dev/null", O_WRONLY, 0);
  Result<pid_t> pid = spawn("/usr/bin/defaults", {"read", "-g", "AppleLanguages"}, options);
  out.value().write.close();
  if (!pid) return "";

  // A failing command is not reported: whatever it printed is the answer (usually nothing).
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out.value().read.get(), buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  reap(pid.value());
  return text;
}

MaybeError openURL(const std::string& address) {
  if (!isWebAddress(address)) return Error("not a web address: " + address);
  // What the opener reports is not looked at.
  SpawnOptions options;
  posix_spawn_file_actions_addopen(&options.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&options.actions, 2, "/dev/null", O_WRONLY, 0);
  Result<pid_t> pid = spawn("/usr/bin/open", {address}, options);
  if (!pid) return pid.error();
  // Not waited for here; a thread of its own reaps it, so that no zombie stays behind.
  std::thread([p = pid.value()] { reap(p); }).detach();
  return std::nullopt;
}

std::string executablePath() {
  std::vector<char> raw(PATH_MAX + 1);
  auto size = static_cast<std::uint32_t>(raw.size());
  if (_NSGetExecutablePath(raw.data(), &size) != 0) {
    raw.resize(size + 1);  // size now holds the length the path needs
    if (_NSGetExecutablePath(raw.data(), &size) != 0) return "";
  }
  // Absolute, without "." and ".." parts or symbolic links, as on Linux: a link to the program
  // still finds the payload folder of the bundle that holds the program itself.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(raw.data(), nullptr), &std::free);
  if (resolved) return resolved.get();
  std::string path(raw.data());
  return !path.empty() && path[0] == '/' ? path : "";
}

std::string tempRoot() {
  const char* env = std::getenv("TMPDIR");
  std::string root = env != nullptr && *env != '\0' ? env : "/tmp";
  // macOS's TMPDIR ends in "/"; drop it so that joined paths read cleanly.
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// A user-initiated activity: the system neither idles to sleep nor puts the program into App
// Nap while it lasts, also with the window closed or hidden. The token is ended when the last
// copy of the holder goes, on whichever thread that is (NSProcessInfo allows that).
std::shared_ptr<void> keepAwake(const std::string& reason) {
  @autoreleasepool {
    NSString* why = [NSString stringWithUTF8String:reason.c_str()];
    id<NSObject> token = [[NSProcessInfo processInfo]
        beginActivityWithOptions:NSActivityUserInitiated | NSActivityIdleSystemSleepDisabled
                          reason:why != nil ? why : @"Installing"];
    struct Activity {
      id<NSObject> token = nil;  // strong under ARC
      Activity() = default;
      Activity(const Activity&) = delete;
      Activity& operator=(const Activity&) = delete;
      ~Activity() {
        if (token == nil) return;
        @autoreleasepool {
          [[NSProcessInfo processInfo] endActivity:token];
        }
      }
    };
    auto held = std::make_shared<Activity>();
    held->token = token;
    return held;
  }
}

}  // namespace ilvex
