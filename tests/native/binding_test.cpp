// The page functions' argument rules, and the seven names bound at start.
#include "binding.h"

#include <gtest/gtest.h>

#include <future>

#include "app.h"
#include "bindings.h"
#include "view_headless.h"

namespace ilvex {
namespace {

// Turns a Result into one string, "ok " plus the value or "error " plus the error text, so that
// each case compares with a single expected string.
std::string outcome(const Result<std::string>& r) {
  return r ? "ok " + r.value() : "error " + r.error().text;
}

// The argument text must be a JSON array with exactly as many elements as the function has
// parameters, and a wrong element type passes on the JSON library's type_error text unchanged. A
// top-level null decodes to an empty value, so [null,null] gives "" and an empty list, and the
// echo is just two quotes. A null inside the list is still an error. ["online"] has one element
// for two parameters, so it is a mismatch.
TEST(Binding, ArgumentRules) {
  // Echoes what it received, so that the table shows the decoded values.
  auto fn = bindTyped<std::string, std::vector<std::string>>(
      [](const std::string& mode, const std::vector<std::string>& ids) {
        std::string out = "\"" + mode;
        for (const auto& id : ids) out += "|" + id;
        return Result<std::string>(out + "\"");
      });
  struct Case {
    std::string args, want;
  } cases[] = {
      {R"(["online",["fonts","word"]])", R"(ok "online|fonts|word")"},
      {R"(["online",[]])", R"(ok "online")"},
      {R"([null,null])", R"(ok "")"},
      {R"(["online"])", "error function arguments mismatch"},
      {R"(["online",["fonts"],"x"])", "error function arguments mismatch"},
      {R"([])", "error function arguments mismatch"},
      {R"({"mode":"online"})", "error function arguments mismatch"},
      {R"(["online","fonts"])",
       "error [json.exception.type_error.302] type must be array, but is string"},
      {R"([1,["fonts"]])",
       "error [json.exception.type_error.302] type must be string, but is number"},
      {R"(["online",["fonts",2]])",
       "error [json.exception.type_error.302] type must be string, but is number"},
      {R"(["online",["fonts",null]])",
       "error [json.exception.type_error.302] type must be string, but is null"},
  };
  // The argument text goes into the failure message so that the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(outcome(fn(c.args)), c.want) << c.args;
}

// With no parameters and a MaybeError result, success gives the JSON text null and an error gives
// its text. "[0]" has one element for zero parameters, so it is a mismatch.
TEST(Binding, NoResultIsNullAndAnErrorIsItsText) {
  EXPECT_EQ(outcome(bindTyped<>([] { return MaybeError{}; })("[]")), "ok null");
  EXPECT_EQ(outcome(bindTyped<>([] { return MaybeError(Error("busy")); })("[]")), "error busy");
  EXPECT_EQ(outcome(bindTyped<>([] { return MaybeError{}; })("[0]")),
            "error function arguments mismatch");
}

// The view is attached to the app before bindAll runs, so the bound names land on this headless
// view.
struct Started {
  std::shared_ptr<HeadlessView> view = std::make_shared<HeadlessView>();
  std::shared_ptr<App> app = App::create(false);
  Started() {
    app->w = view;
    bindAll(app);
  }
  // An unbound name fails the test and yields a "not bound" error, so the caller's comparison
  // fails too instead of reading an empty optional.
  Result<std::string> call(const std::string& name, const std::string& args) {
    auto r = view->call(name, args);
    EXPECT_TRUE(r.has_value()) << name << " is not bound";
    return r ? *r : Result<std::string>(Error("not bound"));
  }
};

// Besides the order, a name that was never bound gives an empty optional rather than an error
// result.
TEST(Bindings, SevenNamesInOrder) {
  Started s;
  EXPECT_EQ(s.view->bound(),
            (std::vector<std::string>{"ilvexInfo", "ilvexDetect", "ilvexInstall", "ilvexUninstall",
                                      "ilvexCheckSite", "ilvexOpen", "ilvexQuit"}));
  EXPECT_FALSE(s.view->call("ilvexNothing", "[]").has_value());
}

// Argument errors go straight back to the page. After waitJobs and runPending there is still no
// evaluation, so no job started and no "end" event was posted.
TEST(Bindings, InstallArgumentErrorsStartNothing) {
  Started s;
  EXPECT_EQ(outcome(s.call("ilvexInstall", R"(["online"])")), "error function arguments mismatch");
  EXPECT_EQ(outcome(s.call("ilvexInstall", R"(["online","fonts"])")),
            "error [json.exception.type_error.302] type must be array, but is string");
  EXPECT_EQ(outcome(s.call("ilvexUninstall", R"([1])")), "error function arguments mismatch");
  s.app->waitJobs();
  s.view->runPending();
  EXPECT_TRUE(s.view->evals().empty()) << "no job ran, so no end event";
}

// While the held job keeps the app busy, ilvexInstall with valid arguments and ilvexUninstall are
// both refused with "busy". After release, only the held job's one end event reaches the page.
TEST(Bindings, InstallAndUninstallWhileAJobRunsAreBusy) {
  Started s;
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_FALSE(s.app->start([released] {
    released.wait();
    return MaybeError{};
  }));
  EXPECT_EQ(outcome(s.call("ilvexInstall", R"(["online",["fonts"]])")), "error busy");
  EXPECT_EQ(outcome(s.call("ilvexUninstall", "[]")), "error busy");
  release.set_value();
  s.app->waitJobs();
  s.view->runPending();
  EXPECT_EQ(s.view->evals(), std::vector<std::string>{
                                 R"(window.ilvexEvent && ilvexEvent({"ok":true,"type":"end"}))"});
}

// On an idle program detect lists fonts and then word, and word has no count member. ordered_json
// keeps the info members as written, so the key order is checked, not only their presence.
TEST(Bindings, ResultsOfIdleProgram) {
  Started s;
  const auto detect = s.call("ilvexDetect", "[]");
  ASSERT_TRUE(detect);
  const auto list = nlohmann::json::parse(detect.value());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "fonts");
  EXPECT_EQ(list[1]["id"], "word");
  EXPECT_FALSE(list[1].contains("count"));

  const auto facts = s.call("ilvexInfo", "[]");
  ASSERT_TRUE(facts);
  std::vector<std::string> members;
  const auto record = nlohmann::ordered_json::parse(facts.value());
  for (const auto& [k, v] : record.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"version", "built", "lang", "os", "offline", "siteV",
                                               "autorun"}));

  EXPECT_EQ(outcome(s.call("ilvexQuit", "[]")), "ok null");
  EXPECT_TRUE(s.view->terminated());
}

}  // namespace
}  // namespace ilvex
