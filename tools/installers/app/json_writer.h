// The JSON writer of page events and of the bound functions' results: compact, with the string
// escapes the page relies on (<, >, & and U+2028/U+2029 escaped; invalid UTF-8 as U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "event.h"

namespace ilvex {

// A JSON string literal, quotes included.
std::string jsonString(std::string_view s);

// An event as one compact object, members in ascending byte order of their names.
std::string encodeEvent(const Event& e);

// A compact object whose members keep the order in which they are added (for the facts and
// detection records).
class JsonObject {
 public:
  JsonObject& add(std::string_view name, std::string_view value);
  JsonObject& add(std::string_view name, const char* value) {
    return add(name, std::string_view(value));
  }
  JsonObject& add(std::string_view name, std::int64_t value);
  JsonObject& add(std::string_view name, int value) { return add(name, std::int64_t{value}); }
  JsonObject& add(std::string_view name, bool value);
  // A value that is JSON text already (written by this writer).
  JsonObject& addJson(std::string_view name, std::string_view json);
  std::string str() const { return body_ + "}"; }

 private:
  void key(std::string_view name);
  std::string body_ = "{";
};

}  // namespace ilvex
