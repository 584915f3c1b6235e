// The page bridge in a real WebKitGTK window (run under Xvfb): bound names, promises, the
// order of posted functions, and page events carrying hostile texts.
// gtest comes before X11's headers, whose macros (None, Bool) clash with names of gtest's.
// clang-format off
#include <gtest/gtest.h>
// clang-format on

#include <arpa/inet.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "app.h"
#include "binding.h"
#include "json_writer.h"
#include "view.h"

namespace ilvex {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// Texts that must cross into the page and back unchanged.
const std::vector<std::string> kHostile = {
    "</script><script>window.hacked=1</script>",
    "quote \" backslash \\ apostrophe ' backtick ` ${window.hacked=1}",
    "line\nbreak\r\ttab \xE2\x80\xA8 and \xE2\x80\xA9 separators",
    "&amp; < > <!-- -->",
    "nul \x00 and \x01\x1f controls"s,
    "\xD8\xA8\xD8\xB3\xD9\x85 \xF0\x9F\x93\x96",
};

// A window that a test drives until the page reports, with a watchdog so a hung page fails
// instead of blocking the suite.
class Window {
 public:
  // newView() yields no view when there is no display; the window is then false, the tests skip
  // through REQUIRE_WINDOW, and nothing is bound.
  Window() : view_(newView()) {
    if (!view_) return;
    // "report" keeps the first element of the page's argument array, and ends the loop once the
    // awaited count reaches zero, which is what lets runFor's Run return.
    view_->Bind("report", [this](const std::string& args) -> Result<std::string> {
      reports_.push_back(json::parse(args).at(0));
      if (--awaited_ == 0) view_->Terminate();
      return std::string("null");
    });
  }
  // Only a view that was created is destroyed, so a skipped test tears down nothing.
  ~Window() {
    if (view_) view_->Destroy();
  }

  View* operator->() { return view_.get(); }
  View& view() { return *view_; }
  // REQUIRE_WINDOW tests this to tell a missing display from a usable window.
  explicit operator bool() const { return view_ != nullptr; }

  // Runs the loop until `count` reports arrived or the time is up; returns the reports.
  std::vector<json> runFor(int count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Set before Run, because the "report" binding counts down from this value while the loop
    // runs.
    awaited_ = count;
    std::mutex m;
    std::condition_variable cv;
    bool over = false;
    // The watchdog waits up to `limit` for `over`; on a timeout it posts Terminate through
    // Dispatch from its own thread, so the loop ends from inside and Run returns with whatever
    // reports arrived.
    std::thread watchdog([&] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, limit, [&] { return over; })) {
        view_->Dispatch([this] { view_->Terminate(); });
      }
    });
    view_->Run();
    {
      std::lock_guard lock(m);
      over = true;
    }
    cv.notify_all();
    watchdog.join();
    // reports_ is never cleared, so a second runFor on the same window returns the earlier reports
    // too.
    return reports_;
  }

 private:
  std::unique_ptr<View> view_;
  std::vector<json> reports_;
  int awaited_ = 0;
};

// Wraps a script in a UTF-8 document's head; the script text goes in raw, so quoted data must come
// from jsonString.
std::string page(const std::string& script) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><script>" + script +
         "</script></head><body></body></html>";
}

// A bare if, so the macro must be used as a whole statement of its own.
#define REQUIRE_WINDOW(w) \
  if (!(w)) GTEST_SKIP() << "no display"

// echo hands back the argument array, so its promise resolves to the call's arguments; fail
// rejects with its first argument's text, so each hostile text must return as the rejection
// unchanged, and `hacked` must stay false.
TEST(Bridge, PromisesResolveRejectAndAnUnboundNameIsRejected) {
  Window w;
  REQUIRE_WINDOW(w);
  w->Bind("echo", [](const std::string& args) -> Result<std::string> { return args; });
  w->Bind("fail", [](const std::string& args) -> Result<std::string> {
    return Error(json::parse(args).at(0).get<std::string>());
  });
  w->Bind("nothing", [](const std::string&) -> Result<std::string> { return std::string("null"); });
  // Written by our own writer: a raw "</script>" would end the page's script element.
  std::string hostile = "[";
  // After the first element the text is longer than "[", so every later element gets a leading
  // comma: ["a","b"] for two texts.
  for (const auto& t : kHostile) hostile += (hostile.size() > 1 ? "," : "") + jsonString(t);
  hostile += "]";
  w->SetHtml(page(R"(
    var boundAtStart = typeof echo === 'function' && typeof fail === 'function';
    var unbound = window.__ilvex.call('notBound', []).then(function () { return 'resolved'; },
                                                           function (e) { return e; });
    var hostile = )" +
                  hostile + R"(;
    Promise.all([
      echo('a', ['b', 'c'], null, 7),
      nothing(),
      unbound,
      Promise.all(hostile.map(function (t) {
        return fail(t).then(function () { return 'resolved'; }, function (e) { return e; });
      }))
    ]).then(function (r) {
      report({ boundAtStart: boundAtStart, echo: r[0], nothing: r[1], unbound: r[2],
               rejected: r[3], hacked: !!window.hacked });
    });
  )"));
  // One report is expected, so the loop ends as soon as the page sends it.
  const auto reports = w.runFor(1);
  ASSERT_EQ(reports.size(), 1u);
  const json& r = reports[0];
  EXPECT_TRUE(r["boundAtStart"]);
  EXPECT_EQ(r["echo"], json::parse(R"(["a",["b","c"],null,7])"));
  EXPECT_TRUE(r["nothing"].is_null());
  ASSERT_EQ(r["rejected"].size(), kHostile.size());
  for (std::size_t i = 0; i < kHostile.size(); ++i) EXPECT_EQ(r["rejected"][i], kHostile[i]);
  EXPECT_EQ(r["unbound"], "unknown page function");
  EXPECT_FALSE(r["hacked"]);
}

// The bound function loads a second page from inside a call of the first; that page can only
// report "function function" if both bound names are added again on the new load.
TEST(Bridge, NamesArePresentOnEveryLoad) {
  Window w;
  REQUIRE_WINDOW(w);
  int loads = 0;
  w->Bind("again", [&](const std::string&) -> Result<std::string> {
    // Only the first call loads again; the second page never calls `again`, so the counter stops
    // at one.
    if (++loads == 1) w->SetHtml(page("report(typeof again + ' ' + typeof report);"));
    return std::string("null");
  });
  w->SetHtml(page("again();"));
  const auto reports = w.runFor(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "function function");
}

// bindTyped<std::string> reads the first argument as a string and jsonString writes it back; a
// lone high and a lone low surrogate must be rejected, while the pair that makes one character
// comes back intact.
TEST(Bridge, EveryCallIsAnswered) {
  // An unpaired surrogate cannot be read as JSON: the call is rejected with the reader's error.
  Window w;
  REQUIRE_WINDOW(w);
  w->Bind("echo", bindTyped<std::string>(
                      [](const std::string& s) -> Result<std::string> { return jsonString(s); }));
  w->SetHtml(page(R"(
    function settle(p) { return p.then(function (v) { return ['ok', v]; }, function (e) { return ['no', e]; }); }
    Promise.all([settle(echo('\ud800')), settle(echo('\udc00 trailing')), settle(echo('\ud83d\udcd6'))])
      .then(report);
  )"));
  const auto reports = w.runFor(1);
  ASSERT_EQ(reports.size(), 1u);
  const json& r = reports[0];
  // The first two calls, each holding a lone surrogate, must be rejected with a message naming the
  // surrogate.
  for (int i : {0, 1}) {
    EXPECT_EQ(r[i][0], "no");
    EXPECT_NE(r[i][1].get<std::string>().find("surrogate"), std::string::npos) << r[i][1];
  }
  EXPECT_EQ(r[2], json::parse(R"(["ok", "\ud83d\udcd6"])"));
}

// Were the data: frame loaded, its script would post "frame loaded" and set fromFrame; the forged
// message posts straight to the handler with a wrong secret. 800 ms gives both time before the
// page reports.
TEST(Bridge, AFrameAndAForgedCallReachNothing) {
  // A frame inside the page is never loaded, and a call without the channel's secret reaches no
  // function: it is refused, and only the page's own report arrives.
  Window w;
  REQUIRE_WINDOW(w);
  w->SetHtml(page(R"(
    var frame = document.createElement('iframe');
    frame.src = 'data:text/html,<script>parent.postMessage("frame loaded", "*");<\/script>';
    window.addEventListener('message', function (e) { window.fromFrame = e.data; });
    document.documentElement.appendChild(frame);
    window.webkit.messageHandlers.ilvex.postMessage(JSON.stringify(
      { secret: 'guess', id: 99, name: 'report', args: '["forged"]' })).then(function (answer) {
        window.forged = answer;
      });
    setTimeout(function () { report(String(window.fromFrame) + ' ' + window.forged); }, 800);
  )"));
  // "undefined" shows no message came from the frame; the forged call got the refusal pair instead
  // of reaching "report".
  EXPECT_EQ(w.runFor(1), std::vector<json>{"undefined [false,\"not the program's page\"]"});
}

// The page wraps JSON.stringify, JSON.parse, Array slice, String concat, the handler's postMessage
// on the object and its prototype, Object toJSON, a "secret" setter and Promise itself; echo must
// still resolve, and no noted text may hold 32 lowercase hex digits.
TEST(Bridge, APageThatReplacesBuiltInsNeverSeesTheSecret) {
  // Everything the replaced built-ins are handed is noted; the secret is 32 hexadecimal digits.
  Window w;
  REQUIRE_WINDOW(w);
  w->Bind("echo", [](const std::string& args) -> Result<std::string> { return args; });
  w->SetHtml(page(R"(
    var seen = [];
    function note(list) { for (var i = 0; i < list.length; i++) { try { seen.push(String(list[i])); } catch (e) {} } }
    function spy(owner, key) {
      var original = owner[key];
      owner[key] = function () { note(arguments); return original.apply(this, arguments); };
    }
    spy(JSON, 'stringify'); spy(JSON, 'parse'); spy(Array.prototype, 'slice');
    spy(String.prototype, 'concat'); spy(webkit.messageHandlers.ilvex, 'postMessage');
    spy(Object.getPrototypeOf(webkit.messageHandlers.ilvex), 'postMessage');
    Object.prototype.toJSON = function () { var o = this; note(Object.keys(o).map(function (k) { return o[k]; })); return o; };
    Object.defineProperty(Object.prototype, 'secret', { set: function (v) { note([v]); }, configurable: true });
    var OwnPromise = Promise;
    Promise = function () { note(arguments); throw new Error('replaced'); };
    echo('a', ['b']).then(function (r) {
      delete Object.prototype.toJSON;
      report({ echo: r, seen: seen });
    });
  )"));
  const auto reports = w.runFor(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["echo"], json::parse(R"(["a",["b"]])"));
  // Lowercase only, matching the form the comment above gives for the secret.
  const std::regex secret("[0-9a-f]{32}");
  for (const auto& text : reports[0]["seen"]) {
    EXPECT_FALSE(std::regex_search(text.get<std::string>(), secret)) << text;
  }
}

// Serves one HTML text to every request on 127.0.0.1, on a port of its own.
class LocalPage {
 public:
  // Binding port zero (sin_port left zeroed) lets the kernel choose a free port, which getsockname
  // reads back; if any step fails, port_ stays 0 and no thread starts.
  explicit LocalPage(std::string html) : html_(std::move(html)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    // Accepts until accept fails, which the destructor's shutdown brings about.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        // WebKit may open a connection ahead of a navigation it then refuses: only a request
        // sent over it counts.
        timeval wait{.tv_sec = 2, .tv_usec = 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buf[4096];
        // With the two-second receive timeout, a connection that sends nothing within it, or
        // closes, is dropped uncounted.
        if (::recv(c, buf, sizeof buf, 0) <= 0) {
          ::close(c);
          continue;
        }
        // Atomic because the test thread reads it through requests() while this thread counts.
        ++requests_;
        // An HTTP/1.0 reply with Content-Length, closed after sending, so the client needs no
        // chunking or keep-alive.
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  std::to_string(html_.size()) + "\r\n\r\n" + html_;
        (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  // shutdown makes the blocked accept fail so the serving thread returns; joinable covers a server
  // whose setup failed and never started one.
  ~LocalPage() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_; }

 private:
  std::atomic<int> requests_ = 0;
  std::string html_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// The six steps fire at 100, 250, 400, 550, 700 and 850 ms, the report at 1500 ms; the page must
// still report its marker and the server must have received no request.
TEST(Bridge, ThePageCannotLeadTheViewAway) {
  // Every way a page leaves itself is refused before anything is fetched, and the page stays.
  LocalPage other(page("report('navigated');"));
  Window w;
  REQUIRE_WINDOW(w);
  const std::string to = jsonString(other.address());
  w->SetHtml(page(R"(
    var to = )" + to +
                  R"(, marker = 'still here';
    var steps = [
      function () { location.href = to; },
      function () { location.assign(to + 'assign'); },
      function () { var a = document.createElement('a'); a.href = to + 'link'; document.documentElement.appendChild(a); a.click(); },
      function () { var f = document.createElement('form'); f.action = to + 'form'; f.method = 'get'; document.documentElement.appendChild(f); f.submit(); },
      function () { window.open(to + 'window'); },
      function () { history.pushState(null, '', '#moved'); location.href = 'about:blank'; },
    ];
    steps.forEach(function (step, i) { setTimeout(step, 100 + 150 * i); });
    setTimeout(function () { report(marker); }, 1500);
  )"));
  EXPECT_EQ(w.runFor(1), std::vector<json>{"still here"});
  EXPECT_EQ(other.requests(), 0);
}

// `loaded` counts loads; on the first the page reloads itself, and only a second load of the same
// page can report 2.
TEST(Bridge, AReloadLoadsTheOwnPageAgain) {
  // Reloading a page loaded from text would leave a blank window; the view loads its page again.
  Window w;
  REQUIRE_WINDOW(w);
  int loads = 0;
  w->Bind("loaded",
          [&](const std::string&) -> Result<std::string> { return std::to_string(++loads); });
  w->SetHtml(page(R"(
    loaded().then(function (n) { if (n === 1) location.reload(); else report(n); });
  )"));
  EXPECT_EQ(w.runFor(1), std::vector<json>{2});
}

// The web processes started by this program (WebKit may start them through a sandbox helper,
// so every descendant counts).
std::vector<pid_t> webProcesses() {
  // Each /proc/<pid>/stat line reads "pid (comm) state ppid ..."; only numeric directory names are
  // processes.
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks and parentheses.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(id);
    parent[pid] = ppid;
    name[pid] = line.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : name) {
    // The kernel keeps at most 15 characters of a process name, hence the cut prefix.
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    // Walks up parents until this process is found, or pid 1 or a pid absent from the scan
    // (treated as 0) ends the walk; a process started through a helper still counts.
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == ::getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// The first `loaded` kills every web process below this one; the second arrives only from a
// reloaded page and posts a script that reports the bound name's type there. Forty seconds leaves
// room for the restart.
TEST(Bridge, APageWhoseWebProcessIsKilledComesBack) {
  // The page's web process dies (here: killed); the view loads the program's page again, with
  // its names, and posted scripts reach the new page.
  Window w;
  REQUIRE_WINDOW(w);
  int loads = 0;
  std::vector<pid_t> killed;
  w->Bind("loaded", [&](const std::string&) -> Result<std::string> {
    if (++loads == 1) {
      killed = webProcesses();
      for (pid_t p : killed) ::kill(p, SIGKILL);
    } else {
      // Goes through Dispatch, the same queue as other posted scripts, so the report shows that
      // queue reaches the new page.
      w->Dispatch([&] { w->Eval("report(typeof loaded);"); });
    }
    return std::to_string(loads);
  });
  w->SetHtml(page("loaded();"));
  const auto reports = w.runFor(1, std::chrono::seconds(40));
  ASSERT_FALSE(killed.empty()) << "no web process found";
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(reports, std::vector<json>{"function"});
}

// The web view of the open window, found among GTK's windows.
WebKitWebView* webViewOfTheWindow() {
  // gtk_window_list_toplevels hands over a list that is freed below; the windows in it are not
  // freed.
  GList* tops = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(tops);
  return found;
}

// A right-click near the top left corner of the view, through the X server as a user's.
void rightClick(WebKitWebView* web) {
  // The X id of the view's own GDK window; xdotool moves to (20, 20) within it and presses button
  // 3. A missing tool or display fails the assertion.
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(web)));
  const std::string command =
      "xdotool mousemove --window " + std::to_string(xid) + " 20 20 click 3";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The handler records each menu's stock actions; after the first it selects the log and
// right-clicks again, after the second it ends the loop. Expected: Select All alone, then Copy and
// Select All.
TEST(Bridge, TheLogsMenuOffersOnlyCopyAndSelectAll) {
  // WebKit's own menu would offer Back, Forward, Stop and Reload, and Reload blanks the page.
  // Right-clicked twice on the log: without a selection, then with the log selected.
  Window w;
  REQUIRE_WINDOW(w);
  struct Menus {
    WebKitWebView* web;
    View* view;
    std::vector<std::vector<int>> seen;
  } menus{webViewOfTheWindow(), &w.view(), {}};
  ASSERT_NE(menus.web, nullptr);
  // The unary plus turns the capture-less lambda into a plain function pointer, which G_CALLBACK
  // needs; state travels in `data`.
  g_signal_connect(menus.web, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer data) -> gboolean {
                     auto* m = static_cast<Menus*>(data);
                     std::vector<int> items;
                     for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
                       items.push_back(webkit_context_menu_item_get_stock_action(
                           WEBKIT_CONTEXT_MENU_ITEM(l->data)));
                     }
                     m->seen.push_back(items);
                     if (m->seen.size() == 1) {
                       m->view->Eval(
                           "var r = document.createRange(); "
                           "r.selectNodeContents(document.getElementById('log'));"
                           "getSelection().removeAllRanges(); getSelection().addRange(r);");
                       // The 300 ms delay gives the posted selection script time to run before the
                       // second click; G_SOURCE_REMOVE makes the timer fire once.
                       g_timeout_add(
                           300,
                           +[](gpointer web) -> gboolean {
                             rightClick(static_cast<WebKitWebView*>(web));
                             return G_SOURCE_REMOVE;
                           },
                           m->web);
                     } else {
                       m->view->Terminate();
                     }
                     // Returning TRUE keeps WebKit from showing the menu.
                     return TRUE;  // noted, not shown
                   }),
                   &menus);
  // The page calls `ready` 300 ms after loading, so the view is drawn before the first click.
  w->Bind("ready", [&](const std::string&) -> Result<std::string> {
    rightClick(menus.web);
    return std::string("null");
  });
  w->SetHtml(R"(<!doctype html><html><body style="margin:0">
    <pre id="log" style="margin:0;font:32px monospace">line one
line two</pre>
    <script>setTimeout(function () { ready(); }, 300);</script></body></html>)");
  // No "report" is bound to arrive; the second menu's Terminate ends the loop, and the 15-second
  // watchdog bounds it.
  w.runFor(1, std::chrono::seconds(15));
  EXPECT_EQ(menus.seen, (std::vector<std::vector<int>>{{WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
                                                       {WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}}));
}

// The page ticks every 20 ms; after the loop ends, RunWhile's wait polls a 10 ms GLib timer for 20
// beats, up to 10 seconds. Beats prove the loop turns; posted and ticks prove nothing else runs.
TEST(Bridge, TheLoopGoesOnWhileTheProgramFinishes) {
  // After Run, RunWhile keeps the loop going until its wait returns; meanwhile neither posted
  // functions nor page calls run.
  Window w;
  REQUIRE_WINDOW(w);
  std::atomic<int> ticks = 0;
  w->Bind("tick", [&](const std::string&) -> Result<std::string> {
    ++ticks;
    return std::string("null");
  });
  w->SetHtml(page("setInterval(function () { tick(); }, 20); report('up');"));
  ASSERT_EQ(w.runFor(1), std::vector<json>{"up"});
  // Taken once the first loop has ended; any later tick would be a page call run during RunWhile.
  const int ticksAtEnd = ticks;
  std::atomic<int> beats = 0;
  const guint beat = g_timeout_add(
      10,
      +[](gpointer b) -> gboolean {
        ++*static_cast<std::atomic<int>*>(b);
        return G_SOURCE_CONTINUE;
      },
      &beats);
  std::atomic<bool> posted = false;
  w->Dispatch([&] { posted = true; });
  const auto t0 = std::chrono::steady_clock::now();
  w->RunWhile([&] {
    while (beats < 20 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // Removed so the timer no longer touches `beats` once the test's locals are gone.
  g_source_remove(beat);
  EXPECT_GE(beats, 20);
  EXPECT_FALSE(posted);
  EXPECT_EQ(ticks, ticksAtEnd);
}

// Two threads each post 2000 scripts appending 0..1999 to their own array, then one that reports
// it; each array must come back complete and in order.
TEST(Bridge, PostedFunctionsRunInPostingOrder) {
  Window w;
  REQUIRE_WINDOW(w);
  constexpr int kEach = 2000;
  std::vector<std::thread> senders;
  w->Bind("ready", [&](const std::string&) -> Result<std::string> {
    for (int t = 0; t < 2; ++t) {
      // Started from inside the bound call and joined only after runFor, so posting overlaps the
      // running loop.
      senders.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          w->Dispatch([&, t, i] {
            w->Eval("seq[" + std::to_string(t) + "].push(" + std::to_string(i) + ")");
          });
        }
        w->Dispatch([&, t] { w->Eval("report(seq[" + std::to_string(t) + "])"); });
      });
    }
    return std::string("null");
  });
  w->SetHtml(page("var seq = [[], []]; ready();"));
  // Two reports, one per sender, end the loop.
  const auto reports = w.runFor(2);
  for (auto& s : senders) s.join();
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& r : reports) {
    ASSERT_EQ(r.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(r[i], i);
  }
}

// The throw and the non-script must not stop the other scripts; the line comment on the third
// checks it cannot swallow what follows it in a batch. Expected [1,2,3].
TEST(Bridge, AFailingScriptLeavesTheOthersBe) {
  // Posted scripts reach the page in batches; neither an exception nor a syntax error in one
  // may cost the others.
  Window w;
  REQUIRE_WINDOW(w);
  w->Bind("ready", [&](const std::string&) -> Result<std::string> {
    for (const char* js : {"seq.push(1)", "throw new Error('one')", "seq.push(2) // no catch here",
                           "this is not a script", "seq.push(3)", "report(seq)"}) {
      w->Dispatch([&, js = std::string(js)] { w->Eval(js); });
    }
    return std::string("null");
  });
  w->SetHtml(page("var seq = []; ready();"));
  const auto reports = w.runFor(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], json::parse("[1,2,3]"));
}

// Events reach the page through window.ilvexEvent; the first log goes out before that handler
// exists, and must neither arrive nor raise a page error. The later logs arrive as {text,
// type:"log"}, the step event field for field.
TEST(Bridge, PageEventsArriveUnchangedAndNeedNoHandler) {
  Window w;
  REQUIRE_WINDOW(w);
  // The record shares the window; the test keeps it alive for the whole run.
  auto app = App::create(false);
  // The no-op deleter leaves the view to Window, which destroys it; the App only shares it.
  app->w = std::shared_ptr<View>(&w.view(), [](View*) {});
  std::thread sender;
  w->Bind("ready", [&](const std::string&) -> Result<std::string> {
    sender = std::thread([&] {
      app->log("before the page has a handler");
      w->Dispatch([&] { w->Eval("window.ilvexEvent = function (e) { got.push(e); };"); });
      for (const auto& t : kHostile) app->log(t);
      app->emit({{"type", std::string("step")},
                 {"n", std::int64_t{3}},
                 {"total", std::int64_t{6}},
                 {"id", std::string("fonts")}});
      w->Dispatch([&] { w->Eval("report({ got: got, errors: errors })"); });
    });
    return std::string("null");
  });
  w->SetHtml(page(R"(
    var got = [], errors = [];
    window.addEventListener('error', function (e) { errors.push(String(e.message)); });
    ready();
  )"));
  const auto reports = w.runFor(1);
  // The sender exists only if the page called `ready`; after a timeout it may not.
  if (sender.joinable()) sender.join();
  ASSERT_EQ(reports.size(), 1u);
  const json& got = reports[0]["got"];
  // One entry per hostile log plus the step event; the log sent before the handler is not among
  // them.
  ASSERT_EQ(got.size(), kHostile.size() + 1);
  for (std::size_t i = 0; i < kHostile.size(); ++i) {
    EXPECT_EQ(got[i], (json{{"text", kHostile[i]}, {"type", "log"}}));
  }
  EXPECT_EQ(got.back(), json::parse(R"({"id":"fonts","n":3,"total":6,"type":"step"})"));
  EXPECT_EQ(reports[0]["errors"], json::array());
}

// The lone 0xFF and the trailing lead byte 0xC3 each come back as U+FFFD, bytes EF BF BD.
TEST(Bridge, InvalidUtf8ArrivesAsReplacementCharacters) {
  Window w;
  REQUIRE_WINDOW(w);
  w->Bind("bytes", [](const std::string&) -> Result<std::string> {
    return Error(
        "a\xFF"
        "b\xC3");
  });
  w->SetHtml(page("bytes().catch(function (e) { report(e); });"));
  const auto reports = w.runFor(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0],
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// A function posted right after Terminate within the loop, and one posted after runFor returned,
// must both never run.
TEST(Bridge, NothingPostedAfterTheLoopEndedRuns) {
  Window w;
  REQUIRE_WINDOW(w);
  std::atomic<int> ran = 0;
  w->Bind("ready", [&](const std::string&) -> Result<std::string> {
    w->Terminate();
    w->Dispatch([&] { ++ran; });
    return std::string("null");
  });
  w->SetHtml(page("ready();"));
  w.runFor(1);
  w->Dispatch([&] { ++ran; });
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace ilvex
