#include "runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "child_process.h"
#include "native_support.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;
using V = std::vector<std::string>;

class Runner : public NativeTest {
 protected:
  // Runs body as the installer (or the uninstaller) from the override folder.
  MaybeError run(const std::string& body, ScriptKind kind = ScriptKind::Installer,
                 const V& extra = {}) {
    const std::string name = kind == ScriptKind::Installer ? "mac.sh" : "mac-uninstall.sh";
    script(name, body);
    return runScript(*app, name, true, extra, kind);
  }
  static std::string text(const MaybeError& e) { return e ? e->text : "ok"; }
};

TEST_F(Runner, OutputBecomesEvents) {
  auto err =
      run("echo '@@step 2 6 scan'\n"
          "echo '@@pct 40'\n"
          "echo '@@ok'\n"
          "printf '\\033[1;32mcoloured\\033[0m\\n'\n"
          "printf '\\033[0m   \\n'\n"
          "echo '  kept blanks'\n"
          "echo '  @@ok not progress'\n"
          "echo 'to stderr' >&2\n"
          "printf 'crlf\\r\\n@@done\\r\\n'\n");
  EXPECT_EQ(text(err), "ok");
  EXPECT_EQ(
      events(),
      (V{R"({"id":"scan","n":2,"total":6,"type":"step"})", R"({"p":40,"text":"","type":"pct"})",
         R"({"text":"","type":"ok"})", R"({"text":"coloured","type":"log"})",
         R"({"text":"  kept blanks","type":"log"})",
         R"({"text":"  @@ok not progress","type":"log"})", R"({"text":"to stderr","type":"log"})",
         R"({"text":"crlf","type":"log"})", R"({"type":"done"})"}));
}

TEST_F(Runner, ResultPrecedence) {
  struct Case {
    std::string body;
    ScriptKind kind;
    std::string result;
  } cases[] = {
      {"echo '@@error A'; echo '@@error B'; echo @@done; exit 0", ScriptKind::Installer, "A"},
      {"echo '@@error'; echo '@@error B'; echo @@done", ScriptKind::Installer, "B"},
      {"echo '@@error A'; exit 3", ScriptKind::Installer, "A"},
      {"echo @@done; exit 3", ScriptKind::Installer, "exit status 3"},
      {"exit 0", ScriptKind::Installer, "the installer stopped before the end"},
      {"echo @@done", ScriptKind::Installer, "ok"},
      {"exit 0", ScriptKind::Uninstaller, "ok"},
      {"exit 5", ScriptKind::Uninstaller, "exit status 5"},
      {"echo @@done; kill -KILL $$", ScriptKind::Installer, "signal: killed"},
      {"kill -TERM $$", ScriptKind::Uninstaller, "signal: terminated"},
      {"kill -SEGV $$", ScriptKind::Uninstaller, "signal: segmentation fault"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(run(c.body, c.kind)), c.result) << c.body;
    EXPECT_TRUE(leftovers(tmp).empty()) << c.body;
  }
}

TEST_F(Runner, ErrorEventsShowAtOnce) {
  run("echo '@@error A'; echo '@@error B'; echo @@done");
  EXPECT_EQ(events(), (V{R"({"text":"A","type":"error"})", R"({"text":"B","type":"error"})",
                         R"({"type":"done"})"}));
}

TEST_F(Runner, ScriptEnvironment) {
  ::setenv("ILVEX_ONLY", "from-parent", 1);
  ::setenv("KEEP_ME", "kept", 1);
  auto err =
      run("echo \"script=$ILVEX_SCRIPT\"\n"
          "echo \"mode=$(ls -ld \"$ILVEX_SCRIPT\" | cut -c 1-10)\"\n"
          "echo \"dir=$(ls -ld \"$(dirname \"$ILVEX_SCRIPT\")\" | cut -c 1-10)\"\n"
          "echo \"only=$ILVEX_ONLY entries=$(env | grep -c '^ILVEX_ONLY=')\"\n"
          "echo \"keep=$KEEP_ME ui=$ILVEX_UI\"\n"
          // The Mac's wc pads its count ("       0").
          "echo \"stdin=$(cat | wc -c | tr -d ' ')\"\n"
          "echo @@done\n",
          ScriptKind::Installer, {"ILVEX_UI=1", "ILVEX_ONLY=fonts", "ILVEX_ONLY=fonts,word"});
  ASSERT_EQ(text(err), "ok");
  auto ev = events();
  ASSERT_EQ(ev.size(), 7u);
  const std::string prefix = R"({"text":"script=)" + tmp.string() + "/ilvex-setup-";
  EXPECT_EQ(ev[0].rfind(prefix, 0), 0u) << ev[0];
  EXPECT_NE(ev[0].find("/mac.sh\""), std::string::npos) << ev[0];
  EXPECT_EQ(ev[1], R"({"text":"mode=-rw-------","type":"log"})");
  EXPECT_EQ(ev[2], R"({"text":"dir=drwx------","type":"log"})");
  EXPECT_EQ(ev[3], R"({"text":"only=fonts,word entries=1","type":"log"})");
  EXPECT_EQ(ev[4], R"({"text":"keep=kept ui=1","type":"log"})");
  EXPECT_EQ(ev[5], R"({"text":"stdin=0","type":"log"})");
}

TEST_F(Runner, OnlyTheStandardDescriptorsReachTheScript) {
  // As a socket that another thread opened without close-on-exec would be.
  Fd stray(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(stray);
  ASSERT_LT(stray.get(), 64);
  // The shell's own test of /dev/fd/N asks about descriptor N itself (a listing of /dev/fd/
  // would show the lister's own descriptors too: one on Linux, two with the Mac's ls).
  auto err =
      run("open=; fd=3\n"
          "while [ \"$fd\" -lt 64 ]; do\n"
          "  [ -e \"/dev/fd/$fd\" ] && open=\"$open $fd\"\n"
          "  fd=$((fd + 1))\n"
          "done\n"
          "echo \"open:$open\"; echo @@done");
  EXPECT_EQ(text(err), "ok");
  EXPECT_EQ(events().front(), R"({"text":"open:","type":"log"})");
}

TEST_F(Runner, ADescriptorAboveTheOpenFilesLimitDoesNotReachTheScript) {
  // A descriptor opened before the limit of open files was lowered stays open above it: a
  // close of every number up to the limit (getdtablesize()) would leave it to the script.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  // Where the limit is lower than that (a Mac's shell gives 256), it is raised first.
  struct rlimit raised = before;
  if (raised.rlim_cur <= 1000 && raised.rlim_max > 1000) raised.rlim_cur = 1001;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  Fd stray(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(stray);
  Fd high(::dup2(stray.get(), 1000));
  ASSERT_EQ(high.get(), 1000);
  struct rlimit lowered = before;
  lowered.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  auto err = run("if [ -e /dev/fd/1000 ]; then echo open; else echo closed; fi; echo @@done");
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(text(err), "ok");
  EXPECT_EQ(events().front(), R"({"text":"closed","type":"log"})");
}

TEST_F(Runner, ReadsUntilEveryWriterHasClosed) {
  auto err = run("(sleep 0.3; echo late; echo @@done) &\necho early\n");
  EXPECT_EQ(text(err), "ok");
  EXPECT_EQ(events(), (V{R"({"text":"early","type":"log"})", R"({"text":"late","type":"log"})",
                         R"({"type":"done"})"}));
}

TEST_F(Runner, LongLines) {
  // A line of 1 MiB is read whole.
  auto err = run("head -c 1048576 /dev/zero | tr '\\0' x; echo; echo @@done");
  EXPECT_EQ(text(err), "ok");
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].size(), 1048576u + std::string(R"({"text":"","type":"log"})").size());

  // A longer one is left out with a notice; the script writes on and ends as it would (it is
  // not broken off by a closed pipe), whatever ends the line, also at the end of the output.
  const std::string notice = R"x({"text":"(a line longer than 1 MiB was left out)","type":"log"})x";
  const std::string longLine = "head -c 3000000 /dev/zero | tr '\\0' x; ";
  struct Case {
    std::string body;
    V events;
  } cases[] = {
      {"echo before; " + longLine + "echo; echo after; echo @@done",
       {R"({"text":"before","type":"log"})", notice, R"({"text":"after","type":"log"})",
        R"({"type":"done"})"}},
      {longLine + "printf '\\rafter\\n@@done\\n'",
       {notice, R"({"text":"after","type":"log"})", R"({"type":"done"})"}},
      {longLine + longLine + "printf '\\n@@done\\n'", {notice, R"({"type":"done"})"}},
      {"echo @@done; " + longLine, {R"({"type":"done"})", notice}},
  };
  for (const auto& c : cases) {
    view = std::make_shared<HeadlessView>();
    app->w = view;
    EXPECT_EQ(text(run(c.body)), "ok") << c.body;
    EXPECT_EQ(events(), c.events) << c.body;
  }
}

TEST_F(Runner, APageThatFallsBehindHoldsTheScriptBack) {
  // 100,000 lines are far more than the pipe, the reader and a backlog of 64 KiB hold.
  app = App::create(false, 64 * 1024);
  app->w = view;
  const auto finished = home / "finished";
  script("mac.sh", "seq -f 'line %g' 100000; touch '" + finished.string() + "'; echo @@done\n");
  std::atomic<bool> ran{false};
  ASSERT_FALSE(app->start([&] {
    auto err = runScript(*app, "mac.sh", false, {}, ScriptKind::Installer);
    ran = true;
    return err;
  }));
  // The page takes nothing for a while: the script waits, and the queue stays short.
  std::size_t most = 0;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    most = std::max(most, view->queued());
  }
  EXPECT_LE(most, 1000u);
  EXPECT_FALSE(fs::exists(finished)) << "the script ran on while the page took nothing";

  // Once the page takes events again, every line arrives, in order.
  while (!ran) view->runPendingFor(std::chrono::milliseconds(20));
  app->waitJobs();
  auto ev = events();
  ASSERT_EQ(ev.size(), 100002u);
  EXPECT_EQ(ev[0], R"({"text":"line 1","type":"log"})");
  EXPECT_EQ(ev[99999], R"({"text":"line 100000","type":"log"})");
  EXPECT_EQ(ev.back(), R"({"ok":true,"type":"end"})");
  EXPECT_TRUE(fs::exists(finished));
}

TEST_F(Runner, AClosedPageNoLongerHoldsTheScriptBack) {
  // After the window's loop has ended nobody takes events: the job runs to its end all the same.
  app = App::create(false, 64 * 1024);
  app->w = view;
  script("mac.sh", "seq 100000; echo @@done\n");
  ASSERT_FALSE(
      app->start([&] { return runScript(*app, "mac.sh", false, {}, ScriptKind::Installer); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  app->pageClosed();
  app->waitJobs();
  EXPECT_LE(view->queued(), 1000u);
}

TEST_F(Runner, MissingOverrideScriptIsAReadError) {
  ::setenv("ILVEX_SCRIPTS", scripts.c_str(), 1);
  auto err = runScript(*app, "mac.sh", true, {}, ScriptKind::Installer);
  ASSERT_TRUE(err);
  EXPECT_NE(err->text.find((scripts / "mac.sh").string()), std::string::npos) << err->text;
  EXPECT_NE(err->text.find("No such file"), std::string::npos) << err->text;
  EXPECT_TRUE(events().empty());

  fs::create_directories(scripts / "mac.sh");
  err = runScript(*app, "mac.sh", true, {}, ScriptKind::Installer);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "read " + (scripts / "mac.sh").string() + ": Is a directory");
}

// A window whose posting fails, as an exception on the runner's way would.
class ThrowingView : public HeadlessView {
 public:
  void Dispatch(std::function<void()>) override { throw std::runtime_error("post failed"); }
};

TEST_F(Runner, AnExceptionRemovesTheFolderAndEndsTheScript) {
  app->w = std::make_shared<ThrowingView>();
  const auto pidFile = home / "pid";
  script("mac.sh", "echo $$ > '" + pidFile.string() + "'; echo first; exec sleep 30\n");
  EXPECT_THROW(runScript(*app, "mac.sh", false, {}, ScriptKind::Installer), std::runtime_error);
  EXPECT_TRUE(leftovers(tmp).empty());
  pid_t pid = std::stoi(readText(pidFile));
  EXPECT_NE(::kill(pid, 0), 0) << "the script still runs";
}

}  // namespace
}  // namespace ilvex
