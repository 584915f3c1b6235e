// Child processes without a shell: descriptors and processes each have one owner that releases
// them. Pipes are close-on-exec, a failed exec is reported back to the parent through a pipe,
// and SIGPIPE is ignored in the parent (a reader that goes away is an error value, not a death).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "fd.h"

namespace ilvex {

// "killed", "terminated", "broken pipe", ...; "signal <n>" for one without a name.
std::string signalName(int sig);
// "exit status <n>" or "signal: <name>" for a wait status; nothing for exit status 0.
MaybeError exitError(int waitStatus);

// Where a child's standard output and standard error go: a descriptor of the parent's, or
// the null device (-1). Standard input always reads the null device.
struct ChildStreams {
  int out = -1;
  int err = -1;
};

// The one way this program starts another: no shell, exactly the environment given, no
// descriptor beyond the standard three.
class ChildProcess {
 public:
  // Starts program with argv (argv[0] included). A program name without "/" is looked for in
  // the PATH of env, as a shell would.
  static Result<ChildProcess> start(const std::string& program,
                                    const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, ChildStreams streams);

  ChildProcess(ChildProcess&& o) noexcept : pid_(std::exchange(o.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running when its owner goes (an exception on the way) is terminated,
  // killed when it does not end soon, and reaped.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Waits for the end; no error for exit status 0.
  MaybeError wait();
  // Nobody waits for the end here: a thread of its own reaps the child, so that no zombie
  // stays behind.
  void reapInBackground() &&;

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

}  // namespace ilvex
