// The SVF window on probehost under Xvfb: an SVF text with TDO and MASK is
// saved, played with `program -mode svf` and reported statement by
// statement.  Screens of every checked state go to <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QToolBar>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <thread>

#include "commands/command_handlers.h"
#include "commands/device/cable_list.h"
#include "config/svf/cable_hold.h"
#include "gui/base_editor.h"
#include "download/debug/svf_window.h"
#include "download_gui_fixture.h"
#include "gui/console.h"
#include "log/log.h"
#include "probehost_start.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;

// probehost with one device whose plain register 0x02 of `length` bits
// holds `value`; the GUI thread's interpreter connected to it.
class PlainTarget {
 public:
  PlainTarget(const fs::path& dir, const std::string& value, int length = 32) {
    static int serial = 0;
    const fs::path chain = dir / ("chain" + std::to_string(++serial) + ".json");
    qn_test::WriteFile(chain, R"({"devices":[{"device":"a","idcode":"0x1234567f","registers":[{"instr":"0x02",)"
                              R"("length":)" + std::to_string(length) +
                                  R"(,"value":")" + value + R"("}]}]})");
    port_ = qn_test::StartProbehost(child_, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                             chain.string(), "--max-seconds", "200"});
    EXPECT_NE(port_, 0);
    EXPECT_EQ(EvalTclScript("connect_cable -host_name 127.0.0.1:" + std::to_string(port_)), TCL_OK)
        << GetThreadInterpResult();
  }
  ~PlainTarget() {
    EvalTclScript("connect_cable -close");
    Stop();
  }
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    child_.Kill(9);
    child_.Wait(5000);
  }

 private:
  qn_platform::ChildProcess child_;
  int port_ = 0;
  bool stopped_ = false;
};

class SvfWindow : public qn_test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    window_ = new dl_gui::SVF_WINDOW(nullptr);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  void TearDown() override {
    delete window_;
    WindowTest::TearDown();
  }
  QStringList Output() const { return window_->output()->toPlainText().split('\n'); }
  // Run, then the event loop until the run's last text is in the pane.
  void Run() {
    window_->findChild<QAction*>("svf_run")->trigger();
    dl_test::SpinUntil([&] { return !window_->isRunning(); }, 60000);
    dl_test::Spin(30);
  }
  fs::path dir() const { return home_.dir.path(); }

  dl_test::Home home_;
  dl_gui::SVF_WINDOW* window_ = nullptr;
};

const char* const kTwoStatements =
    "SIR 8 TDI (02);\n"
    "SDR 32 TDI (00000000) TDO (12345678) MASK (FFFFFFFF);\n";

TEST_F(SvfWindow, BuiltAsDescribed) {
  EXPECT_EQ(window_->windowTitle(), "SVF");
  EXPECT_EQ(window_->size(), QSize(650, 900));
  auto* speed = window_->findChild<QComboBox*>("svf_speed");
  auto* mode = window_->findChild<QComboBox*>("svf_print_mode");
  ASSERT_TRUE(speed && mode);
  EXPECT_EQ(speed->count(), 9);
  EXPECT_EQ(speed->currentText(), "1Mbps");
  EXPECT_EQ(mode->currentText(), "Print All TDO Output");
  for (const char* id : {"svf_open", "svf_save", "svf_run", "svf_stop"})
    EXPECT_NE(window_->findChild<QAction*>(id), nullptr) << id;
  EXPECT_EQ(window_->findChild<QAction*>("svf_run")->shortcut(), QKeySequence("Ctrl+R"));
  struct Case {
    int index;
    const char* spd;
  };
  for (const Case& c : {Case{5, "6"}, Case{8, "9"}, Case{0, "1"}})
    EXPECT_EQ(dl_gui::SVF_WINDOW::ProgramWords(c.index),
              (std::vector<std::string>{"program", "-mode", "svf", "-spd", c.spd}));
  qn_test::SaveScreen(window_, "svf_window_new");
}

TEST_F(SvfWindow, PlaysAndReportsOnProbehost) {
  const QString eq60(60, '='), dash60(60, '-');
  struct Case {
    const char* value;
    const char* text;
    std::vector<QString> tail;
    const char* shot;
  };
  // The register keeps what the first scan shifted in (zeros).
  const std::string two_fails = std::string(kTwoStatements) + "SDR 32 TDI (00000000) TDO (00000001);\n";
  const Case cases[] = {
      {"0x12345679", kTwoStatements, {">> Program Failed: 1 (Line 2)", "   Line 2 (1 errors): 31"}, "svf_run_fail"},
      {"0x12345678", kTwoStatements, {">> Program Success"}, "svf_run_pass"},
      {"0x12345679",
       two_fails.c_str(),
       {">> Program Failed: 2 (Line 2 3)", "   Line 2 (1 errors): 31", "   Line 3 (1 errors): 31"},
       "svf_run_two_fails"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    PlainTarget target(dir(), c.value);
    window_->editor()->setPlainText(c.text);
    Run();
    const QStringList out = Output();
    qn_test::SaveScreen(window_, c.shot);
    ASSERT_GE(out.size(), static_cast<int>(c.tail.size()) + 1) << out.join('\n').toStdString();
    EXPECT_TRUE(out[0].startsWith(">> Generate Vector Size ")) << out[0].toStdString();
    const int eq = out.lastIndexOf(eq60);
    ASSERT_GT(eq, 0) << out.join('\n').toStdString();
    EXPECT_EQ(out.mid(eq + 1).toVector().toStdVector(), c.tail) << out.join('\n').toStdString();
    // Print mode 0: the SIR without TDO is printed with what IR shifted out.
    EXPECT_TRUE(out.join('\n').contains("Line 1\t: TDI (02), Real TDO (")) << out.join('\n').toStdString();
    if (c.tail.size() == 3) {
      const int first = out.indexOf(QRegularExpression("^Line 2\t: TDI .*"));
      ASSERT_GE(first, 0);
      EXPECT_EQ(out.indexOf(dash60), first + 5);
      EXPECT_TRUE(out[first + 6].startsWith("Line 3\t: TDI (00000000), Ref TDO (00000001), MASK (), Real TDO (00000000)"));
    }
  }
  // Each run went through a temporary file of its own, gone with the run.
  EXPECT_TRUE(window_->filePath().isEmpty());
}

// A real click on the Run button.  The pointer leaves the button first: a
// synchronous move to where it already is waits for a motion that never
// comes.
bool ClickRun(dl_gui::SVF_WINDOW* window, int settle_ms = 400) {
  QToolBar* bar = window->findChild<QToolBar*>("Run");
  QWidget* run = bar ? bar->widgetForAction(window->findChild<QAction*>("svf_run")) : nullptr;
  if (!run) return false;
  const QPoint away = window->mapToGlobal(QPoint(5, window->height() / 2));
  qn_test::XTool({"mousemove", std::to_string(away.x()), std::to_string(away.y())});
  return dl_test::XClick(run, settle_ms);
}

// The temporary files of runs in the system's temporary folder.
QStringList RunFiles() {
  return QDir(QDir::tempPath()).entryList({QStringLiteral("qn_svf_window_*.svf")}, QDir::Files);
}

TEST_F(SvfWindow, EmptyProgramIsRefusedAndNoTemporaryFileIsLeft) {
  PlainTarget target(dir(), "0x12345678");
  const QStringList before = RunFiles();
  struct Case {
    const char* text;
    const char* shot;
  };
  for (const Case& c : {Case{"", "svf_run_empty"}, Case{"  \n\t\n", "svf_run_blank"},
                        Case{"// a comment\n   ! another\n", "svf_run_comments_only"}}) {
    SCOPED_TRACE(c.shot);
    window_->editor()->setPlainText(QString::fromUtf8(c.text));
    ASSERT_TRUE(ClickRun(window_));
    dl_test::SpinUntil([&] { return !window_->isRunning(); }, 60000);
    const QString out = window_->output()->toPlainText();
    qn_test::SaveScreen(window_, c.shot);
    EXPECT_EQ(out, "GUI-8708 ERROR: The SVF program is empty: there is no statement to run.");
    EXPECT_TRUE(window_->filePath().isEmpty());
    EXPECT_EQ(RunFiles(), before);
  }
  // A program run from a window without a file leaves no file either, and
  // the next run makes a file of its own again.
  for (int i = 0; i < 2; ++i) {
    window_->editor()->setPlainText("SIR 8 TDI (02);\nSDR 32 TDI (12345678) TDO (12345678);\n");
    ASSERT_TRUE(ClickRun(window_));
    dl_test::SpinUntil([&] { return !window_->isRunning(); }, 60000);
    qn_test::SaveScreen(window_, i == 0 ? "svf_run_without_file" : "svf_run_without_file_again");
    EXPECT_EQ(Output().last(), ">> Program Success") << Output().join('\n').toStdString();
    EXPECT_TRUE(window_->filePath().isEmpty());
    EXPECT_EQ(RunFiles(), before);
  }
}

// Long statements: the report's texts hold hex words of many thousand
// characters.  The window answers throughout the run (its event loop never
// stops for long) and the report pairs every statement with its own bits.
TEST_F(SvfWindow, LongStatementsReportWhileTheWindowAnswers) {
  constexpr int kBits = 262144;
  const size_t digits = kBits / 4;
  auto pattern = [&](int seed) {
    std::string s(digits, '0');
    for (size_t i = 0; i < digits; ++i) s[i] = "0123456789ABCDEF"[(i * 7 + static_cast<size_t>(seed) * 5) % 16];
    return s;
  };
  // Each SDR shifts out what the one before shifted in.
  std::string text = "SIR 8 TDI (02);\n";
  std::vector<std::string> tdi;
  constexpr int kStatements = 4;
  for (int i = 0; i < kStatements; ++i) tdi.push_back(pattern(i + 1));
  struct Case {
    int print_mode;
    bool with_tdo;  // every SDR expects one digit that differs
    const char* shot;
  };
  for (const Case& c : {Case{0, false, "svf_run_long_all"}, Case{1, true, "svf_run_long_verify"}}) {
    SCOPED_TRACE(c.shot);
    PlainTarget target(dir(), "0x0", kBits);
    std::string svf = "SIR 8 TDI (02);\n";
    std::string previous(digits, '0');
    for (const std::string& t : tdi) {
      svf += "SDR " + std::to_string(kBits) + " TDI (" + t + ")";
    if (c.with_tdo) {
        std::string expected = previous;
        // The last bit of digit 10 (position 43 from the left) differs.
        const int v = std::stoi(std::string(1, expected[10]), nullptr, 16) ^ 1;
        expected[10] = "0123456789ABCDEF"[v];
        svf += " TDO (" + expected + ")";
      }
      svf += ";\n";
      previous = t;
    }
    window_->editor()->setPlainText(QString::fromStdString(svf));
    window_->findChild<QComboBox*>("svf_print_mode")->setCurrentIndex(c.print_mode);
    qint64 stall = 0;
    QElapsedTimer tick, total;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      stall = std::max(stall, tick.elapsed());
      tick.restart();
    });
    window_->output()->clear();
    total.start();
    ASSERT_TRUE(ClickRun(window_, 0));
    tick.start();
    ticker.start();
    dl_test::SpinUntil([&] { return window_->isRunning() || !window_->output()->toPlainText().isEmpty(); });
    {
      // Run again while the run lasts: refused, the run goes on.
      ASSERT_TRUE(window_->isRunning());
      dl_test::BoxWatcher boxes;
      window_->findChild<QAction*>("svf_run")->trigger();
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].id, "svf_message");
      EXPECT_EQ(boxes.boxes[0].text, "GUI-8709 ERROR: An SVF run is still going on: wait for its report before the next Run.");
    }
    dl_test::SpinUntil([&] { return !window_->isRunning(); }, 120000);
    const qint64 took = total.elapsed();
    ticker.stop();
    stall = std::max(stall, tick.elapsed());
    qn_test::SaveScreen(window_, c.shot);
    EXPECT_LT(stall, 1000) << "the window did not answer for " << stall << " ms";
    EXPECT_LT(took, 20000);
    // Paged through from the top with real keys: each long paragraph is
    // laid out as it comes into view.
    window_->output()->setFocus();
    const QPoint pane = window_->output()->mapToGlobal(window_->output()->rect().center());
    qn_test::XTool({"mousemove", std::to_string(pane.x()), std::to_string(pane.y())});
    stall = 0;
    ticker.start();
    tick.restart();
    qn_test::XTool({"key", "ctrl+Home"});
    for (int i = 0; i < 8; ++i) qn_test::XTool({"key", "Page_Down"});
    dl_test::Spin(300);
    ticker.stop();
    stall = std::max(stall, tick.elapsed());
    EXPECT_LT(stall, 1000) << "paging through the report stopped the window for " << stall << " ms";
    const QStringList out = Output();
    ASSERT_FALSE(out.isEmpty());
    if (c.with_tdo) {
      EXPECT_EQ(out.filter(QRegularExpression("^   Line \\d+ \\(1 errors\\): 43$")).size(), kStatements)
          << out.mid(out.size() - 8).join(QLatin1Char(10)).left(3000).toStdString();
      EXPECT_TRUE(out.contains(">> Program Failed: 4 (Line 2 3 4 5)"));
    } else {
      EXPECT_EQ(out.last(), ">> Program Success");
      std::string shifted_out(digits, '0');
      for (int i = 0; i < kStatements; ++i) {
        const QString line = QString::fromStdString("Line " + std::to_string(i + 2) + "\t: TDI (" + tdi[i] +
                                                    "), Real TDO (" + shifted_out + ") ");
        EXPECT_TRUE(out.contains(line)) << "statement " << i + 2;
        shifted_out = tdi[i];
      }
    }
  }
}

TEST_F(SvfWindow, FailedPlayGivesNoVerdict) {
  PlainTarget target(dir(), "0x12345678");
  window_->editor()->setPlainText(kTwoStatements);
  Run();
  ASSERT_EQ(Output().last(), ">> Program Success");
  // Another thread holds the cable: the play is refused.
  {
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
      CableHold hold;
      held = static_cast<bool>(hold);
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Run();
    done = true;
    holder.join();
    const QStringList busy = Output();
    qn_test::SaveScreen(window_, "svf_run_busy_cable");
    EXPECT_EQ(busy.last(), "ERROR: Fail To Program.") << busy.join('\n').toStdString();
    EXPECT_FALSE(busy.join('\n').contains(">> Program")) << busy.join('\n').toStdString();
  }
  // The server is gone: an earlier run's read-back must not pass for this
  // one's.
  target.Stop();
  Run();
  const QStringList out = Output();
  qn_test::SaveScreen(window_, "svf_run_no_server");
  EXPECT_EQ(out.last(), "ERROR: Fail To Program.") << out.join('\n').toStdString();
  EXPECT_FALSE(out.join('\n').contains(">> Program")) << out.join('\n').toStdString();
  // A file the engine cannot read.
  window_->setFilePath(QString::fromStdString((dir() / "no such dir" / "x.svf").string()));
  dl_test::BoxWatcher boxes;
  Run();
  dl_test::SpinUntil([&] { return !boxes.boxes.empty(); });
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].id, "svf_message");
  EXPECT_EQ(boxes.boxes[0].title, "QN Editor");
  EXPECT_TRUE(boxes.boxes[0].text.startsWith("Failed to open file ")) << boxes.boxes[0].text.toStdString();
  fs::remove(window_->filePath().toStdString());
}

TEST_F(SvfWindow, OpenCancelAndSave) {
  qn_test::WriteFile(dir() / "in.svf", "SIR 8 TDI (06);\n");
  // A chosen file fills the editor.
  const QString chosen = QString::fromStdString((dir() / "in.svf").string());
  QTimer answer;
  answer.setInterval(100);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
        d->setProperty("qn_answer", true);
        if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) edit->setText(chosen);
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
      }
  });
  answer.start();
  window_->OpenFile();
  answer.stop();
  EXPECT_EQ(window_->filePath(), chosen);
  EXPECT_EQ(window_->editor()->toPlainText(), "SIR 8 TDI (06);\n");
  window_->editor()->setPlainText("SIR 8 TDI (07);\n");
  window_->Save();
  EXPECT_EQ(qn_test::ReadFile(dir() / "in.svf"), "SIR 8 TDI (07);\n");
  // A cancelled Open empties the path and keeps the text.
  QTimer::singleShot(300, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QFileDialog*>(w)) d->reject();
  });
  window_->OpenFile();
  EXPECT_TRUE(window_->filePath().isEmpty());
  EXPECT_EQ(window_->editor()->toPlainText(), "SIR 8 TDI (07);\n");
  qn_test::SaveScreen(window_, "svf_open_cancel");
}

}  // namespace
