#include "facts.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "native_support.h"
#include "platform.h"
#include "product_config.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;
using V = std::vector<std::string>;

// Case and the - or _ separator do not matter. The first tag of a supported language wins, so
// de-DE, fr, ru-RU gives ru, and with none supported the answer is en. Uzbek is Latin unless Cyrl
// is given. tg, kk and ky map to ru, while "rus" and "r" are not taken for ru.
TEST(Language, TagTable) {
  struct Case {
    V tags;
    std::string lang;
  } cases[] = {
      {{"uz-Cyrl-UZ"}, "uz"},
      {{"uz-UZ"}, "uz_latn"},
      {{"uz"}, "uz_latn"},
      {{"uz_Latn"}, "uz_latn"},
      {{"UZ_CYRL"}, "uz"},
      {{"tg-TJ"}, "ru"},
      {{"kk"}, "ru"},
      {{"ky-KG"}, "ru"},
      {{"ar-SA"}, "ar"},
      {{"EN-gb"}, "en"},
      {{"de-DE", "fr", "ru-RU"}, "ru"},
      {{"en-US", "ru-RU"}, "en"},
      {{"de-DE", "zh-Hans"}, "en"},
      {{}, "en"},
      {{"fil", "ar"}, "ar"},
      {{"rus", "r", "ru"}, "ru"},
  };
  // The tags are joined only to name a failing case.
  for (const auto& c : cases) {
    std::string all;
    for (const auto& t : c.tags) all += t + " ";
    EXPECT_EQ(uiLangOf(c.tags), c.lang) << all;
  }
}

// The input has the shape of a printed list: in parentheses, one entry per line, quoted or bare,
// with commas. Empty text gives no tags.
TEST(Language, TagsFromThePrintedList) {
  EXPECT_EQ(languageTags("(\n    \"de-DE\",\n    \"uz-Cyrl-UZ\",\n    ru\n)\n"),
            (V{"de-DE", "uz-Cyrl-UZ", "ru"}));
  EXPECT_EQ(languageTags(""), V{});
}

// Each refused address comes back as an error that names it, the empty string included.
TEST(Opener, TakesOnlyWebAddresses) {
  for (const char* a : {"/bin/sh", "file:///etc/passwd", "--help", "", "javascript:alert(1)"}) {
    auto err = openURL(a);
    ASSERT_TRUE(err) << a;
    EXPECT_EQ(err->text, std::string("not a web address: ") + a);
  }
}

class Facts_ : public NativeTest {};

#ifndef __APPLE__
TEST_F(Facts_, TheOpenerGetsOnlyTheStandardDescriptors) {
  // A descriptor this process left inheritable (as another thread's pipe may be for a moment)
  // must not reach the opener; its output goes nowhere.
  // High numbers, clear of what the stand-in's shell opens itself.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const int leaked[2] = {::dup2(pipeEnds[0], 40), ::dup2(pipeEnds[1], 41)};
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  ASSERT_EQ(leaked[1], 41);
  const fs::path report = home / "opener.txt";
  writeFile(home / "bin" / "xdg-open",
            "#!/bin/sh\n"
            "seen=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done\n"
            "  for fd in " +
                std::to_string(leaked[0]) + " " + std::to_string(leaked[1]) +
                "; do\n"
                "    [ -e /proc/$$/fd/$fd ] && echo \"open $fd\"; done)\n"
                "printf '%s\\naddress %s\\n' \"$seen\" \"$1\" > '" +
                report.string() +
                ".part'\n"
                "mv '" +
                report.string() + ".part' '" + report.string() + "'\n",
            fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", ((home / "bin").string() + ":" + path).c_str(), 1);
  const MaybeError err = openURL("https://example.org/install.html");
  ::setenv("PATH", path.c_str(), 1);
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_FALSE(err) << err->text;
  // The opener can finish after openURL returns, so the report is polled for up to 500 × 10 ms = 5
  // s.
  for (int i = 0; i < 500 && !fs::exists(report); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(readText(report),
            "/dev/null\n/dev/null\n/dev/null\naddress https://example.org/install.html\n");
}
#endif

// LANGUAGE is a colon list whose entries lose their encoding and @modifier; LC_ALL=C adds nothing,
// and LC_MESSAGES and LANG follow. uz_UZ comes first and maps to uz_latn; with all four unset the
// answer is en.
TEST_F(Facts_, LanguageListFromTheLocaleVariables) {
#ifdef __APPLE__
  GTEST_SKIP()
      << "macOS takes the language list from the user's settings, not the locale variables";
#endif
  ::setenv("LANGUAGE", "uz_UZ.UTF-8@cyrillic:de", 1);
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LC_MESSAGES", "ar_SA.UTF-8", 1);
  ::setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(preferredLanguagesText(),
            "(\n    \"uz_UZ\",\n    \"de\",\n    \"ar_SA\",\n    \"en_US\"\n)\n");
  EXPECT_EQ(uiLang(), "uz_latn");
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
  EXPECT_EQ(uiLang(), "en");
}

// ILVEX_LANG sets the language. Without a payload, offline is false; an ILVEX_PAYLOAD folder
// holding a package zip makes it true, and ILVEX_AUTORUN is copied into Autorun.
TEST_F(Facts_, RecordAndItsJson) {
  ::setenv("ILVEX_LANG", "xx", 1);
  Facts f = info();
  EXPECT_EQ(factsJson(f),
            R"({"version":")" + std::string(product::version) + R"(","built":")" +
                std::string(product::built) +
                R"(","lang":"xx","os":"mac","offline":false,"siteV":32,"autorun":""})");

  ::setenv("ILVEX_AUTORUN", "offline", 1);
  const auto pkg = home / "pkg";
  writeFile(pkg / "Ornavel-fonts.zip", "zip");
  ::setenv("ILVEX_PAYLOAD", pkg.c_str(), 1);
  f = info();
  EXPECT_TRUE(f.Offline);
  EXPECT_EQ(f.Autorun, "offline");
}

}  // namespace
}  // namespace ilvex
