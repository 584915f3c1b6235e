// The product's addresses have one source (product.conf): the program gets them through CMake,
// the scripts, the page and the site's files through the staging step. Here they must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "product_config.h"

namespace ilvex {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> stagedFiles() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(ILVEX_STAGE_DIR)) {
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') out.push_back(e.path());
  }
  return out;
}

// The value of a NAME='value' (or "value") assignment at the start of a line, or nothing.
std::optional<std::string> assignment(const std::string& text, const std::string& name) {
  std::smatch m;
  std::regex re("(^|\n)" + name + "=['\"]?([^'\"\n]*)['\"]?\n");
  if (!std::regex_search(text, m, re)) return std::nullopt;
  return m[2].str();
}

TEST(ProductAgreement, NoTokenLeftInAStagedFile) {
  auto files = stagedFiles();
  ASSERT_FALSE(files.empty()) << "nothing staged in " << ILVEX_STAGE_DIR;
  for (const auto& f : files) {
    EXPECT_EQ(readText(f).find("@ILVEX_"), std::string::npos) << f;
  }
}

TEST(ProductAgreement, InstallerBasesAreTheProgramsBases) {
  for (const char* copy : {"embed/mac.sh", "web/mac.sh"}) {
    const std::string text = readText(fs::path(ILVEX_STAGE_DIR) / copy);
    ASSERT_FALSE(text.empty()) << copy;
    EXPECT_EQ(assignment(text, "SITE"), std::string(product::site)) << copy;
    EXPECT_EQ(assignment(text, "MIRROR"), std::string(product::mirror)) << copy;
    EXPECT_EQ(assignment(text, "REL"), std::string(product::rel)) << copy;
  }
}

TEST(ProductAgreement, PageOpensThePrimarySite) {
  const std::string page = readText(fs::path(ILVEX_STAGE_DIR) / "page.html");
  const std::string site(product::site);
  EXPECT_NE(page.find("'" + site + "'"), std::string::npos);
  EXPECT_NE(page.find("/install.html"), std::string::npos);
}

TEST(ProductAgreement, EveryProductAddressStartsWithABase) {
  // Any address on the product's domain, in any staged file, lies below one of the bases.
  const std::string domain =
      std::string(product::site).substr(std::string(product::site).find("//") + 2);
  const std::regex address("https?://[A-Za-z0-9.-]*" +
                           std::regex_replace(domain, std::regex("\\."), "\\.") + "[^\\s'\"<>)]*");
  const std::string bases[] = {std::string(product::site), std::string(product::mirror),
                               std::string(product::rel)};
  int seen = 0;
  for (const auto& f : stagedFiles()) {
    const std::string text = readText(f);
    for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it) {
      const std::string a = it->str();
      ++seen;
      bool below = false;
      for (const auto& b : bases) below = below || a == b || a.rfind(b + "/", 0) == 0;
      EXPECT_TRUE(below) << a << " in " << f;
    }
  }
  EXPECT_GT(seen, 0);
}

TEST(ProductAgreement, CarriedVersionIsTheSitesVersion) {
  EXPECT_EQ(readText(fs::path(ILVEX_STAGE_DIR) / "embed/version.json"),
            readText(fs::path(ILVEX_STAGE_DIR) / "web/version.json"));
}

}  // namespace
}  // namespace ilvex
