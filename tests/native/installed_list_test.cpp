// The detection's reading of the installed font list against the table of list lines that the
// scripts' rule is tested with too (tests/fixtures/font-list-lines.tsv).
#include "installed_list.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "native_support.h"

namespace ilvex {
namespace {

using namespace ilvex::testing;

// The bytes a cell of the table stands for: \xHH, \t, \r, \\ and {N*C}, N times the character C.
std::string decode(const std::string& cell) {
  std::string out;
  for (std::size_t i = 0; i < cell.size();) {
    if (cell[i] == '\\' && i + 1 < cell.size()) {
      char c = cell[i + 1];
      if (c == 'x') {
        out += static_cast<char>(std::stoi(cell.substr(i + 2, 2), nullptr, 16));
        i += 4;
        continue;
      }
      out += c == 't' ? '\t' : c == 'r' ? '\r' : c;
      i += 2;
    } else if (cell[i] == '{') {
      std::size_t star = cell.find('*', i), close = cell.find('}', i);
      std::size_t n = std::stoul(cell.substr(i + 1, star - i - 1));
      std::string unit = cell.substr(star + 1, close - star - 1);
      for (std::size_t k = 0; k < n; ++k) out += unit;
      i = close + 1;
    } else {
      out += cell[i++];
    }
  }
  return out;
}

struct Row {
  std::string line;
  std::string result;  // "=<name>", "refused" or "empty", as the detection takes the line
};

std::vector<Row> table() {
  std::vector<Row> rows;
  std::string text = readText(fs::path(ILVEX_SOURCE_DIR) / "tests/fixtures/font-list-lines.tsv");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string row = text.substr(start, end - start);
    start = end + 1;
    if (row.rfind('#', 0) == 0) continue;
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = row.find('\t', from)) != std::string::npos; from = tab + 1)
      cells.push_back(row.substr(from, tab - from));
    cells.push_back(row.substr(from));
    rows.push_back({decode(cells[0]), cells.size() > 2 ? cells[2] : cells[1]});
  }
  return rows;
}

class InstalledList : public NativeTest {};

TEST_F(InstalledList, TakesTheNamesOfTheTableOfListLines) {
  std::vector<Row> rows = table();
  ASSERT_GT(rows.size(), 20u);
  std::string list;
  std::vector<std::string> want;
  for (const Row& r : rows) {
    list += r.line + "\n";
    if (r.result.rfind('=', 0) == 0) want.push_back(decode(r.result.substr(1)));
  }
  writeFile(tmp / "fonts.txt", list);
  std::vector<std::string> got;
  forEachListedName((tmp / "fonts.txt").string(),
                    [&](std::string_view name) { got.emplace_back(name); });
  EXPECT_EQ(got, want);

  // Line by line, so that a failure names its line.
  for (const Row& r : rows) {
    writeFile(tmp / "fonts.txt", r.line + "\n");
    got.clear();
    forEachListedName((tmp / "fonts.txt").string(),
                      [&](std::string_view name) { got.emplace_back(name); });
    std::vector<std::string> one;
    if (r.result.rfind('=', 0) == 0) one.push_back(decode(r.result.substr(1)));
    EXPECT_EQ(got, one) << "line: " << r.line;
  }
}

}  // namespace
}  // namespace ilvex
