#include "embed.h"

#include <algorithm>

#include "embed_table.h"

namespace ilvex {

namespace {

EmbeddedFile fileOf(const CarriedEntry& e) {
  return {e.path, std::string_view(e.begin, static_cast<std::size_t>(e.end - e.begin))};
}

}  // namespace

std::optional<std::string_view> embedded(std::string_view path) {
  for (const auto& e : carriedEntries()) {
    if (path == e.path) return fileOf(e).data;
  }
  return std::nullopt;
}

std::vector<EmbeddedFile> embeddedTree(std::string_view folder) {
  std::vector<EmbeddedFile> out;
  for (const auto& e : carriedEntries()) {
    if (std::string_view(e.path).starts_with(folder)) out.push_back(fileOf(e));
  }
  std::sort(out.begin(), out.end(),
            [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.path < b.path; });
  return out;
}

}  // namespace ilvex
