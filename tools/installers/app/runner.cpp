#include "runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app.h"
#include "child_process.h"
#include "embed.h"
#include "env.h"
#include "line_scanner.h"
#include "platform.h"
#include "progress_line.h"
#include "script_env.h"
#include "script_signature.h"
#include "temp_dir.h"

namespace ilvex {

namespace {

constexpr auto kScriptFetchLimit = std::chrono::seconds(30);
constexpr const char* kLineTooLong = "(a line longer than 1 MiB was left out)";

// The whole file, or the system's error for it (a missing file, a folder, no permission).
Result<std::string> readFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error("open " + path + ": " + std::strerror(errno));
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("read " + path + ": " + std::strerror(errno));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

MaybeError writePrivateFile(const std::string& path, std::string_view text) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return Error("open " + path + ": " + std::strerror(errno));
  while (!text.empty()) {
    ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("write " + path + ": " + std::strerror(errno));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // A failed close can mean the text never reached the disk.
  if (::close(fd.release()) != 0) return Error("close " + path + ": " + std::strerror(errno));
  return std::nullopt;
}

struct RunState {
  bool done = false;
  std::string firstError;
};

}  // namespace

Result<std::string> script(App& app, const std::string& name, bool online, ScriptKind kind,
                           const SiteBases& bases) {
  std::string folder = envOr("ILVEX_SCRIPTS");
  if (!folder.empty()) return readFile(folder + "/" + name);
  if (online) {
    for (const auto& base : bases.inOrder()) {
      auto body = get(base + "/" + name, kScriptFetchLimit);
      if (!body) continue;
      // Only a script the product signed runs: a mirror or a cache on the way cannot hand out
      // one of its own, and a body cut short (a dropped connection, the size cap) fails the
      // check too.
      auto signature = get(base + "/" + name + ".sig", kScriptFetchLimit, kSignatureLimit + 1);
      if (!signature) {
        app.log("(no signature of " + name + " at " + base + ")");
        continue;
      }
      if (verifyProductScript(body.value(), signature.value())) {
        app.log("(the signature of " + name + " at " + base + " does not verify)");
        continue;
      }
      if (kind == ScriptKind::Installer && body.value().find("ILVEX_UI") == std::string::npos)
        continue;
      return body;
    }
    app.log("(using the copy of " + name + " inside this program)");
  }
  auto carried = embedded("embed/" + name);
  if (!carried) return Error("open embed/" + name + ": file does not exist");
  return std::string(*carried);
}

MaybeError runScript(App& app, const std::string& name, bool online,
                     const std::vector<std::string>& extraEnv, ScriptKind kind,
                     const SiteBases& bases) {
  auto text = script(app, name, online, kind, bases);
  if (!text) return text.error();

  auto dir = TempDir::create(tempRoot());
  if (!dir) return dir.error();
  const std::string path = dir.value().path() + "/" + name;
  if (auto err = writePrivateFile(path, text.value())) return err;

  std::vector<std::string> extra{"ILVEX_SCRIPT=" + path};
  extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
  auto pipe = makePipe();
  if (!pipe) return pipe.error();
  auto child = ChildProcess::start("/bin/bash", {"/bin/bash", path}, mergeEnv(currentEnv(), extra),
                                   {pipe.value().write.get(), pipe.value().write.get()});
  if (!child) return child.error();
  // Only the script (and what it starts) may hold the write end now, so the end of input
  // comes when the last of them has closed it.
  pipe.value().write.close();

  RunState st;
  LineSink sink;
  sink.line = [&](std::string_view raw) {
    LineOutcome o = readLine(cleanLine(raw));
    if (o.done) st.done = true;
    if (st.firstError.empty() && !o.errorText.empty()) st.firstError = o.errorText;
    if (o.event) app.emit(*o.event);
    // While the page is behind, nothing more is read: the script waits on its pipe.
    app.awaitPage();
  };
  sink.tooLong = [&] { app.log(kLineTooLong); };
  scanLines(pipe.value().read.get(), sink);
  pipe.value().read.close();
  MaybeError exited = child.value().wait();

  if (!st.firstError.empty()) return Error(st.firstError);
  if (exited) return exited;
  if (kind == ScriptKind::Uninstaller || st.done) return std::nullopt;
  return Error("the installer stopped before the end");
}

}  // namespace ilvex
