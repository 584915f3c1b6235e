// How fast the script runner turns output into page events, and whether its memory stays flat:
// a script printing mixed progress and log lines runs through runScript into the headless
// view (its UI loop on this thread), beside the same script under `bash script > /dev/null`.
//   runner_throughput [LINES]   (default 200000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app.h"
#include "runner.h"
#include "view_headless.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The headless view without its record of every script, so that only the runner's own
// memory shows.
class CountingView : public ilvex::HeadlessView {
 public:
  void Eval(const std::string&) override { ++evals; }
  std::atomic<long> evals{0};
};

void writeLines(const fs::path& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  for (long i = 0; i < lines; ++i) {
    switch (i % 8) {
      case 0:
        out << "@@step " << (i % 6) + 1 << " 6 fonts\n";
        break;
      case 1:
        out << "@@pct " << i % 100 << " " << i << " of " << lines << "\n";
        break;
      case 2:
        out << "\x1b[1;32m  installed\x1b[0m Ornavel-Font-" << i << ".ttf\n";
        break;
      case 3:
        out << "unpacking QPC-V2/p" << i % 604 << ".ttf\r\n";
        break;
      case 4:
        out << "   \n";
        break;
      case 5:
        out << "@@ok fonts " << i << "\n";
        break;
      case 6:
        out << "progress " << i % 100 << "%\r";
        break;
      default:
        out << "a plain log line of some length with a number " << i << "\n";
        break;
    }
  }
  out << "@@done\n";
}

long peakKiB(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_maxrss;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds the runner needs for the script, with the view's loop on this thread.
double throughRunner(const fs::path& scripts, long* events) {
  auto view = std::make_shared<CountingView>();
  auto app = ilvex::App::create(false);
  app->w = view;
  ::setenv("ILVEX_SCRIPTS", scripts.c_str(), 1);
  auto t0 = Clock::now();
  std::thread job([&] {
    auto err = ilvex::runScript(*app, "mac.sh", false, {}, ilvex::ScriptKind::Installer);
    if (err) std::fprintf(stderr, "runner: %s\n", err->text.c_str());
    view->Dispatch([&] { view->Terminate(); });
  });
  view->Run();
  job.join();
  *events = view->evals;
  return seconds(Clock::now() - t0);
}

double throughBash(const fs::path& script) {
  auto t0 = Clock::now();
  std::string cmd = "/bin/bash '" + script.string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bash failed\n");
  return seconds(Clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  std::string pattern = (fs::temp_directory_path() / "runner-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path scripts = dir / "scripts";
  fs::create_directories(scripts);
  writeLines(dir / "small.txt", lines / 10);
  writeLines(dir / "lines.txt", lines);
  auto setScript = [&](const char* data) {
    std::ofstream(scripts / "mac.sh") << "# ILVEX_UI\ncat '" << (dir / data).string() << "'\n";
  };

  long events = 0;
  setScript("small.txt");
  double small = throughRunner(scripts, &events);
  long peakSmall = peakKiB(RUSAGE_SELF);
  std::printf("runner, %ld lines: %.3f s, %.0f lines/s, %ld events, peak RSS %ld KiB\n", lines / 10,
              small, (lines / 10) / small, events, peakSmall);

  setScript("lines.txt");
  double big = throughRunner(scripts, &events);
  long peakBig = peakKiB(RUSAGE_SELF);
  std::printf("runner, %ld lines: %.3f s, %.0f lines/s, %ld events, peak RSS %ld KiB (+%ld KiB)\n",
              lines, big, lines / big, events, peakBig, peakBig - peakSmall);

  double bash = throughBash(scripts / "mac.sh");
  std::printf("bash script > /dev/null, %ld lines: %.3f s, %.0f lines/s, peak RSS %ld KiB\n", lines,
              bash, lines / bash, peakKiB(RUSAGE_CHILDREN));
  fs::remove_all(dir);
  return 0;
}
