// The carried installer run by the program itself: an offline install of the fonts through the
// page call, in the macOS stand-in (tests/macos), from a small package folder (tests/fixtures).
#include <nlohmann/json.hpp>

#include "bindings.h"
#include "native_support.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;

// Runs a command line; the test fails with its status when it does not succeed.
void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class InstallerInStandIn : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
#ifdef __APPLE__
    GTEST_SKIP() << "needs the Linux stand-in of macOS (chattr, GNU stat, fontTools); on a Mac "
                    "tests/onmac runs the installer for real";
#endif
    const fs::path source = ILVEX_SOURCE_DIR;
    mac_ = tmp.parent_path() / "mac";
    sandbox_ = source / "tests/macos/sandbox";
    sh(quoted(sandbox_) + " " + quoted(mac_) + " --prepare > /dev/null");
    sh(quoted(source / "tests/fixtures/make-packages") + " " + quoted(tmp.parent_path() / "pkg") +
       " --pages 3 > /dev/null");
    // The stand-in knows its sandbox by HOME; its commands come first on PATH.
    home = mac_ / "home";
    ::setenv("HOME", home.c_str(), 1);
    const char* path = std::getenv("PATH");
    path_ = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", ((source / "tests/macos/bin").string() + ":" + path_).c_str(), 1);
    ::setenv("ILVEX_PAYLOAD", (tmp.parent_path() / "pkg").c_str(), 1);
  }

  void TearDown() override {
    app->waitJobs();
    if (mac_.empty()) {  // skipped before the sandbox was made
      NativeTest::TearDown();
      return;
    }
    ::setenv("PATH", path_.c_str(), 1);
    std::system((quoted(sandbox_) + " " + quoted(mac_) + " --clean > /dev/null 2>&1").c_str());
    NativeTest::TearDown();
  }

  fs::path mac_, sandbox_;
  std::string path_;
};

TEST_F(InstallerInStandIn, OfflineFontsInstallEndsWellAndIsDetected) {
  bindAll(app);
  events();  // the start-up events are not this test's concern
  auto started = view->call("ilvexInstall", R"(["offline",["fonts"]])");
  ASSERT_TRUE(started && *started) << (started ? started->error().text : "not bound");

  const auto ev = jobEvents();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back(), R"({"ok":true,"type":"end"})");
  EXPECT_NE(std::find(ev.begin(), ev.end(), R"({"id":"wordfonts","n":5,"total":5,"type":"step"})"),
            ev.end());
  EXPECT_EQ(std::count(ev.begin(), ev.end(), R"({"type":"done"})"), 1);
  for (const auto& e : ev) EXPECT_EQ(e.find(R"("type":"error")"), std::string::npos) << e;

  const std::string list = readText(home / "Library/Application Support/Ornavel/fonts.txt");
  const auto listed = std::count(list.begin(), list.end(), '\n');
  ASSERT_GT(listed, 9);  // the main package's fonts and 3 x 3 page fonts

  auto detected = view->call("ilvexDetect", "[]");
  ASSERT_TRUE(detected && *detected);
  const auto status = nlohmann::json::parse(detected->value());
  ASSERT_EQ(status[0]["id"], "fonts");
  EXPECT_EQ(status[0]["installed"], true);
  EXPECT_EQ(status[0]["count"], listed);
}

}  // namespace
}  // namespace ilvex
