// Site access against the local test site (tests/site) on 127.0.0.1, started for these tests.
#include "site.h"

#include <unistd.h>

#include <chrono>
#include <regex>

#include "components.h"
#include "embed.h"
#include "native_support.h"
#include "runner.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;
using V = std::vector<std::string>;

std::map<std::string, std::string> siteEnv() {
  std::map<std::string, std::string> env;
  std::ifstream in(std::string(ILVEX_NATIVE_SITE) + "/env");
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos && line.rfind("export", 0) != 0)
      env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return env;
}

class Site : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    env = siteEnv();
    ASSERT_FALSE(env["SITE_PORT"].empty()) << "no test site at " << ILVEX_NATIVE_SITE;
    ::setenv("SSL_CERT_FILE", env["SITE_CA"].c_str(), 1);
    h2 = "https://localhost:" + env["SITE_PORT"];
    h1 = "https://localhost:" + env["SITE_H1_PORT"];
    // This test's own part of the document root, as two bases.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id too: the site's access log outlives a run.
    own = std::string(info->name()) + "-" + std::to_string(::getpid());
    www = fs::path(env["SITE_WWW"]) / "primary" / own;
    fs::remove_all(www);
    bases = {h2 + "/" + own + "/p", h2 + "/" + own + "/m"};
  }
  void TearDown() override {
    fs::remove_all(www);
    NativeTest::TearDown();
  }
  void serve(const std::string& path, const std::string& body) {
    writeFile(www / path, body,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                  fs::perms::group_read);
  }
  // The signature the build's own key makes of bytes (openssl, as the build signs).
  std::string signature(const std::string& bytes) {
    const fs::path in = www / "to-sign", out = www / "to-sign.sig";
    writeFile(in, bytes);
    const std::string command = "openssl dgst -sha256 -sign '" +
                                std::string(ILVEX_SIGNING_KEY_FILE) + "' -out '" + out.string() +
                                "' '" + in.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string sig = readText(out);
    fs::remove(in);
    fs::remove(out);
    return sig;
  }
  // A script and its signature beside it, as the build publishes them.
  void serveSigned(const std::string& path, const std::string& body) {
    serve(path, body);
    serve(path + ".sig", signature(body));
  }
  static std::string text(const Result<std::string>& r) { return r ? "ok" : r.error().text; }
  // The paths this test asked the site for, in order, with "<t>" for a time parameter.
  V requests() {
    V out;
    std::ifstream log(env["SITE_STATE"] + "/logs/access.log");
    const std::regex line(".*\"GET (/" + own + "/[^ ]*) HTTP.*");
    const std::regex time("t=[0-9]+$");
    std::string l;
    std::smatch m;
    while (std::getline(log, l)) {
      if (std::regex_match(l, m, line))
        out.push_back(std::regex_replace(m[1].str(), time, "t=<t>"));
    }
    return out;
  }

  std::map<std::string, std::string> env;
  std::string h1, h2, own;
  fs::path www;
  SiteBases bases;
};

constexpr auto kLimit = std::chrono::seconds(10);

TEST_F(Site, BodyIsCutAt4MiBWithoutError) {
  auto r = get(h2 + "/t/big", kLimit);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r.value().size(), 4194304u);
  EXPECT_EQ(r.value().substr(0, 12), "0000000000 x");
}

TEST_F(Site, StatusOtherThan200) {
  EXPECT_EQ(text(get(h2 + "/missing.json", kLimit)), h2 + "/missing.json: 404 Not Found");
  EXPECT_EQ(text(get(h1 + "/missing.json", kLimit)), h1 + "/missing.json: 404 Not Found");
  EXPECT_EQ(text(get(h2 + "/t/status/503", kLimit)), h2 + "/t/status/503: 503 Service Unavailable");
  // Over HTTP/1.1 the reason is the server's own phrase.
  EXPECT_EQ(text(get(h1 + "/t/status/403", kLimit)), h1 + "/t/status/403: 403 Forbidden");
}

TEST_F(Site, RedirectsAndTrust) {
  serve("p/version.json", "{\"v\": 40}");
  const std::string base = h2 + "/" + own + "/p/version.json";
  EXPECT_EQ(text(get(h2 + "/t/hops/10/" + own + "/p/version.json", kLimit)), "ok");
  EXPECT_NE(text(get(h2 + "/t/hops/11/" + own + "/p/version.json", kLimit)), "ok");
  EXPECT_NE(text(get(h2 + "/t/to-http/" + own + "/p/version.json", kLimit)), "ok");
  EXPECT_NE(
      text(get("https://localhost:" + env["SITE_UNTRUSTED_PORT"] + "/" + own + "/p/version.json",
               kLimit)),
      "ok");
  EXPECT_NE(text(get("http://localhost:" + env["SITE_HTTP_PORT"] + "/" + own + "/p/version.json",
                     kLimit)),
            "ok");
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_NE(text(get(base, kLimit)), "ok");  // the throwaway CA is not in the system's store
}

TEST_F(Site, TimeLimitCoversTheBody) {
  auto t0 = std::chrono::steady_clock::now();
  auto r = get(h2 + "/t/slow", std::chrono::seconds(2));
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(r);
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST_F(Site, VersionFiles) {
  struct Case {
    std::string body;
    std::int64_t v;
  } cases[] = {{R"({"v": "33"})", 33},
               {R"({"v": 33})", 33},
               {R"({"v": "3.5"})", 0},
               {R"({"v": null})", 0},
               {R"({"v": true})", 0},
               {R"({"x": 1})", 0},
               {"", 0},
               {"<html>", 0},
               {"[33]", 0},
               {R"("33")", 0},
               {R"({"v": "-2"})", -2},
               {R"({"v": "\"7\""})", 0},
               {R"({"v": 33.0})", 0},
               {R"({"v": 99999999999999999999})", 0}};
  for (const auto& c : cases) EXPECT_EQ(parseSiteV(c.body), c.v) << c.body;
  EXPECT_EQ(embeddedSiteV(), 32);

  const std::string v = h2 + "/t/versions/";
  EXPECT_EQ(siteVersion({v + "zero", v + "num33"}), 33);
  EXPECT_EQ(siteVersion({v + "missing", v + "str33"}), 33);
  EXPECT_EQ(siteVersion({v + "num34", v + "num33"}), 34);
  EXPECT_EQ(siteVersion({v + "notjson", "https://127.0.0.1:1"}), 0);
}

TEST_F(Site, VersionCheckAsksInOrderUntilANumber) {
  serve("p/version.json", R"({"v": 40})");
  serve("m/version.json", R"({"v": 41})");
  const auto before = std::time(nullptr);
  EXPECT_EQ(siteVersion(bases), 40);
  serve("p/version.json", R"({"v": "0"})");
  EXPECT_EQ(siteVersion(bases), 41);
  const auto after = std::time(nullptr);
  const std::string p = "/" + own + "/p/version.json?t=<t>",
                    m = "/" + own + "/m/version.json?t=<t>";
  EXPECT_EQ(requests(), (V{p, p, m}));
  // The time parameter is the time of the check, in seconds.
  std::ifstream log(env["SITE_STATE"] + "/logs/access.log");
  std::string l, last;
  while (std::getline(log, l)) {
    if (l.find("/" + own + "/m/version.json?t=") != std::string::npos) last = l;
  }
  std::smatch t;
  ASSERT_TRUE(std::regex_search(last, t, std::regex("t=([0-9]+) ")));
  EXPECT_GE(std::stoll(t[1].str()), before);
  EXPECT_LE(std::stoll(t[1].str()), after);
}

TEST_F(Site, CheckSiteSendsOneEvent) {
  const std::string v = h2 + "/t/versions/";
  checkSite(app, {v + "zero", v + "num33"});
  V got;
  for (int i = 0; i < 100 && got.empty(); ++i) {
    view->runPendingFor(std::chrono::milliseconds(100));
    got = events();
  }
  EXPECT_EQ(got, (V{R"({"type":"site","v":33})"}));
}

// A script as the site serves it: its body in functions, called at its end when run (and not
// when sourced), as the build's installer does.
std::string siteScript(const std::string& body, const std::string& marker = "# ILVEX_UI\n") {
  return marker + "main() {\n" + body + "\n}\n\n" +
         "if [ \"${BASH_SOURCE[0]:-$0}\" = \"$0\" ]; then main \"$@\"; fi\n";
}

TEST_F(Site, InstallerFromTheFirstSiteThatGivesOne) {
  serveSigned("p/mac.sh", siteScript("echo 'no marker here'", ""));
  serveSigned("m/mac.sh", siteScript("echo from the mirror; echo @@done"));
  auto err = runScript(*app, "mac.sh", true, {}, ScriptKind::Installer, bases);
  EXPECT_FALSE(err) << err->text;
  EXPECT_EQ(events(), (V{R"({"text":"from the mirror","type":"log"})", R"({"type":"done"})"}));

  serveSigned("p/mac.sh", siteScript("echo from the primary; echo @@done"));
  view = std::make_shared<HeadlessView>();
  app->w = view;
  EXPECT_FALSE(runScript(*app, "mac.sh", true, {}, ScriptKind::Installer, bases));
  EXPECT_EQ(events().front(), R"({"text":"from the primary","type":"log"})");
  const std::string p = "/" + own + "/p/mac.sh";
  EXPECT_EQ(requests(), (V{p, p + ".sig", "/" + own + "/m/mac.sh", "/" + own + "/m/mac.sh.sig", p,
                           p + ".sig"}));
}

TEST_F(Site, AScriptIsTakenOnlyWithASignatureThatVerifies) {
  // Each way a primary's copy can fail its signature, for both scripts: the mirror's is taken
  // instead, after one log line that says why.
  const std::string whole = siteScript("echo from the primary; echo @@done");
  const std::string changed = siteScript("echo changed after signing; echo @@done");
  const std::string big = siteScript("echo from the primary; echo @@done") +
                          std::string(5 << 20, '#') + "\necho the end\n";
  const std::string p = bases.primary;
  const struct {
    const char* what;
    std::string body, signedBody;  // signedBody empty: no signature at all
    std::string log;
  } cases[] = {
      {"changed after signing", changed, whole,
       "(the signature of NAME at " + p + " does not verify)"},
      {"cut short", whole.substr(0, whole.size() - 20), whole,
       "(the signature of NAME at " + p + " does not verify)"},
      {"cut at 4 MiB", big, big, "(the signature of NAME at " + p + " does not verify)"},
      {"without a signature", whole, "", "(no signature of NAME at " + p + ")"},
  };
  for (const char* name : {"mac.sh", "mac-uninstall.sh"}) {
    const std::string fromMirror = siteScript("echo from the mirror; echo @@done");
    serveSigned(std::string("m/") + name, fromMirror);
    const auto kind =
        std::string(name) == "mac.sh" ? ScriptKind::Installer : ScriptKind::Uninstaller;
    for (const auto& c : cases) {
      serve(std::string("p/") + name, c.body);
      fs::remove(www / "p" / (std::string(name) + ".sig"));
      if (!c.signedBody.empty()) serve(std::string("p/") + name + ".sig", signature(c.signedBody));
      view = std::make_shared<HeadlessView>();
      app->w = view;
      auto text = ilvex::script(*app, name, true, kind, bases);
      ASSERT_TRUE(text) << name << " " << c.what;
      EXPECT_EQ(text.value(), fromMirror) << name << " " << c.what;
      std::string log = c.log;
      log.replace(log.find("NAME"), 4, name);
      EXPECT_EQ(events(), (V{R"({"text":")" + log + R"(","type":"log"})"}))
          << name << " " << c.what;
    }
  }
}

TEST_F(Site, SignaturesRefusedAtBothSitesLeaveTheCarriedCopy) {
  serve("p/mac.sh", siteScript("echo @@done"));
  serve("p/mac.sh.sig", signature("something else"));
  serve("m/mac.sh", siteScript("echo @@done"));
  serve("m/mac.sh.sig", std::string(4096, '0'));  // no signature is that long
  auto text = ilvex::script(*app, "mac.sh", true, ScriptKind::Installer, bases);
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(), std::string(*embedded("embed/mac.sh")));
  EXPECT_EQ(events(),
            (V{R"x({"text":"(the signature of mac.sh at )x" + bases.primary +
                   R"x( does not verify)","type":"log"})x",
               R"x({"text":"(the signature of mac.sh at )x" + bases.mirror +
                   R"x( does not verify)","type":"log"})x",
               R"x({"text":"(using the copy of mac.sh inside this program)","type":"log"})x"}));
}

TEST_F(Site, UnusableSitesFallBackOnTheCarriedCopy) {
  serveSigned("p/mac.sh", siteScript("echo @@done"));
  const std::string untrusted =
      "https://localhost:" + env["SITE_UNTRUSTED_PORT"] + "/" + own + "/p";
  const std::string toHttp = h2 + "/t/to-http/" + own + "/p";
  auto text = ilvex::script(*app, "mac.sh", true, ScriptKind::Installer, {untrusted, toHttp});
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(), std::string(*embedded("embed/mac.sh")));
  EXPECT_EQ(events(),
            (V{R"x({"text":"(using the copy of mac.sh inside this program)","type":"log"})x"}));
}

TEST_F(Site, OfflineAndOtherModesAskNoSite) {
  auto text = ilvex::script(*app, "mac-uninstall.sh", false, ScriptKind::Uninstaller, bases);
  ASSERT_TRUE(text);
  EXPECT_EQ(text.value(), std::string(*embedded("embed/mac-uninstall.sh")));
  EXPECT_TRUE(events().empty());
}

TEST_F(Site, UninstallAsksTheSitesFirst) {
  // No marker and no "@@done" needed.
  serveSigned("m/mac-uninstall.sh", siteScript("echo site uninstaller", ""));
  ASSERT_FALSE(uninstall(app, bases));
  EXPECT_EQ(jobEvents(),
            (V{R"({"text":"site uninstaller","type":"log"})", R"({"ok":true,"type":"end"})"}));
  EXPECT_EQ(requests(), (V{"/" + own + "/p/mac-uninstall.sh", "/" + own + "/m/mac-uninstall.sh",
                           "/" + own + "/m/mac-uninstall.sh.sig"}));
}

}  // namespace
}  // namespace ilvex
