#include "progress_line.h"

#include <gtest/gtest.h>

#include "json_writer.h"
#include "line_scanner.h"

namespace ilvex {
namespace {

std::string eventOf(const std::string& raw) {
  LineOutcome o = readLine(cleanLine(raw));
  return o.event ? encodeEvent(*o.event) : "none";
}

TEST(ProgressLine, EventsOfLines) {
  struct Case {
    std::string line, event;
  } cases[] = {
      {"@@step 2 6 scan", R"({"id":"scan","n":2,"total":6,"type":"step"})"},
      {"@@step   2\t6  scan  ", R"({"id":"scan","n":2,"total":6,"type":"step"})"},
      {"@@step 2 6", R"({"type":"step"})"},
      {"@@step 1 2 3 4", R"({"type":"step"})"},
      {"@@step x +3 fonts", R"({"id":"fonts","n":0,"total":3,"type":"step"})"},
      {"@@step 99999999999999999999 -1 q", R"({"id":"q","n":0,"total":-1,"type":"step"})"},
      {"@@pct 40", R"({"p":40,"text":"","type":"pct"})"},
      {"@@pct x done", R"({"p":0,"text":"done","type":"pct"})"},
      {"@@pct 7  12 of 40 \t", R"({"p":7,"text":"12 of 40","type":"pct"})"},
      {"@@pct 4x", R"({"p":0,"text":"","type":"pct"})"},
      {"@@ok", R"({"text":"","type":"ok"})"},
      {"@@ok Fonts installed", R"({"text":"Fonts installed","type":"ok"})"},
      {"@@warn   spaced", R"({"text":"  spaced","type":"warn"})"},
      {"@@error disk full", R"({"text":"disk full","type":"error"})"},
      {"@@wait word", R"({"id":"word","type":"wait"})"},
      {"@@done", R"({"type":"done"})"},
      {"@@done and more", R"({"type":"done"})"},
      {"@@note hello <b>", R"({"text":"hello \u003cb\u003e","type":"note"})"},
      {"@@ bare", R"({"text":"bare","type":""})"},
      {"@@OK upper", R"({"text":"upper","type":"OK"})"},
      // A tab does not end the kind.
      {"@@ok\tx", R"({"text":"","type":"ok\tx"})"},
      {"plain text", R"({"text":"plain text","type":"log"})"},
      {"  indented", R"({"text":"  indented","type":"log"})"},
      {"  @@ok not a progress line", R"({"text":"  @@ok not a progress line","type":"log"})"},
      {"\x1b[1;32mgreen\x1b[0m text", R"({"text":"green text","type":"log"})"},
      {"\x1b[32m@@ok coloured\x1b[0m", R"({"text":"coloured","type":"ok"})"},
      {"\x1b[0m  \x1b[?25l \t", "none"},
      {"", "none"},
      {" \t\v", "none"},
      {"trailing \t ", R"({"text":"trailing","type":"log"})"},
      // Only blanks and tabs are trimmed at the end.
      {"ends in vt\v", R"({"text":"ends in vt\u000b","type":"log"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(eventOf(c.line), c.event) << "line: " << c.line;
}

TEST(ProgressLine, DoneAndErrorMarks) {
  EXPECT_TRUE(readLine("@@done").done);
  EXPECT_FALSE(readLine("@@done_not").done);
  EXPECT_EQ(readLine("@@error A").errorText, "A");
  EXPECT_EQ(readLine("@@error").errorText, "");
  EXPECT_EQ(readLine("@@warn A").errorText, "");
}

TEST(ProgressLine, AnsiStripping) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[0m", ""},
      {"a\x1b[1;31;?mb", "ab"},
      {"\x1b[12", "\x1b[12"},                    // no final letter: stays
      {"\x1b]0;title\x07", "\x1b]0;title\x07"},  // not a CSI sequence
      {"\x1b\x1b[Kx", "\x1bx"},
      {"\x1b[1-m", "\x1b[1-m"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripAnsi(c.in), c.out) << c.in;
}

TEST(ProgressLine, Numbers) {
  struct Case {
    std::string in;
    std::int64_t out;
  } cases[] = {{"42", 42},
               {"+42", 42},
               {"-42", -42},
               {"", 0},
               {"+", 0},
               {"4 2", 0},
               {"0x10", 0},
               {"1e3", 0},
               {"٣", 0},
               {"--1", 0},
               {"9223372036854775807", INT64_MAX},
               {"9223372036854775808", 0}};
  for (const auto& c : cases) EXPECT_EQ(protocolNumber(c.in), c.out) << c.in;
}

TEST(LineSplitting, TerminatorsAndTheLastLine) {
  auto lines = [](std::string_view data) {
    std::vector<std::string> out;
    while (auto sl = splitLine(data, true)) {
      out.emplace_back(sl->line);
      data.remove_prefix(sl->consumed);
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(lines("a\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(lines("a\r\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(lines("10%\r20%\r"), (V{"10%", "20%"}));
  EXPECT_EQ(lines("\n\n"), (V{"", ""}));
  EXPECT_EQ(lines(""), V{});
  EXPECT_FALSE(splitLine("no end yet", false));
}

}  // namespace
}  // namespace ilvex
