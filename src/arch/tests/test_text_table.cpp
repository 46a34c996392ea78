/*
 * Feeds literal tables to the formatter and the table writer and compares the text they produce in
 * full. The fixture routes the log through CaptureHook into g_lines, so echoed table lines and
 * error messages land in one list, in the order they were logged. File output is read back whole
 * from a temporary folder. Since g_lines outlives a single call, it has to be cleared between two
 * tables whose lines are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arch/text_table.h"
#include "log/log.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

struct Captured {
  std::string text;
  int level;
  std::string tag;
};
std::vector<Captured> g_lines;

// Text and tag are copied into strings at once, so an entry does not depend on the logger's
// buffers after the call.
void CaptureHook(const char* text, int level, const char* tag) { g_lines.push_back({text, level, tag}); }

class TextTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterMessageCatalogue(); }
  void SetUp() override {
    g_lines.clear();
    consoleEcho = false;
    SetLogHook(CaptureHook);
  }
  void TearDown() override { SetLogHook(nullptr); }

  static std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const Captured& c : g_lines) out.push_back(c.text);
    return out;
  }
};

TEST_F(TextTableTest, FormatTableCentresCells) {
  struct Case {
    TableRows rows;
    std::string prefix;
    int32_t width;
    uint32_t max_rows;
    std::string expected;
  };
  // In the first table the columns are 2 + 4 = 6 and 4 + 4 = 8 wide; "1" leaves 5 spaces, 2 to the
  // left and 3 to the right. The 12-character cell at width 10 keeps 10 - 7 = 3 characters before
  // the dots.
  const Case cases[] = {
      {{{"id", "name"}, {"1", "abc"}}, "\n", 100, 2147483647u, "\n  id    name  \n  1     abc   \n"},
      {{{"abcdefghijkl"}}, "", 10, 2147483647u, "  abc...  \n"},
      {{{"id", "name"}, {"1", "abc"}}, "", 100, 1, "  id    name  \n"},
      {{{"a"}, {}}, "", 100, 2147483647u, "  a  \n\n"},
      {{}, "pre", 100, 2147483647u, "pre"},
  };
  for (const Case& c : cases) {
    // Text already in the string must survive, because FormatTable appends.
    std::string out = "kept:";
    FormatTable(out, c.rows, c.prefix, c.width, c.max_rows);
    EXPECT_EQ(out, "kept:" + c.expected);
  }
}

TEST_F(TextTableTest, WriteTableFileLayoutInBothAlignments) {
  qn_test::TempDir dir;
  const TableRows rows{{"a", "bb"}, {"ccc", "d"}};
  struct Case {
    int32_t alignment;
    std::vector<std::string> lines;
  };
  // The columns take 3 + 5 = 8 and 2 + 5 = 7; the rule is one shorter than their sum, as no
  // separator follows the last column.
  const std::string rule(14, '-');
  const Case cases[] = {
      {0, {"Title", rule, "   a   |  bb  ", rule, "  ccc  |  d   ", rule}},
      {1, {"Title", rule, "  a    |  bb", rule, "  ccc  |  d", rule}},
  };
  for (const Case& c : cases) {
    g_lines.clear();
    const std::string file = (dir / "t.txt").string();
    WriteTableFile(rows, "Title", 64, 2000, file, false, c.alignment, false, 1001, true);
    EXPECT_EQ(Texts(), c.lines);
    std::string expected;
    for (const std::string& l : c.lines) expected += l + "\n";
    EXPECT_EQ(qn_test::ReadFile(file), expected);
  }
}

TEST_F(TextTableTest, WriteTableFileRulesShortCellsAndTargets) {
  qn_test::TempDir dir;
  const std::string file = (dir / "r.txt").string();

  // A rule row prints a rule and widens nothing; a 3-character cell that
  // does not fit prints as "-".
  WriteTableFile({{"abc", "x"}, {kTableRuleRow}, {"y", "z"}}, "", 7, 2000, "", false, 0, false, 1001, true);
  const std::string rule(12, '-');  // widths 7 (capped) and 6
  // Of the two adjacent rules, the first closes the heading row and the second is the rule row
  // itself.
  EXPECT_EQ(Texts(), (std::vector<std::string>{rule, "  -   |  x  ", rule, rule, "  y   |  z  ", rule}));

  // No rows: only the final, empty, rule line.
  g_lines.clear();
  WriteTableFile({}, "T", 64, 2000, "", false, 0, false, 1001, true);
  // The title goes out together with the first row, so without rows it is missing too.
  EXPECT_EQ(Texts(), std::vector<std::string>{""});

  // Echo off: the file only.
  g_lines.clear();
  WriteTableFile({{"k"}}, "", 64, 2000, file, false, 0, false, 1001, false);
  EXPECT_TRUE(g_lines.empty());
  EXPECT_EQ(qn_test::ReadFile(file), "-----\n  k  \n-----\n-----\n");

  // Append keeps what was there.
  WriteTableFile({{"k"}}, "", 64, 2000, file, true, 0, false, 1001, false);
  EXPECT_EQ(qn_test::ReadFile(file), "-----\n  k  \n-----\n-----\n-----\n  k  \n-----\n-----\n");

  // As messages: RUN-1001 lines.
  g_lines.clear();
  WriteTableFile({{"k"}}, "", 64, 2000, "", false, 0, true, 1001, true);
  // The order is rule, row, rule, closing rule, so entry 1 read below is the row.
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[1].tag, "RUN-1001");
  EXPECT_NE(g_lines[1].text.find("  k  "), std::string::npos);
}

TEST_F(TextTableTest, WriteTableFileUnwritableFileReportsAndPrintsNothing) {
  qn_test::TempDir dir;
  const std::string file = (dir / "no_such_dir" / "t.txt").string();
  WriteTableFile({{"a"}}, "Title", 64, 2000, file, false, 0, false, 1001, true);
  // Echo was on, so a single entry shows that the file is opened before any line goes out.
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].tag, "USR-8003");
  EXPECT_NE(g_lines[0].text.find("Cannot write file " + file + "."), std::string::npos);
}

// A file name taken by a folder: the table cannot be put in place, so after
// the echo USR-8003 says so, and no temporary file is left behind.
TEST_F(TextTableTest, WriteTableFileThatCannotBePutInPlaceReports) {
  qn_test::TempDir dir;
  const std::filesystem::path target = dir / "t.txt";
  std::filesystem::create_directory(target);
  // A file inside lets the test see that the folder survived the failed rename with its content.
  qn_test::WriteFile(target / "keep", "x");
  WriteTableFile({{"a"}}, "", 64, 2000, target.string(), false, 0, false, 1001, true);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back().tag, "USR-8003");
  EXPECT_NE(g_lines.back().text.find("Cannot write file " + target.string() + "."), std::string::npos);
  EXPECT_EQ(qn_test::ReadFile(target / "keep"), "x");
  int entries = 0;
  // A leftover temporary file would sit beside the target and be counted here.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path() != target;
  EXPECT_EQ(entries, 0);
}

TEST(TextTableRule, IsTableRuleRow) {
  // Row 1 has a second cell, row 2 is one '#' short of the marker, row 3 has no cell to read, and
  // index 9 lies past the end.
  const TableRows rows{{kTableRuleRow}, {kTableRuleRow, "x"}, {"###LINE$$$BRK##"}, {}};
  EXPECT_TRUE(IsTableRuleRow(rows, 0));
  EXPECT_FALSE(IsTableRuleRow(rows, 1));
  EXPECT_FALSE(IsTableRuleRow(rows, 2));
  EXPECT_FALSE(IsTableRuleRow(rows, 3));
  EXPECT_FALSE(IsTableRuleRow(rows, 9));
}

}  // namespace
