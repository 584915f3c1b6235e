/*
 * Checks isWebAddress on literal inputs: http or https in any letter case, then "://" and at least
 * one more character, passes; empty text, leading characters, other schemes and bare paths fail.
 */
#include "web_address.h"

#include <gtest/gtest.h>

namespace ilvex {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithSomethingAfterTheScheme) {
  for (const char* yes : {"https://example.org/install.html", "http://127.0.0.1:8080/",
                          "HTTPS://EXAMPLE.ORG", "hTtP://x"}) {
    EXPECT_TRUE(isWebAddress(yes)) << yes;
  }
  for (const char* no :
       {"", "https://", "http://", "https:/x", " https://x", "-https://x", "httpsx://x",
        "file:///etc/passwd", "ftp://example.org/", "/bin/sh", "javascript:alert(1)"}) {
    EXPECT_FALSE(isWebAddress(no)) << no;
  }
}

}  // namespace
}  // namespace ilvex
