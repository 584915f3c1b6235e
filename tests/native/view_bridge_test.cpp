// The window's shared bridge (view_bridge.h) over a scripted backend: what both windows do with
// page calls, posted functions and a page whose web process died, without a display.
#include "view_bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "embed.h"

namespace ilvex {
namespace {

using nlohmann::json;

// A backend that records what the shared part asks of it; the test plays the web view and the
// loop (ui() runs what was handed to runOnUi, finish() completes an evaluation).
class ScriptedView final : public BridgedView {
 public:
  ScriptedView() { installBridge(); }
  ~ScriptedView() override { Destroy(); }

  void Destroy() override { endCalls(); }
  void Run() override {}
  void RunWhile(std::function<void()> wait) override { wait(); }
  void Terminate() override { endCalls(); }

  // A page call as the bridge script posts it; the answers it got.
  std::vector<std::string> post(const std::string& message,
                                CallOrigin origin = {true, "about:blank"}) {
    std::vector<std::string> answers;
    receiveCall(message, origin, [&](const std::string& a) { answers.push_back(a); });
    return answers;
  }
  std::string secret() const {
    // The secret is the JSON string after the carried script's text.
    const std::string& first = startScripts.front();
    const std::string tail = first.substr(embedded("bridge.js").value_or("").size());
    return json::parse(tail.substr(1, tail.size() - 3)).get<std::string>();
  }
  std::string message(const std::string& name, const std::string& args, const std::string& secret) {
    return json{{"secret", secret}, {"id", 1u}, {"name", name}, {"args", args}}.dump();
  }
  NavigationDecision navigate(Navigation n) { return decideNavigation(n); }
  void processGone() { pageProcessGone(); }

  std::size_t ui() {
    std::size_t n = 0;
    while (!later.empty()) {
      auto fn = std::move(later.front());
      later.pop_front();
      fn();
      ++n;
    }
    return n;
  }
  // Completes the oldest evaluation that waits for its completion.
  void finish(bool failed = false) {
    ASSERT_FALSE(waiting.empty());
    auto done = std::move(waiting.front());
    waiting.pop_front();
    done(failed);
  }

  std::vector<std::string> startScripts;
  std::vector<std::string> evaluated;
  std::deque<std::function<void(bool)>> waiting;
  std::deque<std::function<void()>> later;
  std::vector<std::string> loads;
  bool page = true;

 protected:
  void addStartScript(const std::string& js) override { startScripts.push_back(js); }
  void evaluate(const std::string& js, std::function<void(bool)> done) override {
    evaluated.push_back(js);
    if (done) waiting.push_back(std::move(done));
  }
  void runOnUi(std::function<void()> fn) override { later.push_back(std::move(fn)); }
  void loadHtml(const std::string& html) override { loads.push_back(html); }
  bool hasPage() const override { return page; }
};

json answer(const std::string& text) { return json::parse(text); }

TEST(ViewBridge, TheCarriedBridgeComesFirstAndEveryNameAfterIt) {
  ScriptedView v;
  ASSERT_FALSE(embedded("bridge.js").value_or("").empty());
  v.Bind("ilvexInfo", [](const std::string&) -> Result<std::string> { return std::string("{}"); });
  v.Bind("ilvexInfo", [](const std::string&) -> Result<std::string> { return std::string("[]"); });
  v.Bind("x\"];\u2028", [](const std::string&) -> Result<std::string> { return std::string("1"); });
  ASSERT_EQ(v.startScripts.size(), 3u);
  EXPECT_EQ(v.startScripts[0].find(*embedded("bridge.js")), 0u);
  EXPECT_EQ(v.secret().size(), 32u);
  EXPECT_EQ(v.startScripts[1], "window.__ilvex.bind(\"ilvexInfo\");");
  EXPECT_EQ(v.startScripts[2], "window.__ilvex.bind(\"x\\\"];\\u2028\");");
  // Rebinding changes the function, not the page: the second one answers.
  EXPECT_EQ(v.post(v.message("ilvexInfo", "[]", v.secret())),
            std::vector<std::string>{"[true,[]]"});
}

TEST(ViewBridge, EveryCallIsAnsweredExactlyOnce) {
  ScriptedView v;
  int ran = 0;
  v.Bind("echo", [&](const std::string& args) -> Result<std::string> {
    ++ran;
    return args;
  });
  v.Bind("fails", [](const std::string&) -> Result<std::string> { return Error("busy"); });
  v.Bind("throws",
         [](const std::string&) -> Result<std::string> { throw std::runtime_error("broke"); });
  v.Bind("bytes", [](const std::string&) -> Result<std::string> {
    return Error(std::string("a\0b\xFF", 4));
  });
  const std::string s = v.secret();
  const struct {
    std::string message;
    CallOrigin origin;
    json expected;
  } cases[] = {
      {v.message("echo", "[\"a\"]", s), {true, "about:blank"}, json::parse(R"([true,["a"]])")},
      {v.message("echo", "[]", s), {true, "about:blank#top"}, json::parse(R"([true,[]])")},
      {v.message("fails", "[]", s), {true, "about:blank"}, json::parse(R"([false,"busy"])")},
      {v.message("throws", "[]", s), {true, "about:blank"}, json::parse(R"([false,"broke"])")},
      {v.message("bytes", "[]", s),
       {true, "about:blank"},
       json::parse("[false,\"a\\u0000b\xEF\xBF\xBD\"]")},
      {v.message("notBound", "[]", s),
       {true, "about:blank"},
       json::parse(R"([false,"unknown page function"])")},
      {v.message("echo", "[]", "guess"),
       {true, "about:blank"},
       json::parse(R"([false,"not the program's page"])")},
      {v.message("echo", "[]", s),
       {false, "about:blank"},
       json::parse(R"([false,"not the program's page"])")},
      {v.message("echo", "[]", s),
       {true, "http://127.0.0.1/"},
       json::parse(R"([false,"not the program's page"])")},
      {"{\"secret\":1}", {true, "about:blank"}, json::parse(R"([false,"malformed page call"])")},
      {"", {true, "about:blank"}, json::parse(R"([false,"malformed page call"])")},
  };
  for (const auto& c : cases) {
    const auto answers = v.post(c.message, c.origin);
    ASSERT_EQ(answers.size(), 1u) << c.message;
    EXPECT_EQ(answer(answers[0]), c.expected) << c.message;
  }
  EXPECT_EQ(ran, 2);
  // Once the loop has ended, a call is still answered, and runs nothing.
  v.Terminate();
  const auto late = v.post(v.message("echo", "[]", s));
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(answer(late[0]), json::parse(R"([false,"the program is closing"])"));
  EXPECT_EQ(ran, 2);
}

TEST(ViewBridge, PostedScriptsGoInBatchesWithOneInThePageAtATime) {
  ScriptedView v;
  for (int i = 0; i < 3; ++i) v.Dispatch([&v, i] { v.Eval("a" + std::to_string(i)); });
  ASSERT_EQ(v.ui(), 1u);  // one wake drains the queue
  ASSERT_EQ(v.evaluated.size(), 1u);
  EXPECT_NE(v.evaluated[0].find("a0"), std::string::npos);
  EXPECT_NE(v.evaluated[0].find("a2"), std::string::npos);
  // While that batch is in the page, later ones wait.
  v.Dispatch([&v] { v.Eval("b"); });
  v.ui();
  EXPECT_EQ(v.evaluated.size(), 1u);
  v.finish();
  v.ui();
  ASSERT_EQ(v.evaluated.size(), 2u);
  EXPECT_NE(v.evaluated[1].find("b"), std::string::npos);
  // A batch the page could not run goes again piece by piece.
  v.Dispatch([&v] { v.Eval("c1"); });
  v.Dispatch([&v] { v.Eval("c2"); });
  v.finish();
  v.ui();
  v.finish(true);
  EXPECT_EQ(std::vector<std::string>(v.evaluated.end() - 2, v.evaluated.end()),
            (std::vector<std::string>{"c1", "c2"}));
}

TEST(ViewBridge, ADeadPageIsLoadedAgainAndTheQueueGoesOn) {
  ScriptedView v;
  v.SetHtml("<p>page</p>");
  v.Dispatch([&v] { v.Eval("first"); });
  v.ui();
  ASSERT_EQ(v.waiting.size(), 1u);  // in the page when it dies
  v.processGone();
  v.Dispatch([&v] { v.Eval("second"); });
  v.ui();
  EXPECT_EQ(v.loads, (std::vector<std::string>{"<p>page</p>", "<p>page</p>"}));
  ASSERT_EQ(v.evaluated.size(), 2u);
  EXPECT_NE(v.evaluated[1].find("second"), std::string::npos);
  // The dead page's batch completing late changes nothing: the new one is still in the page.
  v.finish();
  v.Dispatch([&v] { v.Eval("third"); });
  v.ui();
  EXPECT_EQ(v.evaluated.size(), 2u);
  // The new page's own load is followed; a reload loads the page again.
  EXPECT_EQ(v.navigate({.mainFrame = true, .reload = false, .address = "about:blank"}),
            NavigationDecision::kAllow);
  EXPECT_EQ(v.navigate({.mainFrame = true, .reload = true, .address = "about:blank"}),
            NavigationDecision::kLoadOwnPage);
  v.ui();
  EXPECT_EQ(v.loads.size(), 3u);
}

TEST(ViewBridge, NothingRunsOnceTheWindowIsGone) {
  ScriptedView v;
  int ran = 0;
  v.Dispatch([&] { ++ran; });
  v.page = false;
  v.ui();
  v.Dispatch([&] { ++ran; });
  v.ui();
  EXPECT_EQ(ran, 0);
  v.processGone();
  v.ui();
  EXPECT_TRUE(v.loads.empty());
}

}  // namespace
}  // namespace ilvex
