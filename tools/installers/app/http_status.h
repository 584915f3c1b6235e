// The standard reason phrase of an HTTP status code, for answers that carry none (HTTP/2).
#pragma once

#include <string_view>

namespace ilvex {

std::string_view statusText(long code);

}  // namespace ilvex
