// Whether a script fetched from the site is the product's own. The build signs each script it
// publishes (ECDSA over P-256 with SHA-256, the DER signature that `openssl dgst -sha256 -sign`
// writes) and the site serves the signature beside it as <name>.sig; the program carries the
// public key. script_signature_openssl.cpp (libcrypto) and script_signature_mac.mm (the Security
// framework) check it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

namespace ilvex {

// A DER signature of P-256 is at most 72 bytes; anything longer than this is no signature.
inline constexpr std::size_t kSignatureLimit = 1024;

inline constexpr const char* kSignatureRefused = "the signature does not verify";

// No error when `signature` is a valid signature of `text` by the key whose public half is
// `publicKey`, the 65-byte uncompressed point 04 || X || Y. Every other case, a signature of
// other bytes, a malformed or empty one, and a key that is no P-256 point, is an error.
MaybeError verifyScriptSignature(std::string_view publicKey, std::string_view text,
                                 std::string_view signature);

// The public key the program carries: made by the build from the key it signed the scripts with.
std::string productScriptKey();

// verifyScriptSignature with the key the program carries.
MaybeError verifyProductScript(std::string_view text, std::string_view signature);

}  // namespace ilvex
