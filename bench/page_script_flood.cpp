// A script that prints a flood of lines, through the script runner into the real page of the
// WebKitGTK window: the event rate, and the program's peak memory, which must stay flat
// however much the script prints (the runner stops reading while the page is behind, so the
// events wait in the script's pipe, not in the program). Memory is the peak resident size of
// this process (the runner, the queue to the page, the window) and of the page's web process.
// Goals: at least 15,000 lines a second (600,000 lines in 40 s), the program's peak at most
// 64 MiB above its size before the page loaded, and the web process's at most 400 MiB, however
// many lines. The page stops the count
// after a minute, so a slow page shows a low figure instead of running on.
//   page_script_flood [LINES [BACKLOG_BYTES]]   (default 200000 and the program's own bound;
//   a huge BACKLOG_BYTES shows the program without back-pressure; needs a display)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app.h"
#include "bench_window.h"
#include "goal.h"
#include "page.h"
#include "runner.h"
#include "view.h"
#include "web_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::statusKiB;
using bench::webProcess;

namespace {

constexpr double kRateGoal = 15000;  // lines a second
constexpr long kGrowthGoalMiB = 64;  // the program's peak above its size before the page loaded
// The page's process: its log keeps 3000 lines and the events reach it as data, so its peak
// stays where a few thousand lines leave it (about 200 MiB with WebKitGTK 2.50).
constexpr long kWebGoalMiB = 400;

// Counts the events that reach the page's own handler and reports when the job's end arrives,
// or what has arrived when the time bound has passed.
constexpr const char* kProbe = R"js(
  (function () {
    if (!window.ilvexEvent || window.benchProbed) return;
    window.benchProbed = true;
    var handler = window.ilvexEvent;
    var count = 0, reported = false;
    function report(ok, ended) {
      if (reported) return;
      reported = true;
      benchReport({count: count, ok: ok, ended: ended});
    }
    window.ilvexEvent = function (e) {
      count++;
      var r = handler && handler(e);
      if (e.type === 'end') report(e.ok, true);
      return r;
    };
    setTimeout(function () { report(false, false); }, 60000);
    benchReport('ready');
  })();
)js";

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  const std::size_t backlog =
      argc > 2 ? std::strtoull(argv[2], nullptr, 10) : ilvex::App::kEventBacklog;

  std::string pattern = (fs::temp_directory_path() / "flood-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  // An installer as the runner takes it: log lines like the unpacking of the page fonts.
  std::ofstream(dir / "mac.sh") << "# ILVEX_UI\n"
                                << "seq -f 'unpacking Ornavel-QPC-V4-fonts.zip: QCF4_%06g.ttf' "
                                << lines << "\necho @@done\n";
  ::setenv("ILVEX_SCRIPTS", dir.c_str(), 1);

  auto app = bench::openWindow("page_script_flood", backlog);
  if (!app) return 1;
  std::shared_ptr<ilvex::View> view = app->w;

  Clock::time_point start, delivered;
  nlohmann::json result;
  std::string web;
  long webPeak = 0;
  std::atomic<bool> sampling{true};
  std::atomic<bool> ready{false};
  std::thread sampler;
  view->Bind("benchReport", [&](const std::string& args) -> ilvex::Result<std::string> {
    auto msg = nlohmann::json::parse(args).at(0);
    if (msg == "ready") {
      ready = true;
      web = webProcess();
      // The web process's peak is read while it lives; it ends with the window.
      sampler = std::thread([&] {
        while (sampling) {
          if (!web.empty()) webPeak = std::max(webPeak, statusKiB(web, "VmHWM"));
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      });
      start = Clock::now();
      auto err = app->start([app] {
        return ilvex::runScript(*app, "mac.sh", false, {}, ilvex::ScriptKind::Installer);
      });
      if (err) std::fprintf(stderr, "page_script_flood: %s\n", err->text.c_str());
    } else {
      delivered = Clock::now();
      result = msg;
      view->Terminate();
    }
    return std::string("null");
  });
  const long before = statusKiB("self", "VmRSS");
  view->SetHtml(ilvex::page());
  // Offered until the page's own script has set up its handler and the probe took it.
  std::thread probe([&] {
    while (!ready && sampling) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      view->Dispatch([&] { view->Eval(kProbe); });
    }
  });
  view->Run();
  app->pageClosed();
  app->waitJobs();
  sampling = false;
  if (sampler.joinable()) sampler.join();
  probe.join();
  const long peak = statusKiB("self", "VmHWM");
  view->Destroy();
  fs::remove_all(dir);

  if (result.is_null()) {
    std::puts("page_script_flood: the page never reported");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(delivered - start).count();
  const long count = result["count"].get<long>();
  const double rate = static_cast<double>(count) / seconds;
  bench::Goals goals;
  std::printf(
      "%ld script lines through the runner into the real page (backlog bound %zu bytes): "
      "%ld events in %.2f s, %.0f events/s %s\n",
      lines, backlog, count, seconds, rate, goals.atLeast(rate, kRateGoal).c_str());
  std::printf("  %s\n", goals
                            .holds(result["ended"].get<bool>() && result["ok"].get<bool>(),
                                   "the job ends, successfully, within a minute")
                            .c_str());
  std::printf("peak memory: program %ld MiB (%ld MiB before the page loaded) %s\n", peak / 1024,
              before / 1024,
              goals
                  .atMost(static_cast<double>((peak - before) / 1024), kGrowthGoalMiB,
                          "MiB above the program before the page loaded")
                  .c_str());
  std::printf("  web process %ld MiB %s\n", webPeak / 1024,
              goals.atMost(static_cast<double>(webPeak / 1024), kWebGoalMiB, "MiB").c_str());
  return goals.status();
}
