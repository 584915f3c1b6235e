// The script signature checked with the Security framework (macOS 10.12 and later), so that the
// program links nothing but the system's own frameworks for it.
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <memory>
#include <type_traits>

#include "script_signature.h"

namespace ilvex {

namespace {

struct CFRelease_ {
  void operator()(CFTypeRef ref) const {
    if (ref != nullptr) CFRelease(ref);
  }
};
template <class T>
using CF = std::unique_ptr<std::remove_pointer_t<T>, CFRelease_>;

constexpr std::size_t kPointSize = 65;

// Bytes the caller keeps alive, seen as CFData without a copy (a script may be 4 MiB).
CF<CFDataRef> dataOf(std::string_view bytes) {
  return CF<CFDataRef>(
      CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
}

// The public key from its uncompressed point (X9.63, 04 || X || Y); null when it is none.
CF<SecKeyRef> publicKeyOf(std::string_view point) {
  if (point.size() != kPointSize || point[0] != '\x04') return nullptr;
  int bits = 256;
  CF<CFNumberRef> size(CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &bits));
  const void* keys[] = {kSecAttrKeyType, kSecAttrKeyClass, kSecAttrKeySizeInBits};
  const void* values[] = {kSecAttrKeyTypeECSECPrimeRandom, kSecAttrKeyClassPublic, size.get()};
  CF<CFDictionaryRef> attributes(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 3,
                                                    &kCFTypeDictionaryKeyCallBacks,
                                                    &kCFTypeDictionaryValueCallBacks));
  CF<CFDataRef> data = dataOf(point);
  if (!size || !attributes || !data) return nullptr;
  CFErrorRef error = nullptr;
  CF<SecKeyRef> key(SecKeyCreateWithData(data.get(), attributes.get(), &error));
  CF<CFErrorRef> owned(error);
  return key;
}

}  // namespace

MaybeError verifyScriptSignature(std::string_view publicKey, std::string_view text,
                                 std::string_view signature) {
  if (signature.empty() || signature.size() > kSignatureLimit) return Error(kSignatureRefused);
  CF<SecKeyRef> key = publicKeyOf(publicKey);
  if (!key) return Error("the program's public key for scripts is no P-256 key");
  CF<CFDataRef> message = dataOf(text);
  CF<CFDataRef> der = dataOf(signature);
  if (!message || !der) return Error(kSignatureRefused);
  CFErrorRef error = nullptr;
  Boolean ok = SecKeyVerifySignature(key.get(), kSecKeyAlgorithmECDSASignatureMessageX962SHA256,
                                     message.get(), der.get(), &error);
  CF<CFErrorRef> owned(error);
  if (!ok) return Error(kSignatureRefused);
  return std::nullopt;
}

}  // namespace ilvex
