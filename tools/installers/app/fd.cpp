#include "fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ilvex {

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void Fd::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

Error pipeError() { return Error(std::string("pipe: ") + std::strerror(errno)); }

}  // namespace

Result<Pipe> makePipe() {
  int fds[2];
#ifdef __APPLE__
  // No pipe2 on macOS: the flag follows at once, before any exec can take the ends along.
  if (::pipe(fds) != 0) return pipeError();
  Pipe p{Fd(fds[0]), Fd(fds[1])};
  for (int fd : fds) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) return pipeError();
  }
  return p;
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) return pipeError();
  return Pipe{Fd(fds[0]), Fd(fds[1])};
#endif
}

}  // namespace ilvex
