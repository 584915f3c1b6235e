/* CommonCrypto's SHA-256, as Apple's sort -R uses it, on libmd. */
#ifndef MACOS_COMMONDIGEST_H
#define MACOS_COMMONDIGEST_H
#include <stdint.h>
#include <sha2.h>
#define CC_SHA256_CTX SHA2_CTX
#define CC_SHA256_Init SHA256Init
#define CC_SHA256_Update SHA256Update
#define CC_SHA256_Final(md, ctx) SHA256Final((md), (ctx))
#define CC_SHA256_DIGEST_LENGTH 32
#endif
