// The environment a script runs with.
#pragma once

#include <string>
#include <vector>

namespace ilvex {

// base, then extra, as NAME=value entries; a name given more than once keeps its last value
// (at the place where it first appeared), so the child never sees two entries of one name.
std::vector<std::string> mergeEnv(const std::vector<std::string>& base,
                                  const std::vector<std::string>& extra);

// The program's own environment.
std::vector<std::string> currentEnv();

}  // namespace ilvex
