// The installed font list (fonts.txt) as the detection reads it: a file that a damaged disk, a
// stray program or a user may have turned into anything, so it is read with limits.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ilvex {

inline constexpr std::size_t kListMaxLine = std::size_t{64} * 1024;
// A real list has about 1,900 names in some 40 KB. Beyond these limits, far above that, the list
// is not read, so that the window never waits long for the detection.
inline constexpr std::size_t kListMaxBytes = std::size_t{1} * 1024 * 1024;
inline constexpr std::size_t kListMaxNames = 16 * 1024;
inline constexpr std::size_t kMaxFileName = 255;

// Hands each name of the list to onName, in list order. Only a regular file is read, and its
// opening never waits (a named pipe in its place gives no names). Lines end at a line feed;
// white space at both ends (a CR of CR LF ends among it) is not part of a name, and a line
// that cannot be a file name in the font folder (empty, over 255 bytes, holding a slash, a NUL
// or another control byte, "." or "..") is skipped, as the scripts skip it. A line over 64 KiB ends
// the reading; names before it stand. At most kListMaxNames names from the first kListMaxBytes
// bytes are handed out.
void forEachListedName(const std::string& path,
                       const std::function<void(std::string_view)>& onName);

}  // namespace ilvex
