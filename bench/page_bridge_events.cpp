// How many page events per second a background task gets into the real page through the
// WebKitGTK window, and how quickly a bound call is answered meanwhile. The program's own
// start-up (record, window, the seven bindings, the carried page with its icon) runs first;
// then one task sends "log" events as fast as the page takes them (waiting on the program's
// event backlog, as the script runner does) while the page calls ilvexDetect every 20 ms and
// notes how long each answer took. Two cases in turn: the log folded, then unfolded and
// following its end; the second starts with the full log that the first left. Each case stops
// sending after its time bound, so a slow page shows a low figure instead of running on.
//   page_bridge_events [EVENTS [PAGE]]   (default 20000 events a case into the carried page;
//   PAGE: an HTML file shown in its place, such as an older page.html; needs a display, e.g.
//   under xvfb-run -a)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "bench_window.h"
#include "embed.h"
#include "goal.h"
#include "page.h"
#include "view.h"

using Clock = std::chrono::steady_clock;

namespace {

struct Case {
  const char* title;
  const char* setup;  // script run in the page before the case starts
  double goal;        // events per second
};

constexpr Case kCases[] = {
    {"log folded", "", 10000},
    {"log unfolded, following its end",
     "var d = document.getElementById('details'); if (d) d.open = true;", 3000},
};
constexpr int kBoundMs = 30000;  // a case's time, after which the page reports what it has
constexpr double kLatencyGoalMs = 50;

// Counts what reaches the page's own handler and pings a bound function while events arrive;
// the case's setup runs first, and two frames later the case starts.
std::string probe(const Case& c) {
  return std::string(R"js(
  (function () {
    if (!window.benchHandler) {
      window.benchHandler = window.ilvexEvent;
      window.ilvexEvent = function (e) {
        benchCount++;
        if (!benchOpen) {
          benchOpen = true;
          benchBatches++;
          var t = performance.now();
          Promise.resolve().then(function () { benchOpen = false; benchBusy += performance.now() - t; });
        }
        return benchHandler && benchHandler(e);
      };
    }
    window.benchCount = 0;
    window.benchBatches = 0;
    window.benchBusy = 0;
    window.benchOpen = false;
    window.benchLatency = [];
    window.benchDone = false;
    // The log's lines: a text node each, in blocks (in an older page an element each, holding
    // its text).
    function lineCount(box) {
      var n = 0;
      for (var b = box.firstElementChild; b; b = b.nextElementSibling) n += b.childNodes.length;
      return n;
    }
    // Reports the case once: after its last event, or with what has come when time is up. The
    // log's place is read once the page has drawn the lines.
    window.benchFinish = function (cut) {
      if (benchDone) return;
      benchDone = true;
      clearInterval(benchPing);
      clearTimeout(benchLimit);
      requestAnimationFrame(function () {
        var box = document.getElementById('log');
        var following = !box || box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
        benchReport({count: benchCount, batches: benchBatches, busy: benchBusy, cut: cut,
                     latency: benchLatency, following: following,
                     lines: box ? lineCount(box) : 0});
      });
    };
    )js") +
         c.setup + R"js(
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      window.benchLimit = setTimeout(function () { benchFinish(true); }, )js" +
         std::to_string(kBoundMs) + R"js();
      window.benchPing = setInterval(function () {
        var t = performance.now();
        ilvexDetect().then(function () { benchLatency.push(performance.now() - t); });
      }, 20);
      benchReport('ready');
    }); });
  })();
)js";
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::string pageFrom(int argc, char** argv) {
  if (argc <= 2) return ilvex::page();
  std::ifstream in(argv[2]);
  std::stringstream html;
  html << in.rdbuf();
  if (!in || html.str().empty()) return "";
  return ilvex::pageWithIcon(html.str(), ilvex::embedded("embed/icon.png").value_or(""));
}

}  // namespace

int main(int argc, char** argv) {
  const long events = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  const std::string html = pageFrom(argc, argv);
  if (html.empty()) {
    std::fprintf(stderr, "page_bridge_events: cannot read %s\n", argv[2]);
    return 1;
  }
  // A smaller backlog than the program's own keeps the time after a case's bound short.
  auto app = bench::openWindow("page_bridge_events", std::size_t{1} << 20);
  if (!app) return 1;
  std::shared_ptr<ilvex::View> view = app->w;

  std::size_t at = 0;  // the running case
  Clock::time_point sendStart;
  std::thread sender;
  std::vector<nlohmann::json> results;
  std::vector<double> seconds;
  view->Bind("benchReport", [&](const std::string& args) -> ilvex::Result<std::string> {
    auto msg = nlohmann::json::parse(args).at(0);
    if (msg == "ready") {
      if (sender.joinable()) sender.join();
      sender = std::thread([&] {
        sendStart = Clock::now();
        for (long i = 0; i < events; ++i) {
          app->awaitPage();
          app->log("unpacking Ornavel-QPC-V4-fonts.zip: QCF4_" + std::to_string(i) + ".ttf");
        }
        // Posted after the last event, so it is evaluated after all of them.
        view->Dispatch([&] { view->Eval("benchFinish(false)"); });
      });
      return std::string("null");
    }
    seconds.push_back(std::chrono::duration<double>(Clock::now() - sendStart).count());
    results.push_back(msg);
    // A case cut short by its time leaves events on their way: the run ends there.
    if (++at < std::size(kCases) && !msg["cut"].get<bool>()) {
      view->Eval(probe(kCases[at]));
    } else {
      view->Terminate();
    }
    return std::string("null");
  });
  view->SetHtml(html);
  // Once the page's own script has set up its handler.
  std::thread([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    view->Dispatch([&] { view->Eval(probe(kCases[0])); });
  }).detach();
  view->Run();
  app->pageClosed();
  if (sender.joinable()) sender.join();
  view->Destroy();

  if (results.empty()) {
    std::puts("page_bridge_events: the page never reported");
    return 1;
  }
  bench::Goals goals;
  for (std::size_t k = 0; k < results.size(); ++k) {
    const auto& r = results[k];
    const long count = r["count"].get<long>();
    const double rate = static_cast<double>(count) / seconds[k];
    std::vector<double> lat = r["latency"].get<std::vector<double>>();
    std::printf("page events into the real page, %s: %ld delivered in %.2f s: %.0f events/s %s\n",
                kCases[k].title, count, seconds[k], rate,
                goals.atLeast(rate, kCases[k].goal).c_str());
    std::printf(
        "  %ld batches, %.1f events a batch; the page's script ran %.0f%% of the time, %.1f µs an "
        "event\n",
        r["batches"].get<long>(),
        static_cast<double>(count) / std::max(1L, r["batches"].get<long>()),
        100 * r["busy"].get<double>() / 1000 / seconds[k],
        1000 * r["busy"].get<double>() / static_cast<double>(std::max(1L, count)));
    std::printf(
        "  ilvexDetect answered meanwhile: %zu calls, median %.1f ms, 95th %.1f ms, max %.1f ms "
        "%s\n",
        lat.size(), percentile(lat, 0.5), percentile(lat, 0.95), percentile(lat, 1.0),
        goals.atMost(percentile(lat, 0.95), kLatencyGoalMs, "ms at the 95th").c_str());
    std::printf("  %s\n",
                goals.holds(count == events, "every event delivered within the bound").c_str());
    if (k > 0) {
      std::printf("  the log holds %ld lines, its end in view: %s %s\n", r["lines"].get<long>(),
                  r["following"].get<bool>() ? "yes" : "no",
                  goals.holds(r["following"].get<bool>(), "the end in view").c_str());
    }
  }
  for (std::size_t k = results.size(); k < std::size(kCases); ++k) {
    std::printf("page events into the real page, %s: not run %s\n", kCases[k].title,
                goals.holds(false, "the case runs after the one before ended in time").c_str());
  }
  app->waitJobs();
  return goals.status();
}
