// What one log line costs the page itself in the WebKitGTK window, without the bridge: the
// page's own script writes the lines, K at every frame, into a log that already holds its 3000
// lines (so each line also drops one), folded and then unfolded and following its end. The
// figure is the web process's processor time a frame (script, style, layout, drawing) at 256
// lines a frame less that at one line a frame, per line; the frame's own cost is beside it.
// Goals: a line costs the page at most 50 µs folded and 150 µs unfolded, half of what the
// bridge's goals (10,000 and 3,000 events a second) leave for one event, the rest being the
// bridge's and the frames'.
//   page_line_cost   (needs a display, e.g. under xvfb-run -a)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app.h"
#include "bench_window.h"
#include "goal.h"
#include "page.h"
#include "view.h"
#include "web_process.h"

namespace {

constexpr int kMany = 256;

// Runs in the page once its handler is there: for each fold state, a full log, then two
// seconds at one line a frame and two at kMany, each between two marks that read the web
// process's time.
constexpr const char* kRun = R"js(
  (async function () {
    if (!window.ilvexEvent || window.benchStarted) return;
    window.benchStarted = true;
    var n = 0;
    function line() {
      ilvexEvent({type: 'log', text: 'unpacking Ornavel-QPC-V4-fonts.zip: QCF4_' + (n++) + '.ttf'});
    }
    function frame() { return new Promise(function (r) { requestAnimationFrame(r); }); }
    var out = [];
    for (var open of [false, true]) {
      document.getElementById('details').open = open;
      for (var i = 0; i < 3000; i++) line();
      await frame();
      await frame();
      for (var k of [1, MANY]) {
        await benchMark();
        var frames = 0, t0 = performance.now();
        while (performance.now() - t0 < 2000) {
          for (var j = 0; j < k; j++) line();
          await frame();
          frames++;
        }
        out.push({open: open, k: k, frames: frames, cpu: await benchMark()});
      }
    }
    benchReport(out);
  })();
)js";

}  // namespace

int main() {
  auto app = bench::openWindow("page_line_cost");
  if (!app) return 1;
  std::shared_ptr<ilvex::View> view = app->w;

  std::string web;
  double last = 0;
  nlohmann::json result;
  view->Bind("benchMark", [&](const std::string&) -> ilvex::Result<std::string> {
    if (web.empty()) web = bench::webProcess();
    const double now = bench::cpuMs(web);
    const double spent = now - last;
    last = now;
    return std::to_string(spent);
  });
  view->Bind("benchReport", [&](const std::string& args) -> ilvex::Result<std::string> {
    result = nlohmann::json::parse(args).at(0);
    view->Terminate();
    return std::string("null");
  });
  view->SetHtml(ilvex::page());
  std::string run = kRun;
  run.replace(run.find("MANY"), 4, std::to_string(kMany));
  // Offered until the page's own script has set up its handler; the page runs it once.
  std::atomic<bool> ended{false};
  std::thread offer([&] {
    for (int i = 0; i < 100 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      view->Dispatch([&] { view->Eval(run); });
    }
  });
  view->Run();
  ended = true;
  offer.join();
  app->pageClosed();
  view->Destroy();
  if (!result.is_array() || result.size() != 4) {
    std::puts("page_line_cost: the page never reported");
    return 1;
  }
  bench::Goals goals;
  for (std::size_t at = 0; at < 4; at += 2) {
    const auto& one = result[at];
    const auto& many = result[at + 1];
    const double frameMs = one["cpu"].get<double>() / one["frames"].get<double>();
    const double manyMs = many["cpu"].get<double>() / many["frames"].get<double>();
    const double lineUs = 1000 * (manyMs - frameMs) / (kMany - 1);
    const bool open = one["open"].get<bool>();
    std::printf("one log line in the page alone, log %s: %.1f µs %s\n",
                open ? "unfolded, following its end" : "folded", lineUs,
                goals.atMost(lineUs, open ? 150 : 50, "µs").c_str());
    std::printf(
        "  the web process's time a frame: %.1f ms at one line a frame, %.1f ms at %d (%ld and %ld "
        "frames)\n",
        frameMs, manyMs, kMany, one["frames"].get<long>(), many["frames"].get<long>());
  }
  return goals.status();
}
