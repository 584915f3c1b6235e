// How many page events per second a background task gets into the real page through the
// WebKitGTK window, and how quickly a bound call is answered meanwhile. The program's own
// start-up (record, window, the seven bindings, the carried page with its icon) runs first;
// then one task sends "log" events as fast as it can while the page calls ilvexDetect every
// 20 ms and notes how long each answer took.
//   page_bridge_events [EVENTS]   (default 100000; needs a display, e.g. under xvfb-run -a)
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app.h"
#include "bindings.h"
#include "page.h"
#include "view.h"

using Clock = std::chrono::steady_clock;

namespace {

// Counts what reaches the page's own handler and pings a bound function while events arrive.
constexpr const char* kProbe = R"js(
  (function () {
    var handler = window.ilvexEvent;
    window.benchCount = 0;
    window.ilvexEvent = function (e) { benchCount++; return handler && handler(e); };
    window.benchLatency = [];
    window.benchPing = setInterval(function () {
      var t = performance.now();
      ilvexDetect().then(function () { benchLatency.push(performance.now() - t); });
    }, 20);
    benchReport('ready');
  })();
)js";

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const long events = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  auto app = ilvex::App::create(false);
  std::shared_ptr<ilvex::View> view = ilvex::newView();
  if (!view) {
    std::fputs("page_bridge_events: no display\n", stderr);
    return 1;
  }
  app->w = view;
  ilvex::bindAll(app);

  Clock::time_point sendStart, sendEnd, delivered;
  std::thread sender;
  nlohmann::json result;
  view->Bind("benchReport", [&](const std::string& args) -> ilvex::Result<std::string> {
    auto msg = nlohmann::json::parse(args).at(0);
    if (msg == "ready") {
      sender = std::thread([&] {
        sendStart = Clock::now();
        for (long i = 0; i < events; ++i) {
          app->log("unpacking Ornavel-QPC-V4-fonts.zip: QCF4_" + std::to_string(i) + ".ttf");
        }
        sendEnd = Clock::now();
        // Posted after the last event, so it is evaluated after all of them.
        view->Dispatch([&] {
          view->Eval("clearInterval(benchPing); benchReport({count: benchCount, latency: benchLatency})");
        });
      });
    } else {
      delivered = Clock::now();
      result = msg;
      view->Terminate();
    }
    return std::string("null");
  });
  view->SetHtml(ilvex::page());
  // Once the page's own script has set up its handler.
  std::thread([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    view->Dispatch([&] { view->Eval(kProbe); });
  }).detach();
  view->Run();
  if (sender.joinable()) sender.join();
  view->Destroy();

  if (result.is_null()) {
    std::puts("page_bridge_events: the page never reported");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(delivered - sendStart).count();
  const double sendSeconds = std::chrono::duration<double>(sendEnd - sendStart).count();
  std::vector<double> lat = result["latency"].get<std::vector<double>>();
  std::printf("page events into the real page: %ld sent in %.2f s, %ld delivered in %.2f s: %.0f events/s "
              "(goal >= 10000)\n",
              events, sendSeconds, result["count"].get<long>(), seconds,
              static_cast<double>(result["count"].get<long>()) / seconds);
  std::printf("ilvexDetect answered meanwhile: %zu calls, median %.1f ms, 95th %.1f ms, max %.1f ms "
              "(goal: within 50 ms)\n",
              lat.size(), percentile(lat, 0.5), percentile(lat, 0.95), percentile(lat, 1.0));
  app->waitJobs();
  return 0;
}
