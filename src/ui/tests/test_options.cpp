// Option helpers of the command handlers and the case-insensitive text
// comparison.
#include <gtest/gtest.h>
#include <tcl.h>

#include <climits>
#include <string>
#include <vector>

#include "bits/tests/message_capture.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

int NoopCmd(Tcl_Interp*, int, Tcl_Obj* const[]) { return TCL_OK; }

// Runs once before the first test. The four commands are never executed; they exist for their
// usage texts, from which the positional tests learn which options take a value and where the
// placeholders stand.
class OptionsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterMessageCatalogue();
    // Two placeholders come before the options, and "name" also occurs inside -host_name, which a
    // plain text search would mistake for it.
    RegisterCommand("t_efuse", 1, "name value -chip <string> -cable <integer> -host_name <string> -spd <integer>", "",
                    NoopCmd);
    // The placeholder stands after the options here, and the only "name" is the one inside
    // -host_name.
    RegisterCommand("t_phy", 0, "-addr <string> -cable <integer> -host_name <string> value", "", NoopCmd);
    RegisterCommand("t_gui", 1, "param_name param_value --help", "", NoopCmd);
    // The usage lists -v twice, as a flag both times, next to -w and -x, which take a value. The
    // double blank before "row" must not count as an empty word.
    RegisterCommand("t_mixed", 0, "-v -w <list> -x <pair> -v  row sec col", "", NoopCmd);
    GetThreadInterp();  // Tcl is set up before any object is made
  }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new OptionsEnvironment);

// A word array built from texts; objv[0] is the command word.
class Words {
 public:
  Words(std::initializer_list<std::string> words) {
    // Made with an explicit length, so a NUL byte inside a word is kept, which ObjText needs for
    // its "a\0b" word.
    for (const auto& w : words) Add(Tcl_NewStringObj(w.data(), static_cast<int>(w.size())));
  }
  ~Words() {
    for (Tcl_Obj* o : objs_) Tcl_DecrRefCount(o);
  }
  // Takes a reference of its own, so a newly made object can be passed straight in; the destructor
  // gives that reference back, and the test need not free anything.
  void Add(Tcl_Obj* o) {
    Tcl_IncrRefCount(o);
    objs_.push_back(o);
  }
  int objc() const { return static_cast<int>(objs_.size()); }
  // Points into the vector's storage, so a later Add may move it. Ask for it again after adding
  // words.
  Tcl_Obj* const* objv() const { return objs_.data(); }

 private:
  std::vector<Tcl_Obj*> objs_;
};

TEST(ObjText, StringFormsAndPureNumbers) {
  Words w{"cmd", std::string("a\0b", 3)};
  EXPECT_EQ(ObjToString(w.objv()[1]), std::string("a\0b", 3));
  // Made as numbers and not from text, so ObjToString has to produce the text itself: the double
  // comes out with six decimals, "0.500000", and not as "0.5".
  Tcl_Obj* d = Tcl_NewDoubleObj(0.5);
  Tcl_Obj* i = Tcl_NewIntObj(-42);
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  // The element "a b" holds a blank, so the list's text puts it in braces while "c" stays bare.
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewStringObj("a b", -1));
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewStringObj("c", -1));
  w.Add(d);
  w.Add(i);
  w.Add(l);
  EXPECT_EQ(ObjToString(d), "0.500000");
  EXPECT_EQ(ObjToString(i), "-42");
  EXPECT_EQ(ObjToString(l), "{a b} c");
  // Leaves out the three objects added last, so "cmd" and the NUL word remain: 3 + 1 + 3 = 7
  // bytes, with the command word included and the NUL kept.
  EXPECT_EQ(JoinArgs(w.objc() - 3, w.objv()), std::string("cmd a\0b", 7));
  EXPECT_EQ(JoinArgs(0, w.objv()), "");
}

TEST(Options, HasOptionLooksAtEveryArgumentWord) {
  // Word 0 is also "-v", but it is the last word that makes the first check true. The single-word
  // array below shows that word 0 alone does not count.
  Words w{"-v", "-bit", "-v"};
  EXPECT_TRUE(HasOption(w.objc(), w.objv(), "-v")) << "a value word equal to the option counts";
  EXPECT_TRUE(HasOption(w.objc(), w.objv(), "-bit"));
  Words only{"-v"};
  EXPECT_FALSE(HasOption(only.objc(), only.objv(), "-v")) << "the command word itself is not searched";
  // Option names are matched with their case, unlike the values compared by the NoCase helpers
  // below.
  EXPECT_FALSE(HasOption(w.objc(), w.objv(), "-V"));
}

TEST(Options, GetOptionStringCases) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    std::string value;
  };
  // The first match wins, a longer or shorter name is no match, and blanks around the value are
  // removed. A value that begins with '-' returns false but is still written to the output, so
  // callers must look at the result and not at the value.
  const std::vector<Case> cases = {
      {{"-output"}, false, "keep"},
      {{"-output", " a.bit "}, true, "a.bit"},
      {{"-output", "-5"}, false, "-5"},
      {{"-output", ""}, true, ""},
      {{"-x", "1", "-output", "o.svf", "-output", "second"}, true, "o.svf"},
      {{"-out", "x"}, false, "keep"},
  };
  for (const Case& c : cases) {
    Words w{"cmd"};
    for (const auto& s : c.words) w.Add(Tcl_NewStringObj(s.c_str(), -1));
    // A start value that no case supplies, so "keep" afterwards proves that the output was not
    // touched.
    std::string value = "keep";
    EXPECT_EQ(GetOptionString(w.objc(), w.objv(), "-output", value), c.ok) << c.words.size();
    EXPECT_EQ(value, c.value);
  }
}

TEST(Options, GetOptionIntCases) {
  struct Case {
    std::string text;
    bool ok;
    int value;
  };
  // An empty text and a lone "-" read as 0 and count as success. Refused are signs in the middle,
  // hex, blanks and values one past either end of int; 2147483648 is not wrapped to a negative
  // number.
  const std::vector<Case> cases = {
      {"+12", true, 12},        {"-7", true, -7},           {"1-2", false, 99},        {"12a", false, 99},
      {"0x10", false, 99},      {"", true, 0},              {"-", true, 0},            {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN}, {"2147483648", false, 99}, {"-2147483649", false, 99},
      {"99999999999999999999999", false, 99}, {" 5", false, 99},
  };
  for (const Case& c : cases) {
    Words w{"cmd", "-spd", c.text};
    // 99 is in no case's text, so a refused text that still wrote part of its digits would show.
    int value = 99;
    EXPECT_EQ(GetOptionInt(w.objc(), w.objv(), "-spd", value), c.ok) << "[" << c.text << "]";
    EXPECT_EQ(value, c.value) << "[" << c.text << "]";
  }
  // The option is the last word, so there is no value to read and the output stays as it was.
  Words last{"cmd", "-spd"};
  int value = 99;
  EXPECT_FALSE(GetOptionInt(last.objc(), last.objv(), "-spd", value));
  EXPECT_EQ(value, 99);
}

// Number texts against a range: every text that does not fit is refused,
// none is wrapped, cut or read in part.
TEST(Options, NumberTextAgainstItsRange) {
  // Bits(15) means 0 to 2^15 - 1 = 0x7FFF and accepts decimal or 0x hex without a plus sign.
  // Between takes both ends as valid and reads signed decimal only, so "+5" fails for one kind of
  // range and "+8" passes for the other.
  const NumberRange addr15 = NumberRange::Bits(15), word = NumberRange::Bits(32);
  const NumberRange count = NumberRange::Between(1, 765), offset = NumberRange::Between(-8, 8);
  struct Case {
    std::string text;
    const NumberRange* range;
    bool ok;
    long long value;
    const char* why;
  };
  // The reason separates two failures. "-16" against a bit range is a readable number that lies
  // outside it, while "0x1G" is no number at all. Digits beyond 64 bits still count as out of
  // range.
  const std::vector<Case> cases = {
      {"0x7FFF", &addr15, true, 0x7FFF, ""},
      {"16", &addr15, true, 16, ""},
      {"0x8000", &addr15, false, 0, "out of range 0 to 0x7FFF"},
      {"0x1FFFFFFFF", &addr15, false, 0, "out of range 0 to 0x7FFF"},
      {"-16", &addr15, false, 0, "out of range 0 to 0x7FFF"},
      {"-0x10", &addr15, false, 0, "out of range 0 to 0x7FFF"},
      {"+5", &word, false, 0, "not a number (decimal or 0x hex)"},
      {"0x", &word, false, 0, "not a number"},
      {"0xFFFFFFFF", &word, true, 0xFFFFFFFFLL, ""},
      {"0x100000000", &word, false, 0, "out of range 0 to 0xFFFFFFFF"},
      {"4294967296", &word, false, 0, "out of range"},
      {"0x1G", &word, false, 0, "not a number"},
      {"1G", &word, false, 0, "not a number"},
      {"", &word, false, 0, "not a number"},
      {"99999999999999999999999999", &word, false, 0, "out of range"},
      {"0xFFFFFFFFFFFFFFFFFFFF", &word, false, 0, "out of range"},
      {"0x10000000000000000", &word, false, 0, "out of range"},  // 2^64: no wrap to 0
      {"18446744073709551616", &word, false, 0, "out of range"},
      {"765", &count, true, 765, ""},
      {"766", &count, false, 0, "out of range 1 to 765"},
      {"0", &count, false, 0, "out of range 1 to 765"},
      {"2147483647", &count, false, 0, "out of range 1 to 765"},
      {"0x10", &count, false, 0, "not a decimal number"},
      {"-8", &offset, true, -8, ""},
      {"+8", &offset, true, 8, ""},
      {"-9", &offset, false, 0, "out of range -8 to 8"},
      {"--1", &offset, false, 0, "not a decimal number"},
  };
  for (const Case& c : cases) {
    long long value = -99;
    std::string why;
    EXPECT_EQ(ParseNumberText(c.text, *c.range, value, why), c.ok) << "[" << c.text << "]";
    // The value is checked only on success. On failure the reason is searched for as a part of the
    // message, since some rows give just its beginning.
    if (c.ok) EXPECT_EQ(value, c.value) << "[" << c.text << "]";
    else EXPECT_NE(why.find(c.why), std::string::npos) << "[" << c.text << "] " << why;
  }
}

// The option reader names the option and its text in PRG-8001; a missing
// option keeps the value, an option without its value is refused.
TEST(Options, NumberOptionReportsTheOption) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    uint32_t value;
    const char* message;
  };
  // The output starts at 7, so 7 marks a value that was left alone. Without -addr the reader
  // succeeds and keeps it; with -addr as the last word or followed by "-w" it fails with "needs a
  // value". "-16" is taken as a value and refused by range.
  const std::vector<Case> cases = {
      {{"cmd", "-addr", "0x10"}, true, 0x10, ""},
      {{"cmd", "-w"}, true, 7, ""},
      {{"cmd", "-addr", "0x1FFFFFFFF"}, false, 7, "PRG-8001 ERROR: Tag -addr 0x1FFFFFFFF: out of range 0 to 0xFFFFFFFF"},
      {{"cmd", "-addr", "-16"}, false, 7, "PRG-8001 ERROR: Tag -addr -16: out of range 0 to 0xFFFFFFFF"},
      {{"cmd", "-addr", "-w"}, false, 7, "PRG-8001 ERROR: Tag -addr: needs a value"},
      {{"cmd", "-addr"}, false, 7, "PRG-8001 ERROR: Tag -addr: needs a value"},
  };
  for (const Case& c : cases) {
    // Starts empty because these cases bring their own command word.
    Words w{};
    for (const std::string& t : c.words) w.Add(Tcl_NewStringObj(t.data(), static_cast<int>(t.size())));
    uint32_t value = 7;
    qn_test::MessageCapture msg;
    EXPECT_EQ(ReadNumberOption(w.objc(), w.objv(), "Tag", "-addr", NumberRange::Bits(32), value), c.ok)
        << c.words.size();
    EXPECT_EQ(value, c.value);
    // An empty message in the table means that nothing at all may be reported, not only that the
    // text is unknown.
    if (*c.message) EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    else EXPECT_TRUE(msg.lines().empty()) << msg.text();
  }
}

// A leniently read count is refused only for digits above the bound,
// however many; other texts are left to the command's own reading.
TEST(Options, CountAboveTheBoundIsRefused) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    const char* message;
  };
  // Only the upper bound is enforced: 0 and -3 pass although the message speaks of 1 to 1024. The
  // 23-digit text must be refused by its digits, as it fits in no 64-bit integer.
  const std::vector<Case> cases = {
      {{"cmd", "-n", "1024"}, true, ""},
      {{"cmd", "-n", "0"}, true, ""},
      {{"cmd", "-n", "-3"}, true, ""},
      {{"cmd", "-n", "abc"}, true, ""},
      {{"cmd", "-n"}, true, ""},
      {{"cmd"}, true, ""},
      {{"cmd", "-n", "1025"}, false, "PRG-8001 ERROR: Tag: -n 1025: out of range 1 to 1024"},
      {{"cmd", "-n", "2147483648"}, false, "PRG-8001 ERROR: Tag: -n 2147483648: out of range 1 to 1024"},
      {{"cmd", "-n", "99999999999999999999999"}, false, "-n 99999999999999999999999: out of range 1 to 1024"},
  };
  for (const Case& c : cases) {
    Words w{};
    for (const std::string& t : c.words) w.Add(Tcl_NewStringObj(t.data(), static_cast<int>(t.size())));
    qn_test::MessageCapture msg;
    EXPECT_EQ(RefuseCountAbove(w.objc(), w.objv(), "Tag:", "-n", 1024), c.ok) << c.words.size();
    if (*c.message) EXPECT_TRUE(msg.Contains(c.message)) << msg.text();
    else EXPECT_TRUE(msg.lines().empty()) << msg.text();
  }
}

TEST(Options, GetOptionDoubleCases) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  // The exponent letter must be a small e: "2e+3" reads as 2000, but "1E5" is refused. A second
  // dot, a second exponent or a sign in the middle is refused as well, and an empty text reads as
  // 0.
  const std::vector<Case> cases = {
      {"1.5e-3", true, 0.0015}, {"-.5", true, -0.5}, {"1.2.3", false, 7}, {"1E5", false, 7},
      {"2e+3", true, 2000},     {"", true, 0.0},     {"1e2e3", false, 7}, {"1-2", false, 7},
      {"+3", true, 3},
  };
  for (const Case& c : cases) {
    Words w{"cmd", "-freq", c.text};
    double value = 7;
    EXPECT_EQ(GetOptionDouble(w.objc(), w.objv(), "-freq", value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

TEST(Options, GetOptionListCases) {
  // An interpreter of its own, because a list that does not parse leaves its error text in the
  // interpreter's result.
  Tcl_Interp* interp = Tcl_CreateInterp();
  // Shared by the blocks below on purpose. The first one fills it with two elements, and the
  // empty-list block checks that they are still there, so the order of the blocks matters.
  std::vector<std::string> values{"old"};
  {
    Words w{"cmd", "-g", "{a b} c"};
    EXPECT_EQ(GetOptionList(interp, w.objc(), w.objv(), "-g", values), 2);
    EXPECT_EQ(values, (std::vector<std::string>{"a b", "c"}));
  }
  {
    // A word that begins with '-' is taken for the next option and not for a list, so the count is
    // 0.
    Words w{"cmd", "-g", "-x"};
    EXPECT_EQ(GetOptionList(interp, w.objc(), w.objv(), "-g", values), 0);
  }
  {
    // The open brace is never closed, so Tcl cannot split the text. The count is 0 here too, and
    // only the interpreter's result tells this from an option without a list.
    Words w{"cmd", "-g", "{a b"};
    EXPECT_EQ(GetOptionList(interp, w.objc(), w.objv(), "-g", values), 0);
    EXPECT_NE(std::string(Tcl_GetStringResult(interp)), "");
  }
  {
    Words w{"cmd", "-g", ""};
    EXPECT_EQ(GetOptionList(interp, w.objc(), w.objv(), "-g", values), 0);
    EXPECT_EQ(values, (std::vector<std::string>{"a b", "c"})) << "an empty list leaves the output";
  }
  {
    Words w{"cmd", "-g"};
    EXPECT_EQ(GetOptionList(interp, w.objc(), w.objv(), "-g", values), 0);
  }
  Tcl_DeleteInterp(interp);
}

TEST(Options, NegativeNumbers) {
  // The accepted form is a minus sign and digits, with a dot only when digits stand on both sides
  // of it. Exponents are not part of it.
  for (const char* yes : {"-5", "-0.25", "-10.0"}) EXPECT_TRUE(IsNegativeNumber(yes)) << yes;
  for (const char* no : {"-", "-5.", "-.5", "-1e3", "5", "--5", "-5a", ""}) EXPECT_FALSE(IsNegativeNumber(no)) << no;
  // Option values can be long hex texts.
  EXPECT_TRUE(IsNegativeNumber("-" + std::string(300000, '9')));
  // The one wrong character is the last, so the whole text has to be read before the answer is
  // known, and the length alone must not cause a failure.
  EXPECT_FALSE(IsNegativeNumber("-" + std::string(300000, '9') + "x"));
}

TEST(Positional, PlaceholdersMatchWholeUsageWords) {
  struct Case {
    std::vector<std::string> words;
    std::string placeholder;
    std::string expected;
  };
  // The placeholder's position is taken from the usage, then the words are counted with options
  // and their values left out. In "-chip X key1 0xff" X belongs to -chip, so key1 is first and
  // 0xff second. For t_mixed, -v takes no value, so in "-v 1 2 3" the word 1 is already the first
  // argument.
  const std::vector<Case> cases = {
      {{"t_efuse", "key1", "0xff", "-chip", "X"}, "name", "key1"},
      {{"t_efuse", "key1", "0xff", "-chip", "X"}, "value", "0xff"},
      {{"t_efuse", "-chip", "X", "key1", "0xff"}, "value", "0xff"},
      {{"t_efuse", "key1"}, "value", ""},
      {{"t_phy", "-addr", "0x10", "5"}, "value", "5"},
      // "name" occurs inside -host_name only: no positional argument.
      {{"t_phy", "-host_name", "h", "-addr", "0x10", "5"}, "name", ""},
      {{"t_gui", "download_debug", "1"}, "param_value", "1"},
      {{"t_gui", "download_debug", "1"}, "param_name", "download_debug"},
      {{"t_mixed", "-v", "1", "2", "3"}, "sec", "2"},
      {{"t_mixed", "-w", "{a b}", "-x", "p", "1", "2", "3"}, "col", "3"},
      {{"no_such_cmd", "a"}, "name", ""},
      {{"t_efuse", "a"}, "missing", ""},
  };
  for (const Case& c : cases) {
    Words w{};
    for (const auto& s : c.words) w.Add(Tcl_NewStringObj(s.c_str(), -1));
    EXPECT_EQ(GetPositionalArg(w.objc(), w.objv(), c.placeholder), c.expected)
        << c.words[0] << " " << c.placeholder;
  }
  const std::string phy = GetFullUsage(*FindCommand("t_phy"));
  // Positions count from 1, and 0 means that the usage has no such placeholder.
  EXPECT_EQ(PlaceholderPosition(phy, "value"), 1);
  EXPECT_EQ(PlaceholderPosition(phy, "name"), 0);
  EXPECT_EQ(PlaceholderPosition(GetFullUsage(*FindCommand("t_efuse")), "value"), 2);
  EXPECT_FALSE(IsFlagOption(phy, "-addr"));
  // An option the usage does not know counts as a flag, so the word after it is not taken as its
  // value.
  EXPECT_TRUE(IsFlagOption(phy, "-unknown"));
  EXPECT_TRUE(IsFlagOption("-a -b", "-b"));
  // Being followed by another word is not enough to take a value: only a word in angle brackets
  // makes -v more than a flag, and "row" is a placeholder of its own.
  EXPECT_TRUE(IsFlagOption("-v -w <list> -v  row", "-v"));
  EXPECT_FALSE(IsFlagOption("-x -x <pair>", "-x")) << "repeats of the option are skipped";
}

TEST(TextCompare, EqualAndContainsIgnoreAsciiCaseOnly) {
  struct Case {
    std::string a, b;
    bool equal, contains;
  };
  // The contains column asks whether a holds b, so the PLL rows differ by direction. An empty b is
  // found in "abc" but not in an empty a. The bytes 0xC4 and 0xE4 differ by 0x20 just as 'A' and
  // 'a' do, yet they must stay different.
  const std::vector<Case> cases = {
      {"stateholdio", "StateHoldIO", true, true},
      {"", "", true, false},
      {"PLL_1", "PLL_10", false, false},
      {"PLL_10", "pll_1", false, true},
      {"\xC4", "\xE4", false, false},
      {"# Architecture: x", "architecture", false, true},
      {"abc", "abcd", false, false},
      {"abc", "", false, true},
      {"0A1B2C3D", "0a1b2c3d", true, true},
      {"66MHz", "66mhz", true, true},
      {"xxAB", "ab", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ContainsNoCase(c.a, c.b), c.contains) << c.a << " / " << c.b;
  }
}

TEST(TextCompare, AffixesAndLetterCaseCopies) {
  struct Case {
    std::string text, affix;
    bool starts, ends;
  };
  // An empty affix matches at both ends, even of an empty text, which differs from ContainsNoCase
  // above. An affix longer than the text never matches.
  const std::vector<Case> cases = {
      {"design.BIT", ".bit", false, true},
      {"TR7L45CG", "tr7", true, false},
      {"abc", "", true, true},
      {"", "", true, true},
      {"ab", "abc", false, false},
      {"\xC4x", "\xE4x", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithNoCase(c.text, c.affix), c.starts) << c.text << " / " << c.affix;
    EXPECT_EQ(EndsWithNoCase(c.text, c.affix), c.ends) << c.text << " / " << c.affix;
  }
  EXPECT_EQ(ToLowerText("IdLe_9\xC4"), "idle_9\xC4");
  EXPECT_EQ(ToUpperText("drpause-z\xE4"), "DRPAUSE-Z\xE4");
  // Per character: only the 26 ASCII letters of each case move.
  int lowered = 0, raised = 0;
  // Goes through all 256 byte values, so bytes above 127, negative where char is signed, are
  // covered as well. Each comparison adds 1 for a changed byte.
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    lowered += ToLowerChar(c) != c;
    raised += ToUpperChar(c) != c;
  }
  EXPECT_EQ(lowered, 26);
  EXPECT_EQ(raised, 26);
  EXPECT_EQ(ToLowerChar('A'), 'a');
  EXPECT_EQ(ToLowerChar('Z'), 'z');
  EXPECT_EQ(ToUpperChar('a'), 'A');
  EXPECT_EQ(ToUpperChar('z'), 'Z');
  EXPECT_EQ(ToUpperChar('@'), '@');
  // '[' comes directly after 'Z', so a range check that is one too wide would turn it into '{'.
  EXPECT_EQ(ToLowerChar('['), '[');
}

TEST(TextCompare, TrimTakesAsciiWhiteSpaceFromBothEnds) {
  // The bytes next to the white space range stay: \b is 0x08 and 0x0E follows \r. So do NUL and
  // 0xA0. The NUL row is built with a length, since a plain literal would end at its first byte.
  const std::pair<std::string, std::string> cases[] = {
      {" \t\r\n\v\f pc1 \f\v\n\r\t ", "pc1"},
      {"a b", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xA0x\xA0", "\xA0x\xA0"},
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
      {"\bx\x0E", "\bx\x0E"},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(TrimText(text), trimmed);
    EXPECT_EQ(TrimView(text), trimmed);
  }
  std::string spaces;
  for (int i = 0; i < 256; ++i)
    if (IsTrimSpace(static_cast<char>(i))) spaces.push_back(static_cast<char>(i));
  // The loop collects in byte order, so the tab at 0x09 comes first and the blank at 0x20 last.
  EXPECT_EQ(spaces, "\t\n\v\f\r ");
}

// The lenient reading of the download commands: an option with no value,
// or with an option word after it, is absent; a number that does not read
// takes the default.
TEST(Options, OptionWordsReadLeniently) {
  // Holds each irregular case once: -bit is followed by another option, -spd has a text that is no
  // number, and -file is the last word.
  Words w{"download", "-mode", "jtag", "-bit", "-spd", "x", "-cable", "2", "-file"};
  const OptionWords o{w.objc(), w.objv()};
  EXPECT_EQ(o.Text("-mode"), "jtag");
  EXPECT_TRUE(o.Given("-mode"));
  EXPECT_EQ(o.Text("-bit"), "");  // followed by "-spd"
  EXPECT_FALSE(o.Given("-bit"));
  std::string raw;
  // This form of Text returns false but still writes the word it found, so raw is no proof of a
  // value. The one-argument form gives an empty text for the same option.
  EXPECT_FALSE(o.Text("-bit", raw));
  EXPECT_EQ(raw, "-spd");  // as GetOptionString leaves it
  EXPECT_EQ(o.Text("-file"), "");
  EXPECT_EQ(o.Text("-none"), "");
  // For an option that is absent altogether, raw is not written at all.
  raw = "kept";
  EXPECT_FALSE(o.Text("-none", raw));
  EXPECT_EQ(raw, "kept");
  // Starts as true so that the false below can only come from Int, which writes the flag on
  // failure as well as on success.
  bool given = true;
  EXPECT_EQ(o.Int("-spd", 6, &given), 6);
  EXPECT_FALSE(given);
  EXPECT_EQ(o.Int("-cable", 0, &given), 2);
  EXPECT_TRUE(given);
  EXPECT_EQ(o.Int("-none", -1), -1);
  // Has asks only whether the word is there, so it is true for -file although Text found no value
  // for it.
  EXPECT_TRUE(o.Has("-file"));
}

TEST(TextCompare, OneOfTheWords) {
  EXPECT_TRUE(IsOneOfNoCase("Program_SPI", {"erase_spi", "program_spi"}));
  // The whole text has to match apart from letter case; the blank at the end is not trimmed away.
  EXPECT_FALSE(IsOneOfNoCase("program_spi ", {"erase_spi", "program_spi"}));
  EXPECT_FALSE(IsOneOfNoCase("", {"a"}));
  EXPECT_FALSE(IsOneOfNoCase("a", {}));
}

}  // namespace
