/*
 * Reads small text files back through the number reader and compares the success flag and the
 * values with what is expected, first as loose rows and then as a column-major matrix. Files go
 * into a temporary folder of each test. The locale test changes a setting of the whole process, so
 * the saved value must go back before its checks.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "download/qsx/eyecore/number_reader.h"
#include "test_helpers.h"
#include "test_support.h"

using namespace qsx;
using namespace qsx_test;

namespace {

struct ReadCase {
  const char* text;
  bool ok;
  // On failure these are the rows stored before the bad line, so a false result can still leave
  // numbers in the output.
  std::vector<std::vector<double>> rows;
};

// A line holding a # is dropped whole, numbers included, and a word counts by its numeric prefix,
// so "1.5V" gives 1.5 and "1,2" gives 1.
TEST(NumberReader, FileTable) {
  const ReadCase cases[] = {
      {"# coefficients\n0.1 0.2 0.4 0.2 0.1\n", true, {{0.1, 0.2, 0.4, 0.2, 0.1}}},
      {"1 2 3 # remark\n4\n", true, {{4}}},
      {"1 2 3 4 5\n1 2 3 4\n", false, {{1, 2, 3, 4, 5}}},
      {"1 2 3 4 5\n\n", false, {{1, 2, 3, 4, 5}}},
      {"abc\n", false, {}},
      {"3.5e 1.5V 1,2\r\n", true, {{3.5, 1.5, 1}}},
      {"\n\t1\t-2e3  +0x1.8p1 INF nan\n", true, {{}, {1, -2000, 3, INFINITY, NAN}}},
      {"1e999\n", false, {}},
      {"", true, {}},
      {"-\n", false, {}},
      {"+-1\n", false, {}},
  };
  qn_test::TempDir dir;
  for (const ReadCase& c : cases) {
    qn_test::WriteFile(dir / "n.txt", c.text);
    std::vector<std::vector<double>> rows;
    EXPECT_EQ(ReadNumberRows((dir / "n.txt").string(), rows), c.ok) << c.text;
    ASSERT_EQ(rows.size(), c.rows.size()) << c.text;
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(rows[i].size(), c.rows[i].size()) << c.text;
      for (size_t j = 0; j < rows[i].size(); ++j) {
        if (std::isnan(c.rows[i][j]))
          EXPECT_TRUE(std::isnan(rows[i][j]));
        else
          EXPECT_EQ(rows[i][j], c.rows[i][j]) << c.text;
      }
    }
  }
  std::vector<std::vector<double>> rows;
  EXPECT_FALSE(ReadNumberRows((dir / "missing.txt").string(), rows));
}

TEST(NumberReader, MatrixNeedsARow) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "m.txt", "# c\n1 2\n3 4\n5 6\n");
  Array m(ReadNumberMatrix((dir / "m.txt").string()));
  ASSERT_TRUE(m);
  EXPECT_EQ(Shape(m.get()), (std::vector<int>{3, 2}));
  // The file's first column 1, 3, 5 comes first because storage is column by column.
  EXPECT_EQ(Values(m.get()), (std::vector<double>{1, 3, 5, 2, 4, 6}));
  qn_test::WriteFile(dir / "e.txt", "# only a comment\n");
  EXPECT_EQ(ReadNumberMatrix((dir / "e.txt").string()), nullptr);
  qn_test::WriteFile(dir / "bad.txt", "1 2\n3\n");
  EXPECT_EQ(ReadNumberMatrix((dir / "bad.txt").string()), nullptr);
}

TEST(NumberReader, DecimalPointInEveryLocale) {
  // A locale whose decimal separator is a comma; built into the test's own
  // folder when the system has none installed.
  qn_test::TempDir dir;
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    qn_test::RunProgram("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()});
    setenv("LOCPATH", dir.path().c_str(), 1);
    const bool built = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    if (!built) GTEST_SKIP() << "no de_DE locale can be made here";
  }
  const bool comma = std::localeconv()->decimal_point[0] == ',';
  qn_test::WriteFile(dir / "n.txt", "0.5 2.25\n");
  std::vector<std::vector<double>> rows;
  const bool ok = ReadNumberRows((dir / "n.txt").string(), rows);
  // Restored ahead of the checks, since a failing ASSERT leaves the function at once.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(comma);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rows, (std::vector<std::vector<double>>{{0.5, 2.25}}));
}

}  // namespace
