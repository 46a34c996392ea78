// The console pane, typed into with QTest on a real X server: results and
// prompts, special forms, the script check, queued lines on one long-lived
// command thread, history and completion.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>

#include "commands/command_handlers.h"
#include "gui/colors.h"
#include "gui/console.h"
#include "gui/ini_settings.h"
#include "gui_test_app.h"
#include "log/log.h"
#include "screen_support.h"
#include "test_support.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/message.h"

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
  EXPECT_FALSE(qn_test::SaveScreen(t.get(), "console_expr").empty());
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
  EXPECT_FALSE(qn_test::SaveScreen(t.get(), "console_tab_read").empty());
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
  QTextBlock b = c->document()->firstBlock();
  EXPECT_EQ(b.text(), ">>half");
  b = b.next();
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
  // The cursor stands at the end and the last line is shown, painted once
  // the flood is over.
  EXPECT_EQ(c->textCursor().position(), c->document()->characterCount() - 1);
  ASSERT_TRUE(gui_test::SpinUntil([&] { return c->updatesEnabled(); }));
  QTest::qWait(50);
  const QString shot = QString::fromStdString(qn_test::SaveScreen(t.get(), "console_flood"));
  ASSERT_FALSE(shot.isEmpty());
  const QRect last = c->cursorRect();
  EXPECT_TRUE(c->viewport()->rect().contains(last.center()));
}
