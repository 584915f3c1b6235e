#include "json_writer.h"

#include <gtest/gtest.h>

namespace ilvex {
namespace {

TEST(JsonWriter, StringRules) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                           "\x7f\""},
      {"</script><b>&amp;", R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // neighbours stay as they are
      {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x93\x96",
       "\"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x93\x96\""},
      // Invalid UTF-8: each byte that starts no valid sequence becomes U+FFFD.
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut short at the end
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // > U+10FFFF
      {"\xE2\x82"
       "<",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\\u003c\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << "input: " << c.in;
}

TEST(JsonWriter, EventMembersInByteOrder) {
  struct Case {
    Event in;
    std::string out;
  } cases[] = {
      {{{"type", std::string("step")},
        {"n", std::int64_t{3}},
        {"total", std::int64_t{6}},
        {"id", std::string("fonts")}},
       R"({"id":"fonts","n":3,"total":6,"type":"step"})"},
      {{{"type", std::string("end")}, {"ok", true}}, R"({"ok":true,"type":"end"})"},
      {{{"type", std::string("end")}, {"ok", false}, {"error", std::string("busy")}},
       R"({"error":"busy","ok":false,"type":"end"})"},
      {{{"type", std::string("log")}, {"text", std::string("a<b>\n")}},
       R"({"text":"a\u003cb\u003e\n","type":"log"})"},
      {{{"type", std::string("done")}}, R"({"type":"done"})"},
      {{{"type", std::string("pct")}, {"p", std::int64_t{-1}}, {"text", std::string()}},
       R"({"p":-1,"text":"","type":"pct"})"},
      // Byte order, not dictionary order: upper case sorts first.
      {{{"b", std::int64_t{1}}, {"B", std::int64_t{2}}, {"type", std::string("x")}},
       R"({"B":2,"b":1,"type":"x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeEvent(c.in), c.out);
}

TEST(JsonWriter, ObjectKeepsInsertionOrder) {
  const std::string out = JsonObject()
                              .add("version", "3.8")
                              .add("offline", false)
                              .add("siteV", std::int64_t{32})
                              .add("autorun", "a&b")
                              .str();
  EXPECT_EQ(out, R"({"version":"3.8","offline":false,"siteV":32,"autorun":"a\u0026b"})");
  EXPECT_EQ(JsonObject().str(), "{}");
}

}  // namespace
}  // namespace ilvex
