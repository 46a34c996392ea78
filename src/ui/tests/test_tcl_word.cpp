// Words of nested command lines: plain values keep their exact text, and
// every value, whatever it holds, reads back from the line as one word
// with nothing substituted.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "ui/tcl_word.h"

namespace {

struct WordCase {
  const char* value;
  const char* quoted;  // QuotedTclWord, nullptr: list quoting (not the quoted form)
  const char* bare;    // BareTclWord, nullptr: list quoting (not the value itself)
};

const WordCase kCases[] = {
    {"x.bit", "\"x.bit\"", "x.bit"},
    {"C:/work dir/x.bit", "\"C:/work dir/x.bit\"", nullptr},
    {"11111111_1111", "\"11111111_1111\"", "11111111_1111"},
    {"0x0E0000", "\"0x0E0000\"", "0x0E0000"},
    {"t[exit 3]$x.bit", nullptr, nullptr},
    {"a\"b.bit", nullptr, nullptr},
    {"back\\slash.bit", nullptr, nullptr},
    {"{open.bit", "\"{open.bit\"", nullptr},
    {"close}.bit", "\"close}.bit\"", nullptr},
    {"semi;colon", "\"semi;colon\"", nullptr},
    {"line\nbreak", "\"line\nbreak\"", nullptr},
    {"", "\"\"", nullptr},
    {"$env(HOME)", nullptr, nullptr},
};

class TclWord : public ::testing::Test {
 protected:
  void SetUp() override { interp_ = Tcl_CreateInterp(); }
  void TearDown() override { Tcl_DeleteInterp(interp_); }
  // What a script "set v <word>" stores.
  std::string ReadBack(const std::string& word) {
    const std::string script = "set v " + word;
    EXPECT_EQ(Tcl_Eval(interp_, script.c_str()), TCL_OK) << script;
    return Tcl_GetStringResult(interp_);
  }
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(TclWord, PlainValuesKeepTheirTextAndEveryValueReadsBackAsOneWord) {
  for (const WordCase& c : kCases) {
    const std::string value = c.value;
    const std::string quoted = QuotedTclWord(value);
    const std::string bare = BareTclWord(value);
    if (c.quoted) EXPECT_EQ(quoted, c.quoted) << value;
    else EXPECT_NE(quoted, "\"" + value + "\"") << value;
    if (c.bare) EXPECT_EQ(bare, c.bare) << value;
    else EXPECT_NE(bare, value) << value;
    EXPECT_EQ(ReadBack(quoted), value) << quoted;
    EXPECT_EQ(ReadBack(bare), value) << bare;
    EXPECT_EQ(ReadBack(ListQuotedTclWord(value)), value);
  }
}

TEST_F(TclWord, ACommandSubstitutionInAFileNameIsNeverRun) {
  Tcl_Eval(interp_, "set ran 0; proc boom {} { set ::ran 1; return X }");
  const std::string value = "t[boom]$x.bit";
  EXPECT_EQ(ReadBack(QuotedTclWord(value)), value);
  EXPECT_EQ(ReadBack(BareTclWord(value)), value);
  Tcl_Eval(interp_, "set ran");
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "0");
}

}  // namespace
