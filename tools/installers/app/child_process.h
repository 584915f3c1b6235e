// Child processes without a shell: descriptors and processes each have one owner that releases
// them. Pipes are close-on-exec, a failed exec is reported back to the parent through a pipe,
// and SIGPIPE is ignored in the parent (a reader that goes away is an error value, not a death).
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "error.h"

namespace ilvex {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void close() noexcept;
  // Gives up ownership without closing.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};
// Both ends close-on-exec.
Result<Pipe> makePipe();

// "killed", "terminated", "broken pipe", ...; "signal <n>" for one without a name.
std::string signalName(int sig);
// "exit status <n>" or "signal: <name>" for a wait status; nothing for exit status 0.
MaybeError exitError(int waitStatus);

class ChildProcess {
 public:
  // Starts program with argv (argv[0] included) and exactly the environment env. Standard
  // input reads the null device; standard output and standard error both write into outFd.
  static Result<ChildProcess> start(const std::string& program,
                                    const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, int outFd);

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

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

}  // namespace ilvex
