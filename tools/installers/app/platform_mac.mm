// The macOS side of the platform layer: the language list from /usr/bin/defaults, the opener
// /usr/bin/open, the program's own path, the temporary folder (plain C++ over the system's C
// interfaces), and the activity that keeps the Mac awake during a job (Foundation's
// NSProcessInfo). Compiled as Objective-C++ with ARC, like the other macOS sources.
//
// Children are started by ChildProcess: a child gets only its standard three descriptors, never a
// pipe that another thread (a running script's job) has open.
#include "platform.h"

#import <Foundation/Foundation.h>

#include <mach-o/dyld.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "env.h"
#include "script_env.h"
#include "web_address.h"

namespace ilvex {

std::string preferredLanguagesText() {
  Result<Pipe> out = makePipe();
  if (!out) return "";
  auto defaults = ChildProcess::start("/usr/bin/defaults",
                                      {"/usr/bin/defaults", "read", "-g", "AppleLanguages"},
                                      currentEnv(), {out.value().write.get(), -1});
  out.value().write.close();
  if (!defaults) return "";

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
  defaults.value().wait();
  return text;
}

MaybeError openURL(const std::string& address) {
  if (!isWebAddress(address)) return Error("not a web address: " + address);
  // What the opener reports is not looked at.
  auto opener = ChildProcess::start("/usr/bin/open", {"/usr/bin/open", address}, currentEnv(), {});
  if (!opener) return opener.error();
  std::move(opener.value()).reapInBackground();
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
  std::string root = envOr("TMPDIR");
  if (root.empty()) root = "/tmp";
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
