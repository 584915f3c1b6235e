/*
 * Checks an address against the two web schemes before it is opened.
 */
#include "web_address.h"

#include <strings.h>

#include <cstring>

namespace ilvex {

bool isWebAddress(const std::string& address) {
  auto startsWith = [&](const char* scheme) {
    std::size_t n = std::strlen(scheme);
    return address.size() > n && ::strncasecmp(address.c_str(), scheme, n) == 0;
  };
  return startsWith("https://") || startsWith("http://");
}

}  // namespace ilvex
