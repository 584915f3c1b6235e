#include "facts.h"

#include "native_support.h"
#include "platform.h"
#include "product_config.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;
using V = std::vector<std::string>;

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
  for (const auto& c : cases) {
    std::string all;
    for (const auto& t : c.tags) all += t + " ";
    EXPECT_EQ(uiLangOf(c.tags), c.lang) << all;
  }
}

TEST(Language, TagsFromThePrintedList) {
  EXPECT_EQ(languageTags("(\n    \"de-DE\",\n    \"uz-Cyrl-UZ\",\n    ru\n)\n"),
            (V{"de-DE", "uz-Cyrl-UZ", "ru"}));
  EXPECT_EQ(languageTags(""), V{});
}

TEST(Opener, TakesOnlyWebAddresses) {
  for (const char* a : {"/bin/sh", "file:///etc/passwd", "--help", "", "javascript:alert(1)"}) {
    auto err = openURL(a);
    ASSERT_TRUE(err) << a;
    EXPECT_EQ(err->text, std::string("not a web address: ") + a);
  }
}

class Facts_ : public NativeTest {};

TEST_F(Facts_, LanguageListFromTheLocaleVariables) {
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

TEST_F(Facts_, RecordAndItsJson) {
  ::setenv("ILVEX_LANG", "xx", 1);
  Facts f = info();
  EXPECT_EQ(factsJson(f), R"({"version":")" + std::string(product::version) + R"(","built":")" +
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
