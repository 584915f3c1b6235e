// What both backends share: the carried public key and the check with it.
#include "script_signature.h"

#include "product_config.h"

namespace ilvex {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string productScriptKey() {
  // The build writes the key in hexadecimal; a malformed text gives no key, which verifies nothing.
  const std::string_view hex = product::scriptPublicKey;
  std::string bytes;
  if (hex.size() % 2 != 0) return bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

MaybeError verifyProductScript(std::string_view text, std::string_view signature) {
  return verifyScriptSignature(productScriptKey(), text, signature);
}

}  // namespace ilvex
