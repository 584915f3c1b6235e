// The macOS platform calls: only built on a Mac (the macOS CI job runs them).
#ifdef __APPLE__

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform.h"

namespace ilvex {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(PlatformMac, TempRootFromTmpdir) {
  struct Case {
    const char* tmpdir;
    std::string want;
  } cases[] = {
      {"/var/folders/ab/T/", "/var/folders/ab/T"},  // macOS's own form ends in "/"
      {"/private/tmp", "/private/tmp"},
      {"/", "/"},
      {"", "/tmp"},
      {nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(tempRoot(), c.want) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(PlatformMac, ExecutablePathIsThisProgramResolved) {
  std::string path = executablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(path.c_str(), resolved), nullptr);
  EXPECT_EQ(path, resolved);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));
}

// Exactly what defaults prints on standard output: its error output stays out of the text.
TEST(PlatformMac, LanguagesAreDefaultsStandardOutput) {
  std::string want;
  FILE* p = ::popen("/usr/bin/defaults read -g AppleLanguages 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) want.append(buf, n);
  ::pclose(p);
  EXPECT_EQ(preferredLanguagesText(), want);
}

// Nothing but a web address reaches /usr/bin/open: a path or file address would start a
// program, a leading "-" would be one of the opener's options.
TEST(PlatformMac, OpenerRefusesWhatIsNoWebAddress) {
  for (const char* address :
       {"/System/Applications/Calculator.app", "file:///System/Applications/Calculator.app", "-a",
        "", "https://", "ftp://example.org/", "javascript:alert(1)"}) {
    MaybeError err = openURL(address);
    ASSERT_TRUE(err.has_value()) << address;
    EXPECT_EQ(err->text, std::string("not a web address: ") + address);
  }
}

// What `pmset -g assertions` prints: the power assertions of every process, by name.
std::string powerAssertions() {
  std::string out;
  FILE* p = ::popen("/usr/bin/pmset -g assertions", "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(PlatformMac, AJobsActivityPreventsIdleSleepWhileItIsHeld) {
  const std::string reason = "Ilvex test activity " + std::to_string(::getpid());
  {
    std::shared_ptr<void> held = keepAwake(reason);
    ASSERT_NE(held, nullptr);
    const std::string now = powerAssertions();
    EXPECT_NE(now.find("PreventUserIdleSystemSleep named: \"" + reason + "\""), std::string::npos)
        << now;
  }
  EXPECT_EQ(powerAssertions().find(reason), std::string::npos);
}

}  // namespace
}  // namespace ilvex

#endif  // __APPLE__
