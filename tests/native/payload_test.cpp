#include "payload.h"

#include "native_support.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;
using V = std::vector<std::string>;

using Payloads = NativeTest;

TEST_F(Payloads, FindsTheFolderByItsMarker) {
  EXPECT_EQ(payloadDir(), "");
  const auto pkg = home / "pkg";
  ::setenv("ILVEX_PAYLOAD", pkg.c_str(), 1);
  EXPECT_EQ(payloadDir(), "");  // no folder at all

  fs::create_directories(pkg / "Ornavel-fonts.zip");
  EXPECT_EQ(payloadDir(), "");  // a folder of that name is no package

  fs::remove(pkg / "Ornavel-fonts.zip");
  writeFile(home / "real.zip", "zip");
  fs::create_symlink(home / "real.zip", pkg / "Ornavel-fonts.zip");
  EXPECT_EQ(payloadDir(), pkg.string());  // a link to a regular file counts

  auto found = payload(*app);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value().folder, pkg.string());
  found.value().cleanup();
  EXPECT_TRUE(fs::exists(pkg / "Ornavel-fonts.zip"));
  EXPECT_FALSE(carriesPayload());
}

TEST(BundlePayload, BesideTheExecutablesFolder) {
  EXPECT_EQ(bundlePayloadOf("/Applications/Ilvex.app/Contents/MacOS/Ilvex"),
            "/Applications/Ilvex.app/Contents/Resources/payload");
  EXPECT_EQ(bundlePayloadOf("/opt/./ilvex/bin/ilvex-setup"), "/opt/ilvex/Resources/payload");
  EXPECT_EQ(bundlePayloadOf(""), "");
}

TEST_F(Payloads, NoPackage) {
  auto none = payload(*app);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "this program has no offline package");
}

TEST_F(Payloads, CopiesACarriedTreeFlatWithProgress) {
  const std::string big(5 * 1024 * 1024, 'b');  // two chunks
  const std::string small(1024 * 1024, 's');
  // Walk order puts "payload/a/..." before "payload/a.zip"; the later same-named file wins.
  std::vector<EmbeddedFile> tree = {
      {"payload/manifest.xml", "second"},   {"payload/a.zip", small},
      {"payload/a/Ornavel-fonts.zip", big}, {"payload/z/manifest.xml", "third"},
      {"payload/m/manifest.xml", "first"},
  };
  auto got = payloadFromTree(*app, tree);
  ASSERT_TRUE(got) << got.error().text;
  const fs::path dir = got.value().folder;
  EXPECT_EQ(dir.parent_path(), tmp);
  EXPECT_EQ(readText(dir / "Ornavel-fonts.zip").size(), big.size());
  EXPECT_EQ(readText(dir / "a.zip"), small);
  EXPECT_EQ(readText(dir / "manifest.xml"), "third");
  // 6 MiB + 16 bytes: 4 MiB is 66%, 5 MiB 83%, 6 MiB 99%, the rest 100%.
  EXPECT_EQ(events(),
            (V{R"({"p":0,"type":"prep"})", R"({"p":66,"type":"prep"})", R"({"p":83,"type":"prep"})",
               R"({"p":99,"type":"prep"})", R"({"p":100,"type":"prep"})"}));
  got.value().cleanup();
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Payloads, EmptyTreeSendsOnlyZero) {
  auto got = payloadFromTree(*app, {{"payload/a.zip", ""}, {"payload/b.xml", ""}});
  ASSERT_TRUE(got);
  EXPECT_EQ(events(), (V{R"({"p":0,"type":"prep"})"}));
  got.value().cleanup();
}

TEST_F(Payloads, AFailedCopyLeavesNothing) {
  // A path that ends in "/" has no base name: creating the file fails.
  auto got = payloadFromTree(*app, {{"payload/a.zip", "data"}, {"payload/broken/", "x"}});
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text.find("Is a directory"), std::string::npos) << got.error().text;
  EXPECT_TRUE(leftovers(tmp).empty());
}

}  // namespace
}  // namespace ilvex
