#include "env.h"

#include <cstdlib>

namespace ilvex {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace ilvex
