// Which addresses the program hands to the system's opener.
#pragma once

#include <string>

namespace ilvex {

// Only web addresses go to the opener: an "http://" or "https://" address (the scheme in any
// case) with something after the scheme. A path or a file:// address would make it start a
// program, and a leading "-" would be taken as one of its options.
bool isWebAddress(const std::string& address);

}  // namespace ilvex
