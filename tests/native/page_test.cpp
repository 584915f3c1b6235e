// The page text with the icon put in, and the carried files.
#include "page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "embed.h"

namespace ilvex {
namespace {

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Page, Base64) {
  // RFC 4648's test vectors, and bytes above 0x7f.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
      {std::string("\x00", 1), "AA=="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
}

TEST(Page, OnlyTheFirstPlaceholderIsReplaced) {
  EXPECT_EQ(pageWithIcon(R"(<img src="{{ICON}}"><p>{{ICON}}</p>)", "foo"),
            R"(<img src="data:image/png;base64,Zm9v"><p>{{ICON}}</p>)");
  EXPECT_EQ(pageWithIcon("<p>no icon</p>", "foo"), "<p>no icon</p>");
  // An unreadable icon still gives an address, without image bytes.
  EXPECT_EQ(pageWithIcon("{{ICON}}", ""), "data:image/png;base64,");
}

TEST(Page, CarriedPageGetsTheCarriedIcon) {
  const std::string html = page();
  const auto icon = embedded("embed/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(count(html, "{{ICON}}"), 0u);
  EXPECT_EQ(count(html, "data:image/png;base64,"), 1u);
  EXPECT_NE(html.find("data:image/png;base64," + base64(*icon) + "\""), std::string::npos);
}

TEST(Embed, CarriesTheStagedFiles) {
  for (const char* name : {"mac.sh", "mac-uninstall.sh", "version.json", "icon.png", "README.md"}) {
    const auto data = embedded(std::string("embed/") + name);
    ASSERT_TRUE(data) << name;
    EXPECT_EQ(*data, fileText(std::string(ILVEX_STAGE_DIR) + "/embed/" + name)) << name;
  }
  const auto icon = embedded("embed/icon.png");
  EXPECT_EQ(icon->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(embedded("embed/nothing"));
  EXPECT_FALSE(embedded("embed"));

  const auto tree = embeddedTree("embed/");
  std::vector<std::string> paths;
  for (const auto& f : tree) paths.emplace_back(f.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"embed/README.md", "embed/icon.png", "embed/mac-uninstall.sh",
                                      "embed/mac.sh", "embed/version.json"}));
}

}  // namespace
}  // namespace ilvex
