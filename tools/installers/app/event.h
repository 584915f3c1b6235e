// A page event: a set of named values (strings, integers, booleans) with a "type" member.
// std::map keeps the names in ascending byte order, the order in which the JSON writer puts them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace ilvex {

using EventValue = std::variant<std::string, std::int64_t, bool>;
using Event = std::map<std::string, EventValue>;

}  // namespace ilvex
