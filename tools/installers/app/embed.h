// The read-only file trees stored inside the program by the linker: "embed/" (the carried
// scripts, version file, icon), "page.html", "bridge.js" (the page's side of the page calls),
// and in an offline build "payload/".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ilvex {

struct EmbeddedFile {
  std::string_view path;  // e.g. "embed/mac.sh"
  std::string_view data;
};

// The file at that path, or nothing.
std::optional<std::string_view> embedded(std::string_view path);
// Every file under a folder ("payload/"), in lexical order of their paths.
std::vector<EmbeddedFile> embeddedTree(std::string_view folder);

}  // namespace ilvex
