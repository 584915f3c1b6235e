#include "components.h"

#include <sys/stat.h>

#include "installed_list.h"
#include "json_writer.h"
#include "native_support.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;
using V = std::vector<std::string>;

class Components : public NativeTest {
 protected:
  fs::path support() { return home / "Library/Application Support/Ornavel"; }
  // An installer that prints what the job gave it.
  void echoInstaller() {
    script("mac.sh",
           "echo \"ui=$ILVEX_UI only=$ILVEX_ONLY src=${ILVEX_SRC-unset}\"\necho @@done\n");
  }
};

TEST_F(Components, FontDetection) {
  EXPECT_EQ(detectJson({detectFonts()}), R"([{"id":"fonts","found":true,"installed":false}])");

  const std::string n255(255, 'n');
  for (const std::string& f : {"A.ttf", "B.otf", "C.ttf", "D.ttf", "..A.ttf", n255.c_str()})
    writeFile(home / "Library/Fonts" / f, "x");
  writeFile(home / "Library/Fonts/sub/E.ttf", "x");
  writeFile(home / "elsewhere.ttf", "x");
  struct Case {
    std::string list;
    int count;
  } cases[] = {
      {"A.ttf\n  B.otf \r\nC.ttf\r\n\nD.ttf\nnope1.ttf\nnope2.ttf\nnope3\nnope4\nnope5\nnope6\n",
       4},
      {"\n   \n\t\n\r\n", 0},
      // Lines that cannot be a file name in the font folder are skipped; the rest still count.
      {"sub/E.ttf\n./A.ttf\n../Fonts/A.ttf\n/A.ttf\n" + (home / "elsewhere.ttf").string() +
           "\n.\n..\n\r\n..A.ttf\n",
       1},
      {std::string("A.ttf\0x\nB.otf\n", 14), 1},
      {n255 + "\n" + n255 + "n\n" + std::string(5000, 'm') + "\nA.ttf", 2},
      // A line beyond 64 KiB ends the reading; what was counted before it stands.
      {"A.ttf\n" + std::string(70000, 'x') + "\nB.otf\n", 1},
  };
  for (const auto& c : cases) {
    writeFile(support() / "fonts.txt", c.list);
    Status s = detectFonts();
    EXPECT_EQ(s.Count, c.count) << c.list.substr(0, 200);
    EXPECT_EQ(s.Installed, c.count > 0);
    EXPECT_TRUE(s.Found);
  }
  EXPECT_EQ(detectJson({detectFonts()}),
            R"([{"id":"fonts","found":true,"installed":true,"count":1}])");
}

TEST_F(Components, FontDetectionReadsOnlyABoundedRegularFile) {
  const auto list = support() / "fonts.txt";
  writeFile(home / "Library/Fonts/A.ttf", "x");

  // A huge list (sparse: no disk used) is read only up to its limit: a long line first...
  writeFile(list, "A.ttf\n");
  fs::resize_file(list, std::uintmax_t{8} << 30);
  EXPECT_EQ(detectFonts().Count, 1);
  // ...then a long list of lines that are no names, and one of names: what lies beyond the
  // limits is not read.
  for (const auto& [line, limit] : {std::pair<std::string, std::size_t>{"x/\n", kListMaxBytes - 6},
                                    {"n.ttf\n", (kListMaxNames - 1) * 6}}) {
    std::string lines;
    while (lines.size() + line.size() <= limit) lines += line;
    writeFile(list, lines + "A.ttf\n");
    EXPECT_EQ(detectFonts().Count, 1) << line;
    writeFile(list, lines + line + "A.ttf\n");
    EXPECT_EQ(detectFonts().Count, 0) << line;
  }

  // Something other than a regular file gives no names: a named pipe without a writer (whose
  // opening would wait), a folder, a device.
  fs::remove(list);
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  EXPECT_EQ(detectJson({detectFonts()}), R"([{"id":"fonts","found":true,"installed":false}])");
  fs::remove(list);
  fs::create_directories(list);
  EXPECT_EQ(detectFonts().Count, 0);
  fs::remove(list);
  fs::create_symlink("/dev/zero", list);
  EXPECT_EQ(detectFonts().Count, 0);
  // A link to a regular list is read like the list.
  fs::remove(list);
  writeFile(home / "list.txt", "A.ttf\n");
  fs::create_symlink(home / "list.txt", list);
  EXPECT_EQ(detectFonts().Count, 1);
}

TEST_F(Components, WordDetection) {
  const auto manifest =
      home / "Library/Containers/com.microsoft.Word/Data/Documents/wef/Ornavel.xml";
  // Only the home's copy of Word is seen where the machine has none in /Applications (a Mac
  // that builds this program may well have one).
  if (fs::exists("/Applications/Microsoft Word.app"))
    GTEST_SKIP() << "Word is installed in /Applications on this machine";
  EXPECT_EQ(detectJson({detectWord()}), R"([{"id":"word","found":false,"installed":false}])");
  writeFile(manifest, "<OfficeApp/>");
  EXPECT_EQ(detectJson({detectWord()}), R"([{"id":"word","found":false,"installed":true}])");
  fs::create_directories(home / "Applications/Microsoft Word.app");
  EXPECT_EQ(detectJson({detectWord()}), R"([{"id":"word","found":true,"installed":true}])");
  // The completion script's record of a run that Word's container refused (the login agent's).
  writeFile(home / "Library/Application Support/Ornavel" / kWordRefusedRecord,
            "the font list could not be read, left alone\n");
  EXPECT_EQ(detectJson({detectWord()}),
            R"([{"id":"word","found":true,"installed":true,"refused":true}])");
  EXPECT_EQ(detect().size(), 2u);
}

TEST_F(Components, InstallGivesTheChosenIdsInTableOrder) {
  echoInstaller();
  ASSERT_FALSE(install(app, "online", {"word", "fonts", "word", "other"}));
  EXPECT_EQ(jobEvents(), (V{R"({"text":"ui=1 only=fonts,word src=unset","type":"log"})",
                            R"({"type":"done"})", R"({"ok":true,"type":"end"})"}));
}

TEST_F(Components, InstallWithoutKnownIdsRunsNothing) {
  script("mac.sh", "echo should not run\n");
  ASSERT_FALSE(install(app, "offline", {"nothing"}));
  EXPECT_EQ(jobEvents(), (V{R"({"ok":true,"type":"end"})"}));
}

TEST_F(Components, OtherModeRunsWithoutPackage) {
  echoInstaller();
  ASSERT_FALSE(install(app, "carried", {"fonts"}));
  EXPECT_EQ(jobEvents().front(), R"({"text":"ui=1 only=fonts src=unset","type":"log"})");
}

TEST_F(Components, OfflineWithoutPackage) {
  echoInstaller();
  ASSERT_FALSE(install(app, "offline", {"fonts"}));
  EXPECT_EQ(jobEvents(),
            (V{R"({"error":"this program has no offline package","ok":false,"type":"end"})"}));
}

TEST_F(Components, OfflineWithAFoundFolderKeepsIt) {
  const auto pkg = home / "pkg";
  writeFile(pkg / "Ornavel-fonts.zip", "zip");
  ::setenv("ILVEX_PAYLOAD", pkg.c_str(), 1);
  script("mac.sh", "echo \"src=$ILVEX_SRC\"; exit 4\n");
  ASSERT_FALSE(install(app, "offline", {"fonts"}));
  EXPECT_EQ(jobEvents(), (V{R"({"text":"src=)" + pkg.string() + R"(","type":"log"})",
                            R"({"error":"exit status 4","ok":false,"type":"end"})"}));
  EXPECT_TRUE(fs::exists(pkg / "Ornavel-fonts.zip"));
}

TEST_F(Components, ACopiedPackageGoesEvenWhenTheScriptFails) {
  script("mac.sh", "ls \"$ILVEX_SRC\"; exit 4\n");
  const std::string zip = "zip bytes";
  auto copied = [&](App& a) { return payloadFromTree(a, {{"payload/Ornavel-fonts.zip", zip}}); };
  auto err = installJob(*app, components(), "offline", {"fonts"}, siteBases(), copied);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "exit status 4");
  EXPECT_TRUE(leftovers(tmp).empty());
  EXPECT_EQ(events(), (V{R"({"p":0,"type":"prep"})", R"({"p":100,"type":"prep"})",
                         R"({"text":"Ornavel-fonts.zip","type":"log"})"}));
}

TEST_F(Components, SecondJobIsBusy) {
  script("mac.sh", "sleep 0.5; echo @@done\n");
  ASSERT_FALSE(install(app, "online", {"fonts"}));
  auto again = uninstall(app);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "busy");
  auto ev = jobEvents();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), R"({"ok":true,"type":"end"})"), 1);
}

TEST_F(Components, NativeSlotsAreHonoured) {
  echoInstaller();
  script("mac-uninstall.sh", "echo uninstalled\n");
  V calls;
  std::vector<Component> table = {
      {"fonts", detectFonts, nullptr, nullptr},
      {"word", detectWord,
       [&](App&) -> MaybeError {
         calls.push_back("install word");
         return Error("no Word");
       },
       [&](App&) -> MaybeError {
         calls.push_back("uninstall word");
         return Error("locked");
       }},
      {"late", detectWord,
       [&](App&) -> MaybeError {
         calls.push_back("install late");
         return std::nullopt;
       },
       nullptr},
  };
  auto err = installJob(*app, table, "online", {"word", "fonts", "late"}, siteBases());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "word: no Word");
  ASSERT_TRUE(err->cause);
  EXPECT_EQ(err->cause->text, "no Word");
  EXPECT_EQ(events().front(), R"({"text":"ui=1 only=fonts src=unset","type":"log"})");

  err = uninstallJob(*app, table, siteBases());
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "word: locked");
  EXPECT_EQ(calls, (V{"install word", "uninstall word"}));
}

}  // namespace
}  // namespace ilvex
