// The scripts' signatures: known answers made by the openssl command, and the scripts the build
// published checked with the key the program carries.
#include "script_signature.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "native_support.h"

namespace ilvex {
namespace {

namespace fs = std::filesystem;

// A key pair made by the openssl command in a folder of its own, and what it signs.
class Signed : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (ilvex::testing::systemTemp() / "signature-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    key = makeKey("key");
  }
  void TearDown() override { fs::remove_all(dir); }

  // A new P-256 key; returns its public point (the last 65 bytes of its DER public key).
  std::string makeKey(const std::string& name) {
    const fs::path pem = dir / (name + ".pem"), der = dir / (name + ".der");
    run("openssl ecparam -name prime256v1 -genkey -noout -out '" + pem.string() + "'");
    run("openssl ec -in '" + pem.string() + "' -pubout -outform DER -out '" + der.string() + "'");
    std::string spki = ilvex::testing::readText(der);
    EXPECT_EQ(spki.size(), 91u);
    return spki.substr(spki.size() - 65);
  }
  // The DER signature `openssl dgst -sha256 -sign` makes of bytes with the named key.
  std::string sign(const std::string& bytes, const std::string& name = "key") {
    const fs::path in = dir / "in", out = dir / "in.sig";
    ilvex::testing::writeFile(in, bytes);
    run("openssl dgst -sha256 -sign '" + (dir / (name + ".pem")).string() + "' -out '" +
        out.string() + "' '" + in.string() + "'");
    return ilvex::testing::readText(out);
  }
  static void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
  }
  bool verifies(const std::string& text, const std::string& signature) {
    return !verifyScriptSignature(key, text, signature);
  }

  fs::path dir;
  std::string key;
};

const std::string kScript =
    "#!/bin/bash\n# ILVEX_UI\nmain() { echo @@done; }\n"
    "if [ \"${BASH_SOURCE[0]:-$0}\" = \"$0\" ]; then main \"$@\"; fi\n";

TEST_F(Signed, ASignatureByTheOpensslCommandVerifies) {
  const std::string sig = sign(kScript);
  EXPECT_TRUE(verifies(kScript, sig));
  // The text may be large and hold any bytes.
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
  EXPECT_TRUE(verifies(big, sign(big)));
}

TEST_F(Signed, EverythingElseIsRefused) {
  const std::string sig = sign(kScript);
  std::string flippedText = kScript;
  flippedText[kScript.size() / 2] ^= 0x01;
  std::string flippedSig = sig;
  flippedSig[sig.size() - 5] ^= 0x40;
  std::string flippedHead = sig;
  flippedHead[1] ^= 0x01;  // the DER length: no signature at all
  const struct {
    const char* what;
    std::string text, signature;
  } cases[] = {
      {"a flipped byte of the script", flippedText, sig},
      {"a flipped byte of the signature", kScript, flippedSig},
      {"a malformed signature", kScript, flippedHead},
      {"a signature of another file", kScript, sign(kScript + "echo more\n")},
      {"a truncated script", kScript.substr(0, kScript.size() - 12), sig},
      {"a script with more at its end", kScript + "rm -rf ~\n", sig},
      {"an empty signature", kScript, ""},
      {"a signature with bytes after it", kScript, sig + "\n"},
      {"a signature far too long", kScript, sig + std::string(2048, '\0')},
      {"the signature as text", kScript, "30450220"},
  };
  for (const auto& c : cases) {
    auto err = verifyScriptSignature(key, c.text, c.signature);
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err->text, kSignatureRefused) << c.what;
  }
}

TEST_F(Signed, OnlyTheProgramsKeyCounts) {
  const std::string other = makeKey("other");
  EXPECT_TRUE(verifies(kScript, sign(kScript, "key")));
  EXPECT_FALSE(verifies(kScript, sign(kScript, "other")));
  EXPECT_FALSE(verifyScriptSignature(other, kScript, sign(kScript, "other")));
  // A key that is no point of the curve verifies nothing.
  std::string offCurve = key;
  offCurve[64] ^= 0x01;
  for (const std::string& bad : {offCurve, key.substr(1), std::string(), std::string(65, '\x04')})
    EXPECT_TRUE(verifyScriptSignature(bad, kScript, sign(kScript)));
}

// The scripts the build published verify with the key the program carries: both were made from
// the one key the build signed with.
TEST(ScriptSignature, ThePublishedScriptsVerifyWithTheCarriedKey) {
  EXPECT_EQ(productScriptKey().size(), 65u);
  for (const char* name : {"mac.sh", "mac-uninstall.sh"}) {
    const fs::path web = fs::path(ILVEX_STAGE_DIR) / "web";
    const std::string text = ilvex::testing::readText(web / name);
    const std::string sig = ilvex::testing::readText(web / (std::string(name) + ".sig"));
    ASSERT_FALSE(text.empty()) << name;
    ASSERT_FALSE(sig.empty()) << name << ".sig";
    auto err = verifyProductScript(text, sig);
    EXPECT_FALSE(err) << name << ": " << err->text;
    EXPECT_TRUE(verifyProductScript(text + "\n", sig)) << name;
  }
}

}  // namespace
}  // namespace ilvex
