// The console pane, typed into with QTest on a real X server: results and
// prompts, special forms, the script check, queued lines on one long-lived
// command thread, history and completion.
#include <gtest/gtest.h>

#include <tcl.h>

#include <QElapsedTimer>
#include <filesystem>
#include <functional>
#include <QTest>
#include <QTextBlock>

#include "commands/command_handlers.h"
#include "gui/colors.h"
#include "gui/console.h"
#include "gui/gui_cmd_manager.h"
#include "gui/ini_settings.h"
#include "gui_test_app.h"
#include "log/log.h"
#include "screen_support.h"
#include "test_support.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace fs = std::filesystem;

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    registerGuiParamCommands();
  }
  void SetUp() override {
    gui_test::App();
    consoleEcho = false;
    old_home_ = qgetenv("HOME");
    qputenv("HOME", home.path().string().c_str());
    QDir::setCurrent(QString::fromStdString(home.path().string()));
  }
  void TearDown() override { qputenv("HOME", old_home_); }

  // A terminal as a main window has it: the first prompt printed by its owner.
  std::unique_ptr<dl_gui::GuiTerminal> Open() {
    auto t = std::make_unique<dl_gui::GuiTerminal>(false, nullptr, true);
    t->appendColorText(">>", Qt::black);
    t->flushPending();
    t->console()->setInputStart(t->console()->document()->characterCount() - 1);
    t->resize(900, 400);
    t->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(t.get()));
    return t;
  }
  void Type(dl_gui::Console* c, const QString& line) {
    QTest::keyClicks(c, line);
    QTest::keyClick(c, Qt::Key_Return);
  }
  static QStringList Lines(dl_gui::Console* c) { return c->toPlainText().split('\n'); }
  // The screen once the console has painted its latest output (it paints
  // at most once a frame).
  static std::string Shot(dl_gui::GuiTerminal* t, const std::string& name) {
    gui_test::SpinUntil([&] { return t->console()->updatesEnabled(); });
    QTest::qWait(30);
    return qn_test::SaveScreen(t, name);
  }
  static int Prompts(dl_gui::Console* c) { return c->toPlainText().count(">>"); }

  qn_test::TempDir home;
  QByteArray old_home_;
};

}  // namespace

TEST_F(ConsoleTest, TclResultsAndPrompts) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  Type(c, "expr 6*7");
  ASSERT_TRUE(gui_test::SpinUntil([&] { return Prompts(c) == 2; }));
  EXPECT_EQ(Lines(c), QStringList({">>expr 6*7", "42", ">>"}));
  EXPECT_FALSE(Shot(t.get(), "console_expr").empty());
  // Variables of one line are seen by the next: one thread, one interpreter.
  const size_t interps = GetThreadInterpCount();
  for (int i = 0; i < 20; ++i) Type(c, QString("set v%1 %1").arg(i));
  Type(c, "set v19");
  ASSERT_TRUE(gui_test::SpinUntil([&] { return Lines(c).contains("19") && !c->isRunningCommand(); }));
  EXPECT_EQ(Lines(c).last(), ">>");
  EXPECT_EQ(GetThreadInterpCount(), interps);
}

// Log lines that arrive after the prompt (the last command's own report
// lines, a worker's messages) do not swallow what is typed next: the line
// goes below them with what was typed before them, and Enter runs it.
TEST_F(ConsoleTest, LineTypedAfterLogLinesRuns) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  t->appendColorText("RUN-1004 : used memory is 40 MB", Qt::blue);
  t->flushPending();
  Type(c, "expr 6*7");
  ASSERT_TRUE(gui_test::SpinUntil([&] { return Lines(c).contains("42") && !c->isRunningCommand(); }));
  EXPECT_EQ(c->history().entries(), QStringList({"expr 6*7"}));
  EXPECT_EQ(Lines(c).last(), ">>");

  QTest::keyClicks(c, "expr 1");
  t->appendColorText("PRG-1000 : a line of another thread", Qt::black);
  t->flushPending();
  QTest::keyClicks(c, "+1");
  EXPECT_EQ(c->currentCommand(), "expr 1+1");
  EXPECT_EQ(Lines(c).last(), ">>expr 1+1");
  QTest::keyClick(c, Qt::Key_Return);
  ASSERT_TRUE(gui_test::SpinUntil([&] { return Lines(c).contains("2") && !c->isRunningCommand(); }));
  EXPECT_EQ(c->history().entries(), QStringList({"expr 6*7", "expr 1+1"}));
  EXPECT_TRUE(Lines(c).contains("PRG-1000 : a line of another thread"));
  EXPECT_FALSE(Lines(c).contains(">>expr 1"));  // the old prompt gave its text away
}

TEST_F(ConsoleTest, LinesTypedDuringACommandAreQueued) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  Type(c, "after 800");
  QElapsedTimer timer;
  timer.start();
  Type(c, "expr 2+3");  // while the first still runs
  EXPECT_LT(timer.elapsed(), 400);  // the window did not wait for the command
  ASSERT_TRUE(gui_test::SpinUntil([&] { return Lines(c).contains("5"); }, 10000));
  EXPECT_GE(timer.elapsed(), 600);
  EXPECT_EQ(c->history().entries(), QStringList({"after 800", "expr 2+3"}));
}

TEST_F(ConsoleTest, SpecialFormsAndTheScriptCheck) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  SetDownloadDebugEnabled(false);
  Type(c, "set_download_debug = 1");
  ASSERT_TRUE(gui_test::SpinUntil([&] { return Prompts(c) == 3; }));  // one at once, one when done
  EXPECT_TRUE(IsDownloadDebugEnabled());
  EXPECT_TRUE(c->history().entries().isEmpty());
  Type(c, "set_property_trim = 1");
  EXPECT_EQ(Prompts(c), 4);
  EXPECT_TRUE(c->history().entries().isEmpty());
  SetDownloadDebugEnabled(false);

  qn_test::WriteFile(home / "bad.tcl", "# fine\nputs hi\nfile delete x\n");
  Type(c, "source bad.tcl");
  EXPECT_TRUE(c->toPlainText().contains(
      "ERROR: command \"file delete x\" may impact current flow or bring a major problem,please remove it and try "
      "again."));
  EXPECT_EQ(c->history().entries(), QStringList({"source bad.tcl"}));
  Type(c, "h");
  EXPECT_TRUE(c->toPlainText().contains("0\tsource bad.tcl\n1\th\n>>"));
}

TEST_F(ConsoleTest, TabCompletesFromTheWordList) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  QTest::keyClicks(c, "read");
  QTest::keyClick(c, Qt::Key_Tab);
  const QStringList lines = Lines(c);
  ASSERT_GE(lines.size(), 3);
  const QStringList listed = lines[lines.size() - 2].simplified().split(' ');
  EXPECT_EQ(listed.value(0), "read");  // then every command that begins with it
  EXPECT_TRUE(listed.contains("read_flash") && listed.contains("read_sram"));
  for (const QString& w : listed) EXPECT_TRUE(w.startsWith("read")) << w.toStdString();
  EXPECT_EQ(lines.last(), ">>read");
  EXPECT_EQ(c->currentCommand(), "read");
  EXPECT_FALSE(Shot(t.get(), "console_tab_read").empty());
  QTest::keyClick(c, Qt::Key_Escape);
  QTest::keyClicks(c, "read_fl");
  QTest::keyClick(c, Qt::Key_Tab);
  EXPECT_EQ(c->currentCommand(), "read_flash");
}

TEST_F(ConsoleTest, HistoryIsSavedWithoutKeysAndContinued) {
  {
    auto t = Open();
    dl_gui::Console* c = t->console();
    for (const char* line : {"expr 1", "expr 2", "aes_encrypt -key 00112233", "expr 3", "expr 2"}) Type(c, line);
    ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand(); }, 10000));
    EXPECT_EQ(c->history().entries(), QStringList({"expr 1", "aes_encrypt -key 00112233", "expr 3", "expr 2"}));
  }
  gui::IniSettings stored("CmdHistory");
  EXPECT_EQ(stored.value("key_0").toString(), "expr 1");
  EXPECT_EQ(stored.value("key_1").toString(), "expr 3");
  EXPECT_EQ(stored.value("key_2").toString(), "expr 2");
  EXPECT_EQ(stored.value("key_3").toString(), "--");
  EXPECT_EQ(qn_test::ReadFile(gui::IniSettings::defaultFilePath().toStdString()).find("00112233"),
            std::string::npos);
  auto t = Open();
  EXPECT_EQ(t->console()->history().entries(), QStringList({"expr 1", "expr 3", "expr 2"}));
  QTest::keyClick(t->console(), Qt::Key_Up);
  EXPECT_EQ(t->console()->currentCommand(), "expr 2");
}

TEST(ConsoleHistory, TwentyDistinctEntries) {
  gui_test::App();
  qn_test::TempDir home;
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.path().string().c_str());
  {
    gui::ConsoleHistory h;
    for (const char* e : {"A", "B", "C", "B"}) h.add(e);
    EXPECT_EQ(h.entries(), QStringList({"A", "C", "B"}));
    EXPECT_EQ(h.previous(), "B");
    EXPECT_EQ(h.previous(), "C");
    EXPECT_EQ(h.next(), "B");
    EXPECT_EQ(h.next(), "");
    for (int i = 0; i < 21; ++i) h.add(QString("c%1").arg(i));
    EXPECT_EQ(h.entries().size(), 20);
    EXPECT_EQ(h.entries().first(), "c1");
    h.add("   ");
    EXPECT_EQ(h.entries().size(), 20);
  }
  EXPECT_EQ(gui::blendWithRed(Qt::white), QColor(255, 85, 85, 255));
  qputenv("HOME", old_home);
}

// A stored history of 100000 lines is taken in one pass: the newest 20
// distinct lines, at once.
TEST(ConsoleHistory, LongStoredHistoryLoadsAtOnce) {
  gui_test::App();
  qn_test::TempDir home;
  const QByteArray old_home = qgetenv("HOME");
  qputenv("HOME", home.path().string().c_str());
  {
    gui::IniSettings s("CmdHistory");
    for (int i = 0; i < 100000; ++i) s.setValue(QString("key_%1").arg(i), QString("puts %1").arg(i % 50000));
    s.setValue("key_100000", "--");
    ASSERT_TRUE(s.save());
  }
  QElapsedTimer t;
  t.start();
  gui::ConsoleHistory h;
  EXPECT_LT(t.elapsed(), 5000);
  ASSERT_EQ(h.entries().size(), 20);
  // The second half repeats the first: the first occurrences stay.
  EXPECT_EQ(h.entries().first(), "puts 49980");
  EXPECT_EQ(h.entries().last(), "puts 49999");
  qputenv("HOME", old_home);
}

TEST_F(ConsoleTest, FloodOfLinesKeepsTextsColoursAndPaints) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  QTest::keyClicks(c, "half");  // typed, not yet sent
  // More lines than one turn inserts, in runs of one colour and single
  // lines of another, one with a line break of its own and an empty one.
  const int n = 30000;
  auto colour = [](int i) { return i % 7 == 0 || i % 50 < 3 ? QColor(Qt::red) : QColor(Qt::black); };
  auto text = [](int i) { return i == 5 ? QString("a\nb") : i == 6 ? QString() : QString("line %1").arg(i); };
  for (int i = 0; i < n; ++i) ASSERT_TRUE(t->appendColorText(text(i), colour(i)));
  ASSERT_TRUE(gui_test::SpinUntil([&] { return c->document()->blockCount() == n + 2; }, 20000));
  // The lines stand above the input line, which keeps what was typed.
  QTextBlock b = c->document()->firstBlock();
  EXPECT_EQ(c->document()->lastBlock().text(), ">>half");
  EXPECT_EQ(c->currentCommand(), "half");
  for (int i = 0; i < n; ++i, b = b.next()) {
    const QStringList parts = text(i).split('\n');
    for (const QString& part : parts) {
      ASSERT_EQ(b.text(), part) << "line " << i;
      if (!part.isEmpty()) {
        ASSERT_EQ(b.begin().fragment().charFormat().foreground().color(), colour(i)) << "line " << i;
      }
      if (&part != &parts.last()) b = b.next();
    }
  }
  EXPECT_EQ(b.text(), ">>half");
  // The cursor stands at the end and the input line is shown, painted once
  // the flood is over.
  EXPECT_EQ(c->textCursor().position(), c->document()->characterCount() - 1);
  ASSERT_TRUE(gui_test::SpinUntil([&] { return c->updatesEnabled(); }));
  QTest::qWait(50);
  const QString shot = QString::fromStdString(Shot(t.get(), "console_flood"));
  ASSERT_FALSE(shot.isEmpty());
  const QRect last = c->cursorRect();
  EXPECT_TRUE(c->viewport()->rect().contains(last.center()));
}

// A line entered while a command runs waits for its turn and is then
// handled exactly as at the prompt: console words, special forms and the
// script check are the console's, not the interpreter's.
TEST_F(ConsoleTest, QueuedLinesAreHandledAsAtThePrompt) {
  qn_test::WriteFile(home / "bad.tcl", "puts hi\nfile delete x\n");
  struct Case {
    const char* name;
    const char* line;
    std::function<void(dl_gui::Console*)> check;
  } cases[] = {
      {"history", "h", [](dl_gui::Console* c) { EXPECT_TRUE(c->toPlainText().contains("0\tafter 900\n1\th\n>>")); }},
      {"special form", "set_download_debug = 1",
       [](dl_gui::Console* c) {
         EXPECT_TRUE(IsDownloadDebugEnabled());
         EXPECT_EQ(c->history().entries(), QStringList({"after 900"}));
       }},
      {"script check", "source bad.tcl",
       [this](dl_gui::Console* c) {
         EXPECT_TRUE(c->toPlainText().contains("ERROR: command \"file delete x\" may impact current flow"));
         EXPECT_TRUE(fs::exists(home / "x"));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetDownloadDebugEnabled(false);
    qn_test::WriteFile(home / "x", "kept\n");
    auto t = Open();
    dl_gui::Console* c = t->console();
    c->history().clear();  // the last case's, saved
    Type(c, "after 900");
    Type(c, k.line);
    EXPECT_TRUE(c->isRunningCommand());
    EXPECT_EQ(c->queuedLines(), 1);
    ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand() && c->queuedLines() == 0; }, 10000));
    QTest::qWait(50);
    EXPECT_FALSE(c->toPlainText().contains("invalid command name")) << c->toPlainText().toStdString();
    EXPECT_TRUE(Lines(c).contains(QString(">>") + k.line));
    EXPECT_EQ(Lines(c).last(), ">>");
    k.check(c);
    Shot(t.get(), std::string("console_queued_") + (k.line[0] == 'h' ? "h" : k.line[4] == 'd' ? "debug" : "source"));
  }
  SetDownloadDebugEnabled(false);
}

// While a command runs, log lines go above the input line; what is typed
// stays the user's line, and a bracketed command inside a log line never
// reaches the interpreter.
TEST_F(ConsoleTest, LogLinesStayAboveTheInputWhileACommandRuns) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  Type(c, "after 700");
  QTest::keyClicks(c, "expr 1");
  t->appendColorText("PRG-1000 : \"quoted\" [set ::leak 1] text", Qt::blue);
  t->flushPending();
  QTest::keyClicks(c, "+1");
  EXPECT_EQ(Lines(c).last(), "expr 1+1");
  EXPECT_EQ(Lines(c).value(Lines(c).size() - 2), "PRG-1000 : \"quoted\" [set ::leak 1] text");
  EXPECT_FALSE(Shot(t.get(), "console_typing_while_running").empty());
  QTest::keyClick(c, Qt::Key_Return);
  ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand() && c->queuedLines() == 0; }, 10000));
  Type(c, "info exists ::leak");
  ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand() && Prompts(c) == 4; }, 10000));
  const QStringList lines = Lines(c);
  EXPECT_FALSE(c->toPlainText().contains("extra characters")) << c->toPlainText().toStdString();
  EXPECT_EQ(lines.mid(lines.size() - 6),
            QStringList({"PRG-1000 : \"quoted\" [set ::leak 1] text", ">>expr 1+1", "2", ">>info exists ::leak", "0",
                         ">>"}));
  EXPECT_EQ(c->history().entries(), QStringList({"after 700", "expr 1+1", "info exists ::leak"}));
}

// At the end of a command its output stays where and as it is (red lines
// stay red); the prompt comes after it, and the end costs the result and
// the prompt, whatever the output was.
TEST_F(ConsoleTest, CommandEndLeavesTheOutputAsItIs) {
  auto t = Open();
  dl_gui::Console* c = t->console();
  Type(c, "after 600");
  const int n = 3000;
  for (int i = 0; i < n; ++i) t->appendColorText(QString("ERROR line %1").arg(i), i % 2 ? Qt::red : Qt::black);
  t->flushPending();
  ASSERT_TRUE(gui_test::SpinUntil([&] { return c->document()->blockCount() >= n + 2; }));
  QTest::keyClicks(c, "typed");
  ASSERT_TRUE(c->isRunningCommand());
  int changed = 0;
  QObject::connect(c->document(), &QTextDocument::contentsChange, c,
                   [&](int, int removed, int added) { changed += removed + added; });
  ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand(); }, 10000));
  EXPECT_LT(changed, 10);  // ">>" and a line break, not the lines again
  const QStringList lines = Lines(c);
  EXPECT_EQ(lines.last(), ">>typed");
  EXPECT_EQ(lines.value(lines.size() - 2), QString("ERROR line %1").arg(n - 1));
  EXPECT_EQ(lines.value(lines.size() - 2 - n), ">>after 600");
  QTextBlock b = c->document()->findBlockByNumber(c->document()->blockCount() - 2);
  EXPECT_EQ(b.begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
  EXPECT_EQ(b.previous().begin().fragment().charFormat().foreground().color(), QColor(Qt::black));
  for (auto f = c->document()->lastBlock().begin(); !f.atEnd(); ++f)  // ">>" and what was typed
    EXPECT_EQ(f.fragment().charFormat().foreground().color(), QColor(Qt::black));
  EXPECT_FALSE(Shot(t.get(), "console_command_end").empty());
}

// A console that goes away while its command runs stops the command rather
// than waiting for it; "exit" closes the console's window and the console
// keeps a prompt.
TEST_F(ConsoleTest, ClosingStopsTheRunningCommandAndExitClosesTheWindow) {
  {
    auto t = Open();
    Type(t->console(), "after 8000");
    Type(t->console(), "expr 1");  // queued, dropped
    QTest::qWait(200);
    ASSERT_TRUE(t->console()->isRunningCommand());
    QElapsedTimer timer;
    timer.start();
    t.reset();
    EXPECT_LT(timer.elapsed(), 1500);
  }
  auto t = Open();
  dl_gui::Console* c = t->console();
  Type(c, "exit");
  EXPECT_FALSE(t->isVisible());
  EXPECT_EQ(Lines(c), QStringList({">>exit", ">>"}));
  t->show();
  QTest::keyClicks(c, "expr 3");
  EXPECT_EQ(c->currentCommand(), "expr 3");
}

// An entered line is recorded as one automation line naming the console,
// its text one Tcl word (key values masked); played, it is entered as if
// typed, so the console ends as it was.
TEST_F(ConsoleTest, EnteredLinesRecordAndReplay) {
  gui::GuiCmdManager::setCommandPauseMs(0);
  const std::string script = (home / "r.tcl").string();
  QString recorded_text;
  {
    auto t = Open();
    dl_gui::Console* c = t->console();
    gui::GuiCmdManager::instance()->slotStartRecording(QString::fromStdString(script));
    for (const char* line : {"set v {a \"b\" [c]}", "string length \\{", "", "h", "aes_encrypt -key 00112233"}) {
      Type(c, line);
      ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand(); }, 10000));
    }
    gui::GuiCmdManager::instance()->slotStopRecording();
    QTest::qWait(50);
    recorded_text = c->toPlainText();
  }
  EXPECT_EQ(qn_test::ReadFile(script),
            "run_console_line -id \"console\" -text {set v {a \"b\" [c]}}\n"
            "run_console_line -id \"console\" -text {string length \\{}\n"
            "run_console_line -id \"console\" -text {}\n"
            "run_console_line -id \"console\" -text {h}\n"
            "run_console_line -id \"console\" -text {aes_encrypt -key ******}\n");
  auto t = Open();
  dl_gui::Console* c = t->console();
  c->history().clear();
  for (const std::string& line : qn_test::SplitLines(qn_test::ReadFile(script))) {
    if (line.find("aes_encrypt") != std::string::npos) continue;  // its key is not in the file
    ASSERT_EQ(gui::GuiCmdManager::instance()->evalLine(QString::fromStdString(line)), TCL_OK) << line;
    ASSERT_TRUE(gui_test::SpinUntil([&] { return !c->isRunningCommand(); }, 10000));
  }
  QTest::qWait(50);
  // The same, but for the key line that was not played.
  QStringList want = recorded_text.split('\n');
  ASSERT_EQ(want.mid(want.size() - 2), QStringList({">>aes_encrypt -key 00112233", ">>"}));
  want.removeAt(want.size() - 2);
  EXPECT_EQ(Lines(c), want);
  EXPECT_TRUE(Lines(c).contains("a \"b\" [c]"));
  EXPECT_TRUE(Lines(c).contains("1"));
  EXPECT_FALSE(Shot(t.get(), "console_replayed").empty());
  gui::GuiCmdManager::setCommandPauseMs(200);
}
