// The page the window shows: the carried page.html with the program's icon put in.
#pragma once

#include <string>
#include <string_view>

namespace ilvex {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64(std::string_view bytes);

// The page text with its first "{{ICON}}" replaced by a data address of the PNG bytes; later
// occurrences stay as they are.
std::string pageWithIcon(std::string_view html, std::string_view png);

// The carried page with the carried icon. An icon that cannot be read gives a data address
// without image bytes; the page still loads.
std::string page();

}  // namespace ilvex
