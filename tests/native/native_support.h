// Shared pieces of the native tests: a private temporary folder per test (checked for
// left-over "ilvex-setup-" folders), an application record on the headless view with its
// events as JSON lines, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "view_headless.h"

namespace ilvex::testing {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& text,
                      fs::perms mode = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The "ilvex-setup-" folders in dir.
inline std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("ilvex-setup-", 0) == 0) out.push_back(name);
  }
  return out;
}

// The system's temporary folder as it was when the tests started: NativeTest points TMPDIR at
// each test's own folder, which is gone after the test.
inline const fs::path& systemTemp() {
  static const fs::path base = fs::temp_directory_path();
  return base;
}

// Each test gets its own TMPDIR, HOME and scripts folder; the ILVEX_ variables start unset.
class NativeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (systemTemp() / "native-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    tmp = root_ / "tmp";
    home = root_ / "home";
    scripts = root_ / "scripts";
    for (const auto& d : {tmp, home, scripts}) fs::create_directories(d);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* v : {"ILVEX_SCRIPTS", "ILVEX_PAYLOAD", "ILVEX_LANG", "ILVEX_AUTORUN",
                          "ILVEX_DEBUG", "ILVEX_ONLY", "ILVEX_UI", "ILVEX_SRC"}) {
      ::unsetenv(v);
    }
    view = std::make_shared<HeadlessView>();
    app = App::create(false);
    app->w = view;
  }

  void TearDown() override {
    app->waitJobs();
    EXPECT_TRUE(leftovers(tmp).empty()) << "left behind in TMPDIR: " << leftovers(tmp).front();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A script in the override folder, which the runner then uses.
  void script(const std::string& name, const std::string& body) {
    writeFile(scripts / name, body);
    ::setenv("ILVEX_SCRIPTS", scripts.c_str(), 1);
  }

  // Every event sent so far, as its JSON text.
  std::vector<std::string> events() {
    view->runPending();
    std::vector<std::string> out;
    const std::string head = "window.ilvexEvent && ilvexEvent(";
    for (const auto& js : view->evals()) {
      if (js.rfind(head, 0) == 0)
        out.push_back(js.substr(head.size(), js.size() - head.size() - 1));
    }
    return out;
  }

  // Waits for the running job and returns every event.
  std::vector<std::string> jobEvents() {
    app->waitJobs();
    return events();
  }

  fs::path tmp, home, scripts;
  std::shared_ptr<HeadlessView> view;
  std::shared_ptr<App> app;

 private:
  fs::path root_;
};

}  // namespace ilvex::testing
