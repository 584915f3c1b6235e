// The application record: one job at a time, its "end" event, page events and their echo.
#include "app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "view_headless.h"

namespace ilvex {
namespace {

struct Fixture {
  std::shared_ptr<HeadlessView> view = std::make_shared<HeadlessView>();
  std::shared_ptr<App> app;
  explicit Fixture(bool debug = false) : app(App::create(debug)) { app->w = view; }

  // Runs what the job's task posted, as the UI thread would after the job.
  std::vector<std::string> evalsAfterJobs() {
    app->waitJobs();
    view->runPending();
    return view->evals();
  }
};

std::string delivered(const std::string& json) {
  return "window.ilvexEvent && ilvexEvent(" + json + ")";
}

TEST(App, SecondJobIsBusyAndOnlyOneEndFollows) {
  Fixture f;
  std::promise<void> release;
  auto released = release.get_future().share();
  int runs = 0;
  ASSERT_FALSE(f.app->start([&] {
    ++runs;
    released.wait();
    return MaybeError{};
  }));
  const MaybeError second = f.app->start([&] {
    ++runs;
    return MaybeError{};
  });
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, "busy");
  release.set_value();
  EXPECT_EQ(f.evalsAfterJobs(), std::vector<std::string>{delivered(R"({"ok":true,"type":"end"})")});
  EXPECT_EQ(runs, 1);
}

TEST(App, EndEventOfFailedAndSuccessfulJobs) {
  Fixture f;
  ASSERT_FALSE(
      f.app->start([] { return MaybeError(Error("this program has no offline package")); }));
  f.app->waitJobs();
  // The record is idle again: the next job is accepted at once.
  ASSERT_FALSE(f.app->start([] { return MaybeError{}; }));
  EXPECT_EQ(
      f.evalsAfterJobs(),
      (std::vector<std::string>{
          delivered(R"({"error":"this program has no offline package","ok":false,"type":"end"})"),
          delivered(R"({"ok":true,"type":"end"})")}));
}

TEST(App, JobMayStartTheNextFromItsEndHandler) {
  // busy is false before "end" is delivered, so a page that starts a job on "end" is never refused.
  Fixture f;
  ASSERT_FALSE(f.app->start([] { return MaybeError{}; }));
  f.app->waitJobs();
  f.view->runPending();
  EXPECT_FALSE(f.app->start([] { return MaybeError{}; }));
  f.app->waitJobs();
}

TEST(App, EventsOfOneTaskArriveInOrder) {
  Fixture f;
  ASSERT_FALSE(f.app->start([&] {
    for (int i = 0; i < 200; ++i) f.app->log("line " + std::to_string(i));
    return MaybeError{};
  }));
  const auto evals = f.evalsAfterJobs();
  ASSERT_EQ(evals.size(), 201u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(evals[i], delivered(R"({"text":"line )" + std::to_string(i) + R"(","type":"log"})"));
  }
}

TEST(App, EmitWithoutWindowDoesNothing) {
  auto app = App::create(true);
  testing::internal::CaptureStderr();
  app->log("nobody sees this");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(App, DebugEchoWritesOneLinePerEvent) {
  for (const bool on : {true, false}) {
    Fixture f(on);
    testing::internal::CaptureStderr();
    f.app->log("a\nb");
    f.app->emit({{"type", std::string("site")}, {"v", std::int64_t{33}}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              on ? "{\"text\":\"a\\nb\",\"type\":\"log\"}\n{\"type\":\"site\",\"v\":33}\n" : "")
        << "echo " << on;
    // Only the evaluation waits for the UI thread; the echo was written at once.
    EXPECT_TRUE(f.view->evals().empty());
    EXPECT_EQ(f.view->runPending(), 2u);
  }
}

TEST(App, AJobKeepsTheMachineAwakeFromItsStartToItsEnd) {
  // Also when the window's loop ended during the job (the user closed the window).
  auto view = std::make_shared<HeadlessView>();
  auto held = std::make_shared<std::atomic<int>>(0);
  auto app = App::create(false, App::kEventBacklog, [held] {
    ++*held;
    return std::shared_ptr<void>(nullptr, [held](void*) { --*held; });
  });
  app->w = view;
  std::promise<void> release;
  auto released = release.get_future().share();
  ASSERT_FALSE(app->start([&] {
    released.wait();
    return MaybeError{};
  }));
  EXPECT_EQ(*held, 1);
  view->Terminate();
  view->Run();
  app->pageClosed();
  EXPECT_EQ(*held, 1);
  release.set_value();
  app->waitJobs();
  EXPECT_EQ(*held, 0);
  EXPECT_FALSE(app->jobRunning());
}

TEST(App, APageLoadedAgainLearnsTheJobAndGetsItsEventsOnce) {
  Fixture f;
  EXPECT_EQ(f.app->jobJson(), "");
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> logged;
  ASSERT_FALSE(f.app->start(
      [&] {
        f.app->emit({{"type", std::string("step")},
                     {"n", std::int64_t{1}},
                     {"total", std::int64_t{6}},
                     {"id", std::string("download")}});
        for (int p : {10, 20, 30})
          f.app->emit(
              {{"type", std::string("pct")}, {"p", std::int64_t{p}}, {"text", std::string()}});
        f.app->log("a <line>");
        logged.set_value();
        released.wait();
        return MaybeError{};
      },
      JobKind{"online", {"fonts", "word"}}));
  logged.get_future().wait();
  f.app->emit({{"type", std::string("site")}, {"v", std::int64_t{40}}});
  EXPECT_EQ(f.app->jobJson(), R"({"mode":"online","ids":["fonts","word"]})");
  f.view->runPending();
  const std::size_t before = f.view->evals().size();
  f.app->replayJob();
  f.view->runPending();
  const auto evals = f.view->evals();
  // The site check is not the job's; the bar's last position stands for the ones before it.
  EXPECT_EQ(
      std::vector<std::string>(evals.begin() + static_cast<long>(before), evals.end()),
      (std::vector<std::string>{delivered(R"({"id":"download","n":1,"total":6,"type":"step"})"),
                                delivered(R"({"p":30,"text":"","type":"pct"})"),
                                delivered(R"({"text":"a \u003cline\u003e","type":"log"})")}));
  release.set_value();
  f.app->waitJobs();
  // After the end the page loaded again still learns how the job ended.
  f.view->runPending();
  const std::size_t ended = f.view->evals().size();
  f.app->replayJob();
  f.view->runPending();
  EXPECT_EQ(f.view->evals().back(), delivered(R"({"ok":true,"type":"end"})"));
  EXPECT_EQ(f.view->evals().size() - ended, 4u);
  // A new job starts a new record.
  ASSERT_FALSE(f.app->start([] { return MaybeError{}; }, JobKind{"uninstall", {}}));
  f.app->waitJobs();
  EXPECT_EQ(f.app->jobJson(), R"({"mode":"uninstall","ids":[]})");
}

TEST(App, EventsPostedAfterTheLoopEndedAreNeverEvaluated) {
  Fixture f;
  f.view->Terminate();
  f.view->Run();
  f.app->log("late");
  f.view->runPending();
  EXPECT_TRUE(f.view->evals().empty());
}

}  // namespace
}  // namespace ilvex
