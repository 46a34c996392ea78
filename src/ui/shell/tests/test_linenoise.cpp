/*
 * Feeds scripted key codes to the console line editor and compares the returned line, the history
 * and the drawn output with what each script should give. The editor is driven through free
 * functions whose settings outlast a call, so the fixture resets history, callbacks, mode and
 * terminal around each test. Tests queue keys on a fake terminal, run a read, then look at the
 * result, the raw output or the screen rows. Cases assign a new fake terminal into the same
 * object, so the pointer given to the editor stays valid. The fixture does not reset the history
 * file path, so tests that set it put it back themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "fake_terminal.h"
#include "platform/console.h"
#include "test_support.h"
#include "ui/shell/linenoise.h"

using namespace qn_platform;

namespace {

// The carriage return that ends a line. Code 10 (Ctrl-J) is not a substitute: in the reverse
// search it keeps the match and editing goes on.
constexpr int kEnter = 13;

class LineEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    LineEditorClearHistory();
    LineEditorSetHistoryMaxLen(100);
    LineEditorSetCompletionCallback(nullptr, nullptr);
    LineEditorSetHintsCallback(nullptr, nullptr);
    LineEditorSetHistoryFilter(nullptr);
    LineEditorSetMultiLine(true);
    // The editor gets the address of the member, so queue keys and replace the terminal through
    // `term` itself; another object would not be read.
    LineEditorSetTerminal(&term);
  }
  void TearDown() override {
    // The terminal is a member and dies with the fixture, so the editor must let go of it first.
    LineEditorSetTerminal(nullptr);
    LineEditorSetCompletionCallback(nullptr, nullptr);
    LineEditorSetHintsCallback(nullptr, nullptr);
    LineEditorClearHistory();
  }
  // An empty optional means end of input, while an empty string is a line entered with nothing on
  // it.
  std::optional<std::string> Read(const std::string& prompt = "qn > ") { return LineEditorRead(prompt); }

  FakeTerminal term;
};

struct KeyCase {
  const char* name;
  std::vector<int> keys;
  std::string line;
};

// Going through unsigned char keeps bytes from 0x80 up positive where char is signed: 0xa0 becomes
// 160, not -96. Negative values have to stay free, since -1 serves as a key that ends the input.
std::vector<int> Text(const std::string& s) {
  std::vector<int> v;
  for (unsigned char c : s) v.push_back(c);
  return v;
}

// Lets a script mix typed text with raw key codes, as in Text("abc") followed by {127, 8}, which
// gives five keys.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

}  // namespace

// Each case types its text, moves or edits with control keys, and often inserts an X to show where
// the cursor ended up.
TEST_F(LineEditorTest, EditingKeys) {
  // Codes 1 to 26 are the Ctrl letters in alphabetical order, so 1 is Ctrl-A and 23 is Ctrl-W; 226
  // and 230 move by a word. In "ctrl-t inside" the cursor stands at 1, the swap makes "bac" and
  // moves it to 2, and X gives "baXc". In "ctrl-u kills head" two steps left from 11 put the
  // cursor at 9, so only "ld" remains. Among the high codes, 225, 233 and 250 are dropped, but 224
  // and 251 are inserted as text.
  const std::vector<KeyCase> cases = {
      {"plain", Join({Text("abc")}), "abc"},
      {"left insert", Join({Text("abc"), {kKeyLeft, kKeyLeft}, Text("X")}), "aXbc"},
      {"ctrl-b ctrl-f", Join({Text("abc"), {2, 2, 6}, Text("X")}), "abXc"},
      {"left at start stays", Join({Text("ab"), {1, kKeyLeft, kKeyLeft}, Text("X")}), "Xab"},
      {"right at end stays", Join({Text("ab"), {kKeyRight}, Text("X")}), "abX"},
      {"home end", Join({Text("bc"), {kKeyHome}, Text("a"), {kKeyEnd}, Text("d")}), "abcd"},
      {"ctrl-e", Join({Text("bc"), {1}, Text("a"), {5}, Text("d")}), "abcd"},
      {"backspace", Join({Text("abc"), {127, 8}}), "a"},
      {"backspace at start", Join({Text("ab"), {1, 127}}), "ab"},
      {"ctrl-d deletes under cursor", Join({Text("abc"), {1, 4}}), "bc"},
      {"delete key", Join({Text("abc"), {kKeyLeft, kKeyDelete}}), "ab"},
      {"delete at end", Join({Text("abc"), {kKeyDelete}}), "abc"},
      {"ctrl-k then ctrl-y", Join({Text("hello world"), {1, 230}, {11}, {5, 25}}), "hello world"},
      {"ctrl-k kills tail", Join({Text("hello world"), {1, 230, 11}}), "hello "},
      {"ctrl-u kills head", Join({Text("hello world"), {kKeyLeft, kKeyLeft, 21}}), "ld"},
      {"ctrl-w", Join({Text("foo bar  "), {23}}), "foo "},
      {"ctrl-w twice", Join({Text("foo bar"), {23, 23}}), ""},
      {"ctrl-y without capture", Join({Text("ab"), {25}}), "ab"},
      {"ctrl-t at end", Join({Text("abc"), {20}}), "acb"},
      {"ctrl-t inside", Join({Text("abc"), {1, kKeyRight, 20}, Text("X")}), "baXc"},
      {"ctrl-t at start", Join({Text("abc"), {1, 20}}), "abc"},
      {"ctrl-v inserts a control key", Join({Text("a"), {22, 3}, Text("b")}), "a\x03" "b"},
      {"ctrl-v then arrow inserts nothing", Join({Text("a"), {22, kKeyUp}, Text("b")}), "ab"},
      {"word left", Join({Text("ab cd ef"), {226}, Text("X")}), "ab cd Xef"},
      {"word left over spaces", Join({Text("ab cd  "), {226}, Text("X")}), "ab Xcd  "},
      {"word right", Join({Text("ab cd ef"), {1, 230}, Text("X")}), "ab Xcd ef"},
      {"ignored keys", Join({Text("a"), {0, 26, kKeyInsert, 27, 31, 225, 233, 250}, Text("b")}), "ab"},
      {"latin-1 inserted", Join({Text("a"), {0xa0, 0xe0, 251, 255}}), "a\xa0\xe0\xfb\xff"},
      {"tab inserted without completion", Join({Text("a"), {9}, Text("b")}), "a\tb"},
      {"ctrl-l keeps the text", Join({Text("ab"), {12}, Text("c")}), "abc"},
  };
  for (const auto& c : cases) {
    // Also zeroes the begin and end counts and the output, so the checks below concern this case
    // alone.
    term = FakeTerminal();
    for (int k : c.keys) term.Keys({k});
    term.Keys({kEnter});
    auto line = Read();
    ASSERT_TRUE(line.has_value()) << c.name;
    EXPECT_EQ(*line, c.line) << c.name;
    // Unread keys would mean that the read ended before the final Enter.
    EXPECT_FALSE(term.KeysLeft()) << c.name;
    // The terminal must be entered and left exactly once per read, whatever keys were pressed.
    EXPECT_EQ(term.begins, 1) << c.name;
    EXPECT_EQ(term.ends, 1) << c.name;
    // While a read runs, the history holds one extra entry for the line being edited. The read
    // itself adds nothing lasting; keeping a line is up to the caller.
    EXPECT_TRUE(LineEditorGetHistory().empty()) << c.name << ": the scratch entry must be gone";
  }
}

TEST_F(LineEditorTest, EndOfInputAndInterrupt) {
  term.Keys({4});  // Ctrl-D on an empty line
  EXPECT_FALSE(Read().has_value());
  // The line breaks are written even though no line is returned.
  EXPECT_EQ(term.output.substr(term.output.size() - 3), "\r\n\n");  // two line breaks

  term = FakeTerminal();
  term.Type("abc");  // keys run out: the text typed so far
  auto line = Read();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "abc");

  term = FakeTerminal();
  term.Type("ab");
  // The cursor stands between a and b here, so this also shows that Ctrl-C drops the text on both
  // sides of it.
  term.Keys({kKeyLeft, 3});  // Ctrl-C clears the line and editing goes on
  term.Type("c");
  term.Keys({kEnter});
  line = Read();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "c");
  // Ctrl-C restarts the line within the same read, without leaving the terminal in between.
  EXPECT_EQ(term.ends, 1);
}

TEST_F(LineEditorTest, HistoryNavigation) {
  LineEditorAddHistory("one");
  LineEditorAddHistory("two");
  // A return of 0 means that nothing was added, and 1 that the entry was stored.
  EXPECT_EQ(LineEditorAddHistory("two"), 0);  // repeat of the newest entry
  ASSERT_EQ(LineEditorGetHistory().size(), 2u);

  // Codes 16 and 14 act like Up and Down. Page Up jumps to the oldest entry and Page Down back to
  // the line being typed. Typed text must survive the trip: "new" is stored in the scratch entry
  // on the first Up and comes back on the way down.
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string line;
  } cases[] = {
      {"up", {kKeyUp}, "two"},
      {"up up", {kKeyUp, 16}, "one"},
      {"up past the oldest", {kKeyUp, kKeyUp, kKeyUp, kKeyUp}, "one"},
      {"down on the newest", Join({Text("new"), {kKeyDown}}), "new"},
      {"up then down", Join({Text("new"), {kKeyUp, 14}}), "new"},
      {"page up", Join({Text("new"), {kKeyPageUp}}), "one"},
      {"page up then page down", Join({Text("new"), {kKeyPageUp, kKeyPageDown}}), "new"},
  };
  for (const auto& c : cases) {
    term = FakeTerminal();
    for (int k : c.keys) term.Keys({k});
    term.Keys({kEnter});
    auto line = Read();
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(*line, c.line) << c.name;
    // Moving away stores the shown line into its entry, so entries that were merely visited must
    // come out unchanged.
    EXPECT_EQ(LineEditorGetHistory(), (std::vector<std::string>{"one", "two"})) << c.name;
  }

  // An older entry that was recalled and edited is replaced as soon as the
  // user navigates away from it.
  term = FakeTerminal();
  // Two steps up show "one", X makes it "oneX", and Down stores that before showing "two". The
  // edit stays in the history although Enter returned another line.
  term.Keys({kKeyUp, kKeyUp});
  term.Type("X");
  term.Keys({kKeyDown, kEnter});
  auto line = Read();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "two");
  EXPECT_EQ(LineEditorGetHistory(), (std::vector<std::string>{"oneX", "two"}));
}

TEST_F(LineEditorTest, HistoryMaximum) {
  // A maximum of 0 is refused, which the return value 0 reports.
  EXPECT_EQ(LineEditorSetHistoryMaxLen(0), 0);
  EXPECT_EQ(LineEditorSetHistoryMaxLen(3), 1);
  // The fourth entry pushes out "a", the oldest, and still counts as added.
  for (const char* e : {"a", "b", "c", "d"}) EXPECT_EQ(LineEditorAddHistory(e), 1);
  EXPECT_EQ(LineEditorGetHistory(), (std::vector<std::string>{"b", "c", "d"}));
  // Lowering the maximum trims at once, again from the oldest end: "b" goes.
  EXPECT_EQ(LineEditorSetHistoryMaxLen(2), 1);
  EXPECT_EQ(LineEditorGetHistory(), (std::vector<std::string>{"c", "d"}));
}

TEST_F(LineEditorTest, HistoryFileRoundTrip) {
  qn_test::TempDir dir;
  // Each entry needs care in a file with one entry per line: a backslash, a line feed, a carriage
  // return, and a backslash right before the line end.
  const std::vector<std::string> entries = {"puts a\\b", "two\nlines", "cr\rhere", "trailing\\", "plain"};
  for (const auto& e : entries) LineEditorAddHistory(e);
  std::string path = (dir / "hist").string();
  // The user's alone, also over a file that others could read.
  qn_test::WriteFile(path, "old\n");
  // Starts with a wider mode than wanted, so that the check after saving proves the mode was
  // narrowed and not just left as it was.
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ASSERT_EQ(LineEditorSaveHistory(path), 0);
  // Line breaks are written as \n and \r, and backslashes are doubled. Without the doubling, an
  // entry holding a backslash followed by the letter n would load as a line break.
  EXPECT_EQ(qn_test::ReadFile(path), "puts a\\\\b\ntwo\\nlines\ncr\\rhere\ntrailing\\\\\nplain\n");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Just the history file itself may remain in the folder; a leftover temporary file would make
  // the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  // Emptied first, so that the comparison below can only pass on what the load brings in.
  LineEditorClearHistory();
  ASSERT_EQ(LineEditorLoadHistory(path), 0);
  EXPECT_EQ(LineEditorGetHistory(), entries);

  EXPECT_EQ(LineEditorLoadHistory((dir / "missing").string()), -1);
  EXPECT_EQ(LineEditorSaveHistory((dir / "no" / "such" / "folder").string()), -1);

  // CR LF files, a repeat of the previous line, a last line without a line
  // feed, and a lone backslash at a line end.
  qn_test::WriteFile(dir / "crlf", "x\r\nx\r\ny\\\r\nz");
  LineEditorClearHistory();
  ASSERT_EQ(LineEditorLoadHistory((dir / "crlf").string()), 0);
  // The second x is dropped as a repeat, the carriage returns are stripped, and the backslash
  // after y stays as it is because nothing follows it to form an escape.
  EXPECT_EQ(LineEditorGetHistory(), (std::vector<std::string>{"x", "y\\", "z"}));
}

TEST_F(LineEditorTest, CtrlSSavesWithoutFilteredEntries) {
  qn_test::TempDir dir;
  std::string path = (dir / ".history").string();
  LineEditorSetHistoryFile(path);
  // The filter returns true for entries that must stay out of the file.
  LineEditorSetHistoryFilter([](const std::string& e) { return e.find("-key") != std::string::npos; });
  LineEditorAddHistory("encrypt -key 00112233");
  LineEditorAddHistory("expr 1+2");
  term.Type("abc");
  // Code 19 is Ctrl-S, which saves in the middle of the read; editing then goes on until Enter.
  term.Keys({19, kEnter});
  auto line = Read();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "abc");
  // The scratch entry is left out while empty (no navigation yet)...
  EXPECT_EQ(qn_test::ReadFile(path), "expr 1+2\n");

  // ...and saved as last stored once navigation stored the text into it.
  term = FakeTerminal();
  term.Type("abc");
  // Up stores "abc" in the scratch entry and shows "expr 1+2", so the save writes both while Enter
  // returns the recalled line.
  term.Keys({kKeyUp, 19, kEnter});
  line = Read();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "expr 1+2");
  EXPECT_EQ(qn_test::ReadFile(path), "expr 1+2\nabc\n");
  LineEditorSetHistoryFile(".history");
}

namespace {

// Candidates replace the whole line, not just the last word. The last branch also asks for cursor
// 2, which checks that the editor passes on the real cursor position. Any other text gets no
// candidate.
void FruitCompletion(const char* line, size_t cursor, CompletionList& list, void*) {
  std::string l(line);
  if (l == "ap") {
    LineEditorAddCompletion(list, "apple");
    LineEditorAddCompletion(list, "apricot");
  } else if (l == "ba") {
    LineEditorAddCompletion(list, "banana");
  } else if (l == "x ch" && cursor == 2) {
    LineEditorAddCompletion(list, "xyz ch");
  }
}

}  // namespace

TEST_F(LineEditorTest, CompletionCycling) {
  LineEditorSetCompletionCallback(FruitCompletion, nullptr);
  // Tab steps through the candidates and then the typed text as one ring: for "ap" that is apple,
  // apricot, ap, apple. Down and Up move along the same ring but stop at its ends. For "x ch" the
  // cursor is 2 from the end, so in "xyz ch" it lands at 4 and Q gives "xyz Qch". These scripts
  // carry their own Enter, since it also has to accept a shown candidate.
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string line;
  } cases[] = {
      {"first candidate", Join({Text("ap"), {9, kEnter}}), "apple"},
      {"second candidate", Join({Text("ap"), {9, 9, kEnter}}), "apricot"},
      {"wraps through the typed text", Join({Text("ap"), {9, 9, 9, kEnter}}), "ap"},
      {"wraps to the first", Join({Text("ap"), {9, 9, 9, 9, kEnter}}), "apple"},
      {"down stops at the typed text", Join({Text("ap"), {9, kKeyDown, kKeyDown, kKeyDown, kEnter}}), "ap"},
      {"up stops at the first", Join({Text("ap"), {9, 9, kKeyUp, kKeyUp, kEnter}}), "apple"},
      {"one candidate, second tab shows typed", Join({Text("ba"), {9, 9, kEnter}}), "ba"},
      {"one candidate, third tab", Join({Text("ba"), {9, 9, 9, kEnter}}), "banana"},
      {"other key accepts and is handled", Join({Text("ba"), {9}, Text("s"), {kEnter}}), "bananas"},
      {"esc accepts", Join({Text("ba"), {9, 27}, Text("!"), {kEnter}}), "banana!"},
      {"cursor keeps its distance from the end",
       Join({Text("x ch"), {kKeyLeft, kKeyLeft, 9, 27}, Text("Q"), {kEnter}}), "xyz Qch"},
      {"no candidate inside the text waits for a key",
       Join({Text("ab"), {kKeyLeft, 9, 9, kKeyUp}, Text("Z"), {kEnter}}), "aZb"},
  };
  for (const auto& c : cases) {
    term = FakeTerminal();
    for (int k : c.keys) term.Keys({k});
    auto line = Read();
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(*line, c.line) << c.name;
    EXPECT_FALSE(term.KeysLeft()) << c.name;
  }
}

TEST_F(LineEditorTest, TabWithoutCandidateListsTheFolder) {
  qn_test::TempDir dir;
  std::filesystem::create_directory(dir / "src");
  qn_test::WriteFile(dir / "src" / "abc.bit", "");
  qn_test::WriteFile(dir / "src" / "xyz.bin", "");
  // A callback that offers nothing differs from having no callback at all, where Tab is inserted
  // as a character.
  LineEditorSetCompletionCallback([](const char*, size_t, CompletionList&, void*) {}, nullptr);
  std::string typed = "download -bit " + (dir / "src").string() + "/a";
  term.Type(typed);
  term.Keys({9, kEnter});
  auto line = Read();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, typed);
  auto screen = term.Screen();
  // The matching entry is listed below the line, and the line is drawn again under the list.
  auto it = std::find(screen.begin(), screen.end(), "abc.bit");
  ASSERT_NE(it, screen.end()) << term.output;
  EXPECT_EQ(std::find(screen.begin(), screen.end(), "xyz.bin"), screen.end());
  ASSERT_NE(it + 1, screen.end());
  // The whole line is expected on one row, so prompt, command and temporary path together must fit
  // the width of the fake terminal.
  EXPECT_EQ(*(it + 1), "qn > " + typed);
}

TEST_F(LineEditorTest, ReverseSearch) {
  LineEditorAddHistory("download -bit a.bit");
  LineEditorAddHistory("expr 1+2");
  LineEditorAddHistory("download -bit b.bit");
  // Code 18 opens the search, which starts at the newest entry; 16 goes to older matches and 14
  // back to newer ones. In "exq" the q matches nothing and is refused, so the match for "ex"
  // stays. Ctrl-J leaves the cursor where the match begins: "1+" starts at 5 in "expr 1+2", hence
  // "expr !1+2".
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string line;
  } cases[] = {
      {"newest match", Join({{18}, Text("down"), {kEnter}}), "download -bit b.bit"},
      {"older match", Join({{18}, Text("down"), {16, kEnter}}), "download -bit a.bit"},
      {"back to newer", Join({{18}, Text("down"), {16, 14, kEnter}}), "download -bit b.bit"},
      {"no match keeps the query", Join({{18}, Text("exq"), {kEnter}}), "expr 1+2"},
      {"backspace widens", Join({{18}, Text("a.b"), {127, 127, 127}, Text("expr"), {kEnter}}), "expr 1+2"},
      {"ctrl-g clears", Join({{18}, Text("expr"), {7}, Text("z"), {kEnter}}), "z"},
      {"ctrl-c clears", Join({{18}, Text("expr"), {3, kEnter}}), ""},
      {"ctrl-j keeps, cursor at the match", Join({{18}, Text("1+"), {10}, Text("!"), {kEnter}}), "expr !1+2"},
      {"other key is handled", Join({{18}, Text("expr"), {kKeyHome}, Text("#"), {kEnter}}), "#expr 1+2"},
  };
  for (const auto& c : cases) {
    term = FakeTerminal();
    for (int k : c.keys) term.Keys({k});
    auto line = Read();
    ASSERT_TRUE(line) << c.name;
    EXPECT_EQ(*line, c.line) << c.name;
  }
  // The prompt shows the query, which cannot grow beyond 46 characters.
  term = FakeTerminal();
  // An entry of 60 q's keeps each typed q matching. Otherwise the letters would be refused for
  // lack of a match and the length limit would never be reached.
  LineEditorAddHistory(std::string(60, 'q'));
  term.Keys({18});
  term.Type(std::string(50, 'q'));
  auto line = Read();
  // Of the 50 typed characters, 46 are shown and the last four are dropped. No Enter is queued;
  // the read ends when the keys run out.
  EXPECT_NE(term.output.find("(reverse-i-search)'" + std::string(46, 'q') + "': "), std::string::npos);
  EXPECT_EQ(term.output.find("(reverse-i-search)'" + std::string(47, 'q')), std::string::npos);
}

TEST_F(LineEditorTest, DrawingControlCharactersHintsAndRows) {
  // A control character shows as ^ and a letter in reverse video, two columns wide.
  term.Type("a");
  // Ctrl-V puts the tab in as text. The two steps left then cross a character two columns wide and
  // one of a single column.
  term.Keys({22, 9, kKeyLeft, kKeyLeft});
  // The key -1 ends the input, and the text so far is returned.
  term.Keys({-1});
  auto line = Read("> ");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "a\t");
  EXPECT_NE(term.output.find("\x1b[7m^I\x1b[0m"), std::string::npos);
  auto screen = term.Screen();
  EXPECT_EQ(screen.back(), "");  // the final line feed
  EXPECT_EQ(screen[0], "> a^I");

  // Hints are drawn after the text in the callback's colour, not after Enter.
  term = FakeTerminal();
  LineEditorSetHintsCallback(
      [](const char* l, int* color, int* bold, void*) -> const char* {
        *color = 35;
        return std::string(l) == "dl" ? " -bit <string>" : nullptr;
      },
      nullptr);
  term.Type("dl");
  term.Keys({kEnter});
  line = Read("qn > ");
  ASSERT_TRUE(line);
  // The 35 set by the callback appears as the text colour. The leading 0 stands for not bold, as
  // the callback leaves that value alone, and the closing sequence resets the colours.
  size_t hint = term.output.find("\x1b[0;35;49m -bit <string>\x1b[0m");
  EXPECT_NE(hint, std::string::npos);
  EXPECT_EQ(term.Screen()[0], "qn > dl");  // the last redraw drops the hint
  LineEditorSetHintsCallback(nullptr, nullptr);

  // Multi-line mode: a long line continues on the next rows, leaving the
  // last column free.
  term = FakeTerminal(20);
  term.Type(std::string(30, 'x'));
  term.Keys({kEnter});
  line = Read("qn > ");
  screen = term.Screen();
  ASSERT_GE(screen.size(), 2u);
  // Of 20 columns 19 are used: 5 for the prompt and 14 for text, which leaves 30 - 14 = 16
  // characters for the second row.
  EXPECT_EQ(screen[0], "qn > " + std::string(14, 'x'));
  EXPECT_EQ(screen[1], std::string(16, 'x'));

  // Single-line mode scrolls, keeping at least three columns after the cursor.
  LineEditorSetMultiLine(false);
  term = FakeTerminal(20);
  term.Type(std::string(15, 'a') + std::string(15, 'b'));
  term.Keys({kEnter});
  line = Read("qn > ");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 30u);
  screen = term.Screen();
  // One row for the line and one from the final line feed: the text must not have wrapped.
  ASSERT_EQ(screen.size(), 2u);
  EXPECT_EQ(screen[0].substr(0, 5), "qn > ");
  // 20 columns less the three kept free give 17, so at most 12 characters of the line show beside
  // the prompt, and they are its end.
  EXPECT_LE(screen[0].size(), 17u);
  EXPECT_EQ(screen[0].substr(screen[0].size() - 3), "bbb");
}

// Random key sequences (fixed seed) with history, completion and hints in
// play: every read ends, the scratch entry is always removed, and the line
// holds only bytes that were typed or recalled.
TEST_F(LineEditorTest, RandomKeySequences) {
  LineEditorSetCompletionCallback(FruitCompletion, nullptr);
  LineEditorSetHintsCallback([](const char* l, int*, int*, void*) -> const char* { return *l ? " hint" : nullptr; },
                             nullptr);
  qn_test::TempDir dir;
  // Ctrl-S is among the random keys, so saves have to land in the temporary folder.
  LineEditorSetHistoryFile((dir / "h").string());
  // Enter is not in the list; each round adds it at the end. Ctrl-D on an empty line can still end
  // a read early, and the unread keys then go away with that round's terminal.
  const int specials[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 19, 20, 21, 22, 23, 25, 26, 27, 127,
                          kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyDelete, kKeyHome, kKeyEnd, kKeyInsert,
                          kKeyPageUp, kKeyPageDown, 226, 230, 0, 'a', 'p', 'b', ' ', 'x'};
  uint32_t seed = 12345;
  auto next = [&] {
    // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform. The
    // result comes from the upper bits because the lowest bit of such a generator merely
    // alternates, which would spoil uses like next() % 2.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 200; ++round) {
    // Widths run from 10 to 69 columns, so wrapping and scrolling start at very different lengths.
    term = FakeTerminal(10 + static_cast<int>(next() % 60));
    LineEditorSetMultiLine(next() % 2 == 0);
    int n = static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) term.Keys({specials[next() % (sizeof specials / sizeof specials[0])]});
    term.Keys({kEnter});
    size_t before = LineEditorGetHistory().size();
    auto line = Read();
    if (line) {
      // Code 0 is among the keys and may also follow Ctrl-V, yet it must never end up in the text.
      for (char c : *line) EXPECT_NE(c, '\0');
      // Returned lines feed the history that later rounds recall, search and edit. The limit of 30
      // keeps them from growing round after round.
      if (!line->empty() && line->size() < 30) LineEditorAddHistory(*line);
    }
    // The one extra entry allowed is the line added just above.
    EXPECT_LE(LineEditorGetHistory().size(), before + 1) << "round " << round;
  }
  LineEditorSetHistoryFile(".history");
}
