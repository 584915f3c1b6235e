// Reading the program's environment.
#pragma once

#include <string>

namespace ilvex {

// The variable's value; empty when it is not set.
std::string envOr(const char* name);

}  // namespace ilvex
