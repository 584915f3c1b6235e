// The script signature checked with OpenSSL's libcrypto (Linux, where the program is built and
// tested).
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "script_signature.h"

namespace ilvex {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

constexpr std::size_t kPointSize = 65;

// The public key from its uncompressed point; null when the bytes are no point of P-256.
PKey publicKeyOf(std::string_view point) {
  PKey none(nullptr, EVP_PKEY_free);
  if (point.size() != kPointSize || point[0] != '\x04') return none;
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return none;
  char group[] = "prime256v1";
  std::string bytes(point);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, bytes.data(), bytes.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) return none;
  PKey owned(key, EVP_PKEY_free);
  // fromdata takes the bytes as they are; the check confirms that they lie on the curve.
  PKeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return none;
  return owned;
}

}  // namespace

MaybeError verifyScriptSignature(std::string_view publicKey, std::string_view text,
                                 std::string_view signature) {
  if (signature.empty() || signature.size() > kSignatureLimit) return Error(kSignatureRefused);
  PKey key = publicKeyOf(publicKey);
  if (!key) return Error("the program's public key for scripts is no P-256 key");
  MdCtx md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return Error(kSignatureRefused);
  int ok = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                            text.size());
  if (ok != 1) return Error(kSignatureRefused);
  return std::nullopt;
}

}  // namespace ilvex
