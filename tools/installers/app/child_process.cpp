#include "child_process.h"

#include <fcntl.h>
#ifdef __APPLE__
#include <libproc.h>
#endif
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace ilvex {

namespace {

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::vector<char*> cStrings(const std::vector<std::string>& list) {
  std::vector<char*> out;
  out.reserve(list.size() + 1);
  for (const auto& s : list) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Closes every descriptor from `from` up, except keep.
void closeFrom(int from, int keep) {
#ifdef __APPLE__
  // The kernel's list of the open descriptors (one system call, no allocation, as the child
  // between fork and exec needs): a close of every number up to getdtablesize() costs about
  // 245,000 calls where the user has raised ulimit -n. Only a list that fills the whole buffer
  // may be incomplete; then every number is closed after all.
  struct proc_fdinfo fds[1024];
  int bytes = ::proc_pidinfo(::getpid(), PROC_PIDLISTFDS, 0, fds, static_cast<int>(sizeof fds));
  if (bytes > 0 && static_cast<std::size_t>(bytes) < sizeof fds) {
    for (int i = 0; i < bytes / static_cast<int>(PROC_PIDLISTFD_SIZE); ++i) {
      if (fds[i].proc_fd >= from && fds[i].proc_fd != keep) ::close(fds[i].proc_fd);
    }
    return;
  }
  int last = ::getdtablesize();
  for (int fd = from; fd < last; ++fd) {
    if (fd != keep) ::close(fd);
  }
#else
  if (keep > from) ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(keep - 1), 0);
  ::close_range(static_cast<unsigned>(std::max(from, keep + 1)), ~0U, 0);
#endif
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const char* program, char* const* argv, char* const* envp,
                            ChildStreams streams, int errPipe) {
  // An ignored SIGPIPE would survive exec and change how the script's pipelines end.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int in = ::open("/dev/null", O_RDONLY);
  int out = streams.out >= 0 ? streams.out : ::open("/dev/null", O_WRONLY);
  int err = streams.err >= 0 ? streams.err : ::open("/dev/null", O_WRONLY);
  bool ok = in >= 0 && out >= 0 && err >= 0 && ::dup2(in, 0) == 0 && ::dup2(out, 1) == 1 &&
            ::dup2(err, 2) == 2;
  if (ok) {
    // Descriptors that other threads opened without close-on-exec (sockets of a site check)
    // must not live on in the script.
    closeFrom(3, errPipe);
    ::execve(program, argv, envp);
  }
  int code = errno;
  ssize_t n = ::write(errPipe, &code, sizeof code);
  (void)n;
  ::_exit(127);
}

// The program's path: as given when it names a folder, else the first executable file of that
// name in env's PATH; empty when there is none.
std::string locate(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/usr/bin:/bin";
  for (const auto& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string folder = path.substr(start, colon - start);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return "";
}

}  // namespace

std::string signalName(int sig) {
  switch (sig) {
    case SIGHUP:
      return "hangup";
    case SIGINT:
      return "interrupt";
    case SIGQUIT:
      return "quit";
    case SIGILL:
      return "illegal instruction";
    case SIGTRAP:
      return "trace/breakpoint trap";
    case SIGABRT:
      return "aborted";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "floating point exception";
    case SIGKILL:
      return "killed";
    case SIGUSR1:
      return "user defined signal 1";
    case SIGSEGV:
      return "segmentation fault";
    case SIGUSR2:
      return "user defined signal 2";
    case SIGPIPE:
      return "broken pipe";
    case SIGALRM:
      return "alarm clock";
    case SIGTERM:
      return "terminated";
    case SIGCHLD:
      return "child exited";
    case SIGCONT:
      return "continued";
    case SIGSTOP:
      return "stopped (signal)";
    case SIGTSTP:
      return "stopped";
    case SIGTTIN:
      return "stopped (tty input)";
    case SIGTTOU:
      return "stopped (tty output)";
    case SIGURG:
      return "urgent I/O condition";
    case SIGXCPU:
      return "CPU time limit exceeded";
    case SIGXFSZ:
      return "file size limit exceeded";
    case SIGVTALRM:
      return "virtual timer expired";
    case SIGPROF:
      return "profiling timer expired";
    case SIGWINCH:
      return "window changed";
    case SIGIO:
      return "I/O possible";
    case SIGSYS:
      return "bad system call";
    default:
      return "signal " + std::to_string(sig);
  }
}

MaybeError exitError(int status) {
  if (WIFSIGNALED(status)) return Error("signal: " + signalName(WTERMSIG(status)));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return Error("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  return std::nullopt;
}

Result<ChildProcess> ChildProcess::start(const std::string& program,
                                         const std::vector<std::string>& argv,
                                         const std::vector<std::string>& env,
                                         ChildStreams streams) {
  ignoreSigpipe();
  const std::string path = locate(program, env);
  if (path.empty()) return Error(errnoText("fork/exec " + program, ENOENT));
  auto errPipe = makePipe();
  if (!errPipe) return errPipe.error();
  // Everything the child needs is made before fork: it may not allocate afterwards.
  std::vector<char*> cargv = cStrings(argv);
  std::vector<char*> cenv = cStrings(env);

  pid_t pid = ::fork();
  if (pid < 0) return Error(errnoText("fork/exec " + program, errno));
  if (pid == 0)
    execChild(path.c_str(), cargv.data(), cenv.data(), streams, errPipe.value().write.get());

  ChildProcess child(pid);
  errPipe.value().write.close();
  int err = 0;
  ssize_t n;
  do {
    n = ::read(errPipe.value().read.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) {
    child.wait();  // reap the child that could not exec
    return Error(errnoText("fork/exec " + program, err));
  }
  return child;
}

MaybeError ChildProcess::wait() {
  if (pid_ <= 0) return Error("wait: no process");
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  pid_ = -1;
  if (r < 0) return Error(errnoText("wait", errno));
  return exitError(status);
}

void ChildProcess::reapInBackground() && {
  std::thread([pid = std::exchange(pid_, -1)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace ilvex
