// The product's facts have one source (product.conf): the program gets them through CMake,
// the scripts, the page and the site's files through the staging step. Here they must agree,
// and agree with the file as it is now (a value given with -D excepted).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "components.h"
#include "payload.h"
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

TEST(ProductAgreement, TheBuildTakesProductConfAsItIsNow) {
  const std::map<std::string, std::string_view> built = {
      {"ILVEX_SITE", product::site},        {"ILVEX_MIRROR", product::mirror},
      {"ILVEX_REL", product::rel},          {"ILVEX_AGENT_LABEL", product::agentLabel},
      {"ILVEX_ADDIN_ID", product::addinId}, {"ILVEX_BUNDLE_ID", product::bundleId},
      {"ILVEX_VERSION", product::version},  {"ILVEX_BUILT", product::built}};
  const std::string overrides = "," + std::string(ILVEX_PRODUCT_OVERRIDES) + ",";
  std::ifstream conf(fs::path(ILVEX_SOURCE_DIR) / "tools/installers/product.conf");
  std::string line;
  std::set<std::string> seen;
  while (std::getline(conf, line)) {
    const std::size_t eq = line.find('=');
    if (line.rfind("ILVEX_", 0) != 0 || eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    seen.insert(name);
    if (overrides.find("," + name + ",") != std::string::npos) continue;
    auto it = built.find(name);
    if (it != built.end()) EXPECT_EQ(it->second, line.substr(eq + 1)) << name;
  }
  for (const auto& [name, value] : built)
    EXPECT_TRUE(seen.count(name)) << name << " is not in product.conf";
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

TEST(ProductAgreement, TheCompletionScriptRecordsARefusalWhereDetectionLooks) {
  const std::string script =
      readText(fs::path(ILVEX_SOURCE_DIR) / "tools/installers/scripts/word-fonts.js");
  EXPECT_NE(script.find("support + '/" + std::string(kWordRefusedRecord) + "'"), std::string::npos);
  EXPECT_NE(script.find("'/Library/Application Support/Ornavel'"), std::string::npos);
}

TEST(ProductAgreement, TheOfflineFolderIsMarkedByTheInstallersMainPackage) {
  // The row of the package table without a QPC version ("-") is the main package.
  const std::string table =
      readText(fs::path(ILVEX_SOURCE_DIR) / "tools/installers/scripts/packages.sh");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(table, m, std::regex("\n  \"\\S+ +- +(\\S+) +\\S+\"\n")));
  EXPECT_EQ(m[1].str(), kMainPackage);
}

TEST(ProductAgreement, CarriedVersionIsTheSitesVersion) {
  EXPECT_EQ(readText(fs::path(ILVEX_STAGE_DIR) / "embed/version.json"),
            readText(fs::path(ILVEX_STAGE_DIR) / "web/version.json"));
}

}  // namespace
}  // namespace ilvex
