#include "payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app.h"
#include "child_process.h"
#include "env.h"
#include "platform.h"
#include "temp_dir.h"

namespace ilvex {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = std::size_t{4} * 1024 * 1024;

bool holdsPackage(const std::string& folder) {
  struct stat st {};
  // stat follows a link, so a link to a regular file counts.
  return ::stat((folder + "/" + kMainPackage).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Walk order: each folder's entries in lexical order, which is a comparison by path parts
// ("a/b" comes before "a.txt", though '.' sorts before '/').
bool walkOrder(const EmbeddedFile& x, const EmbeddedFile& y) {
  std::string_view a = x.path, b = y.path;
  for (;;) {
    std::size_t ea = a.find('/'), eb = b.find('/');
    std::string_view pa = a.substr(0, ea), pb = b.substr(0, eb);
    if (pa != pb) return pa < pb;
    if (ea == std::string_view::npos || eb == std::string_view::npos)
      return ea != eb && ea == std::string_view::npos;
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

std::string baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string sysError(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::strerror(errno);
}

class Progress {
 public:
  Progress(App& app, std::uint64_t total) : app_(app), total_(total < 1 ? 1 : total) {}
  void add(std::uint64_t n) {
    done_ += n;
    std::int64_t p = static_cast<std::int64_t>(done_ * 100 / total_);
    if (p != last_) {
      last_ = p;
      send(p);
    }
  }
  void send(std::int64_t p) { app_.emit(Event{{"type", std::string("prep")}, {"p", p}}); }

 private:
  App& app_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::int64_t last_ = -1;  // so that the first chunk is always reported
};

MaybeError copyFile(const EmbeddedFile& f, const std::string& dest, Progress& progress) {
  Fd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return Error(sysError("open", dest));
  std::string_view rest = f.data;
  while (!rest.empty()) {
    std::string_view chunk = rest.substr(0, kChunk);
    std::string_view left = chunk;
    while (!left.empty()) {
      ssize_t n = ::write(out.get(), left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error(sysError("write", dest));
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    rest.remove_prefix(chunk.size());
    progress.add(chunk.size());
  }
  if (::close(out.release()) != 0) return Error(sysError("close", dest));
  return std::nullopt;
}

}  // namespace

std::string bundlePayloadOf(const std::string& exe) {
  if (exe.empty()) return "";
  fs::path p = fs::path(exe).parent_path() / ".." / "Resources" / "payload";
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string payloadDir() {
  for (const std::string& c : {envOr("ILVEX_PAYLOAD"), bundlePayloadOf(executablePath())}) {
    if (!c.empty() && holdsPackage(c)) return c;
  }
  return "";
}

bool carriesPayload() { return !embeddedTree("payload/").empty(); }

Result<Payload> payloadFromTree(App& app, std::vector<EmbeddedFile> files) {
  auto dir = TempDir::create(tempRoot());
  if (!dir) return dir.error();
  std::stable_sort(files.begin(), files.end(), walkOrder);
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.data.size();

  Progress progress(app, total);
  progress.send(0);
  for (const auto& f : files) {
    // The copy is flat: a later file of the same base name replaces an earlier one.
    if (auto err = copyFile(f, dir.value().path() + "/" + baseName(f.path), progress)) return *err;
  }
  // The folder now belongs to the clean-up, which the job calls when it is done with it.
  auto owned = std::make_shared<TempDir>(std::move(dir.value()));
  std::string folder = owned->path();
  return Payload{folder, [owned] { owned->remove(); }};
}

Result<Payload> payload(App& app) {
  std::string found = payloadDir();
  if (!found.empty()) return Payload{found, [] {}};
  auto carried = embeddedTree("payload/");
  if (!carried.empty()) return payloadFromTree(app, std::move(carried));
  return Error("this program has no offline package");
}

}  // namespace ilvex
