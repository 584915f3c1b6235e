// What the window lets its page do: the page call as it arrives, who may call, and which
// navigations the web view follows.
#include "page_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "binding.h"

namespace ilvex {
namespace {

TEST(PagePolicy, ReadsOnlyWholeCalls) {
  const auto call =
      readPageCall(R"({"secret":"s1","id":7,"name":"ilvexOpen","args":"[\"https://x/\"]"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->secret, "s1");
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->name, "ilvexOpen");
  EXPECT_EQ(call->args, R"(["https://x/"])");

  for (const char* bad : {
           "",
           "null",
           "[]",
           "not json",
           R"({"id":1,"name":"n","args":"[]"})",                // no secret
           R"({"secret":"s","name":"n","args":"[]"})",          // no id
           R"({"secret":"s","id":-1,"name":"n","args":"[]"})",  // id below zero
           R"({"secret":"s","id":1,"args":"[]"})",              // no name
           R"({"secret":"s","id":1,"name":"n","args":[]})",     // arguments not as text
           R"({"secret":1,"id":1,"name":"n","args":"[]"})",
       }) {
    EXPECT_FALSE(readPageCall(bad)) << bad;
  }
}

TEST(PagePolicy, AnUnpairedSurrogateIsAnsweredWithTheReadersError) {
  // What the bridge posts for ilvexOpen("\ud800"): the call itself reads, its arguments do not.
  const auto call =
      readPageCall(R"({"secret":"s","id":1,"name":"ilvexOpen","args":"[\"\\ud800\"]"})");
  ASSERT_TRUE(call);
  const auto args = decodeArgs<std::string>(call->args);
  ASSERT_FALSE(args);
  EXPECT_NE(args.error().text.find("surrogate"), std::string::npos) << args.error().text;
  // A whole pair is one character.
  const auto pair = decodeArgs<std::string>(R"(["\ud83d\udcd6"])");
  ASSERT_TRUE(pair);
  EXPECT_EQ(std::get<0>(pair.value()), "\xF0\x9F\x93\x96");
}

TEST(PagePolicy, OnlyTheMainFrameOfTheOwnPageWithTheSecretMayCall) {
  const PageCall call{"secret", 1, "ilvexInstall", "[]"};
  struct Case {
    std::string secret;
    bool mainFrame;
    std::string address;
    bool allowed;
  };
  for (const Case& c : {
           Case{"secret", true, "about:blank", true},
           Case{"secret", true, "about:blank#log", true},
           Case{"other", true, "about:blank", false},
           Case{"", true, "about:blank", false},
           Case{"secret", false, "about:blank", false},
           Case{"secret", true, "https://example.org/", false},
           Case{"secret", true, "about:blankx", false},
           Case{"secret", true, "", false},
       }) {
    EXPECT_EQ(callAllowed(call, c.secret, {c.mainFrame, c.address}), c.allowed)
        << c.secret << " " << c.mainFrame << " " << c.address;
  }
  // A window without a secret takes no call, not even one that carries none.
  EXPECT_FALSE(callAllowed(PageCall{"", 1, "ilvexInstall", "[]"}, "", {true, "about:blank"}));
}

TEST(PagePolicy, TheWindowFollowsOnlyItsOwnLoads) {
  using D = NavigationDecision;
  NavigationPolicy policy;
  // Nothing started: even a blank page is refused.
  EXPECT_EQ(policy.decide({true, false, "about:blank"}), D::kRefuse);
  policy.ownLoadStarted();
  EXPECT_EQ(policy.decide({false, false, "about:blank"}), D::kRefuse);  // a frame
  EXPECT_EQ(policy.decide({true, false, "https://example.org/"}), D::kRefuse);
  EXPECT_EQ(policy.decide({true, false, "about:blank"}), D::kAllow);
  // Each load is followed once; what comes after it is refused.
  for (const char* a : {"about:blank", "file:///Users/me/Desktop/page.html", "data:text/html,x",
                        "about:blank#top", "javascript:1"}) {
    EXPECT_EQ(policy.decide({true, false, a}), D::kRefuse) << a;
  }
  // A reload is the program's page again, whatever it names; in a frame it is refused.
  EXPECT_EQ(policy.decide({true, true, "about:blank"}), D::kLoadOwnPage);
  EXPECT_EQ(policy.decide({true, true, "https://example.org/"}), D::kLoadOwnPage);
  EXPECT_EQ(policy.decide({false, true, "about:blank"}), D::kRefuse);
}

TEST(PagePolicy, SecretsAreLongAndNew) {
  const std::string a = newSecret(), b = newSecret();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace ilvex
