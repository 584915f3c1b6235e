// Writes the carried file PATH to standard output (so that the caller can compare it with its
// source), or lists the carried tree "payload/" when no path is given.
#include <cstdio>
#include <string>

#include "embed.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    for (const auto& f : ilvex::embeddedTree("payload/")) {
      std::printf("%s %zu\n", std::string(f.path).c_str(), f.data.size());
    }
    return 0;
  }
  const auto data = ilvex::embedded(argv[1]);
  if (!data) return 1;
  return std::fwrite(data->data(), 1, data->size(), stdout) == data->size() ? 0 : 1;
}
