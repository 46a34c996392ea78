// The download window on probehost's demo chain: fresh window, a file
// added, a run with its bar, the result texts and icons, the history's
// words, a failing file, Stop and the refused close; persistence, the file
// monitor, the chain dialog and the parameter checks.  Screens of every
// checked state are saved under <build>/gui-screens/.
#include <tcl.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QToolBar>
#include <QSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QPushButton>
#include <QTest>

#include "arch/open_constants.h"
#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "config/flash/download_setting.h"
#include "download/debug/attribute_block_editor.h"
#include "download/download_gui.h"
#include "download/guimfg/gui_mfg.h"
#include "gui/gui_cmd_manager.h"
#include "download/file_monitor.h"
#include "download_gui_fixture.h"
#include "tcl_words.h"
#include "gui/console.h"
#include "gui/ini_settings.h"
#include "gui/download_thread.h"
#include "gui/tcl_controls.h"
#include "config/svf/host_settings.h"
#include "config/svf/progress.h"
#include "log/log.h"
#include "platform/usb_hotplug.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

using dl_test::BoxWatcher;
using dl_test::SpinUntil;
namespace fs = std::filesystem;

class DownloadWindow : public qn_test::WindowTest {
 protected:
  DownloadWindow() : WindowTest({.progress_bar_off = true, .download_debug_off = true}) {}
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    // As the program does at start: the family register objects and the
    // window parameters' commands (the console's Debug switch uses them).
    CreateConfigRegs();
    registerGuiParamCommands();
  }
  void TearDown() override {
    CloseAfterJob(window_);
    WindowTest::TearDown();
  }
  dl_gui::DownloadGui* Open(const QString& probe = QString()) {
    window_ = new dl_gui::DownloadGui("", "", "", "", probe);
    qn_test::ShowExposed(window_, 1600, 900);
    dl_test::Spin(100);
    return window_;
  }
  template <class T>
  T* Find(const char* id) {
    T* w = window_->findChild<T*>(QString::fromUtf8(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QAction* Action(const char* id) { return Find<QAction>(id); }
  QStringList VisibleColumns() {
    auto* table = Find<QTableWidget>("mode_table");
    QStringList names;
    for (int c = 0; c < table->columnCount(); ++c)
      if (!table->isColumnHidden(c)) names << table->horizontalHeaderItem(c)->text();
    return names;
  }
  QString Shot(const std::string& name) {
    const std::string png = qn_test::SaveScreen(window_, name);
    EXPECT_FALSE(png.empty()) << name;
    return QString::fromStdString(png);
  }
  // The status icon's picture is the one of the resource.
  bool IconIs(const char* resource) {
    const QPixmap* p = Find<QLabel>("status_icon")->pixmap();
    QPixmap want(QString::fromUtf8(resource));
    if (want.isNull()) want = QPixmap(QString::fromUtf8(resource).replace(":./", ":/"));
    return p && !want.isNull() && p->toImage() == want.toImage();
  }
  bool RunUntilResult(int ms = 120000) {
    return SpinUntil([&] { return !window_->jobOutstanding(); }, ms);
  }

  dl_test::Home home_;
  QPointer<dl_gui::DownloadGui> window_;
};

using qn_test::TclWords;

TEST_F(DownloadWindow, MainRoadOnTheDemoChain) {
  dl_test::DemoServer server(home_.dir.path(), dl_test::SlowServerArgs());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "wrong.bit", "0x12345679"));
  auto* w = Open();

  // 1. Fresh.
  EXPECT_EQ(w->size(), QSize(1600, 900));
  EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "0:QV3A20");
  EXPECT_EQ(Find<QComboBox>("mode_box")->currentText(), "PROGRAM_SRAM");
  EXPECT_EQ(VisibleColumns(), QStringList({"Mode", "Speed"}));
  EXPECT_EQ(Find<QComboBox>("speed_box")->currentText(), "5MHz");
  EXPECT_EQ(w->statusText(), "Scrivet : select a BIT file in the table above, then run it.");
  EXPECT_FALSE(Action("Run")->isEnabled());
  EXPECT_FALSE(Action("Stop")->isEnabled());
  EXPECT_FALSE(Action("Delete")->isEnabled());
  EXPECT_TRUE(Action("Add")->isEnabled());
  EXPECT_FALSE(Action("Debug")->isVisible());
  EXPECT_FALSE(Action("SVF")->isVisible());
  EXPECT_FALSE(Find<QWidget>("Chain")->isVisible());
  Shot("download_1_fresh");

  // 2. demo.bit added.
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  auto* files = Find<QTableWidget>("file_table");
  ASSERT_NE(files->item(0, 0), nullptr);
  EXPECT_EQ(files->item(0, 1)->text(), "varkel_20");
  EXPECT_FALSE(files->item(0, 2)->text().isEmpty());
  EXPECT_TRUE(Action("Run")->isEnabled());
  EXPECT_TRUE(Action("Delete")->isEnabled());
  Shot("download_2_added");

  // 3. Running: the bar rises, sampled 1 s apart.
  Action("Run")->trigger();
  // The file goes as an absolute path, however the table lists it.
  const std::string demo = (home_.dir / "demo.bit").string();
  EXPECT_EQ(w->lastCommand().toStdString(), "download -bit \"" + demo + "\" -mode \"jtag_burst\" -spd 7 -cable 0");
  EXPECT_EQ(w->statusText(), "Downloading ...");
  EXPECT_FALSE(Action("Run")->isEnabled());
  EXPECT_TRUE(Action("Stop")->isEnabled());
  EXPECT_FALSE(Find<QWidget>("refresh_devices")->isEnabled());
  std::vector<int> samples;
  for (int i = 0; i < 3 && w->jobOutstanding(); ++i) {
    dl_test::Spin(1000);
    if (!w->jobOutstanding()) break;
    samples.push_back(w->progressValue());
    Shot("download_3_running_" + std::to_string(i));
    EXPECT_EQ(w->statusText(), "Downloading ...");
  }
  ASSERT_GE(samples.size(), 2u) << "the run ended before two samples";
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_GE(samples[i], 1) << i;
    EXPECT_LE(samples[i], 99) << i;
    if (i) EXPECT_GT(samples[i], samples[i - 1]) << i;
  }

  // 4. Success.
  ASSERT_TRUE(RunUntilResult());
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "PROGRAM_SRAM success !");
  EXPECT_EQ(w->progressValue(), 100);
  EXPECT_TRUE(IconIs(":./img/ok.png"));
  EXPECT_TRUE(Action("Run")->isEnabled());
  EXPECT_FALSE(Action("Stop")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("refresh_devices")->isEnabled());
  Shot("download_4_success");
  const auto history = GetScriptHistory();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(TclWords(history.back()),
            std::vector<std::string>({"download", "-bit", demo, "-mode", "jtag_burst", "-spd", "7", "-cable", "0"}));
  EXPECT_NE(dl_test::ReadLog().find("GUI-1001 : Downloading succeeded!"), std::string::npos);

  // ... then VERIFY_SRAM.
  Find<QComboBox>("mode_box")->setCurrentText("VERIFY_SRAM");
  Action("Run")->trigger();
  EXPECT_EQ(w->lastCommand().toStdString(), "download -bit \"" + demo + "\" -mode \"x_rdbk\" -spd 7 -cable 0");
  ASSERT_TRUE(RunUntilResult());
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "VERIFY_SRAM success !");
  Shot("download_4_verify");

  // 5. A file of another IDCODE fails after the bar.
  Find<QComboBox>("mode_box")->setCurrentText("PROGRAM_SRAM");
  w->addChosenFiles({(home_.dir / "wrong.bit").c_str()});
  ASSERT_EQ(files->item(1, 0)->text().toStdString(), (home_.dir / "wrong.bit").string());
  int highest = 0;
  BoxWatcher boxes;
  Action("Run")->trigger();
  SpinUntil([&] {
    highest = std::max(highest, w->progressValue());
    return !w->jobOutstanding();
  }, 120000);
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "<font color=red>PROGRAM_SRAM failed !</font>");
  EXPECT_TRUE(IconIs(":./img/wrong.png"));
  EXPECT_GT(highest, 50);
  Shot("download_5_failed");
}

}  // namespace

namespace {

// Stop at about 30 %: idle at once; a close is refused (and stops no
// server) until the stopped job's result is in; then the close goes.
TEST_F(DownloadWindow, StopLooksIdleAtOnceAndCloseWaitsForTheResult) {
  dl_test::DemoServer server(home_.dir.path(), dl_test::SlowServerArgs());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  auto* w = Open();
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  QSignalSpy close_server(w, &dl_gui::BaseMainWindow::SigCloseDebugServer);
  Action("Run")->trigger();
  ASSERT_TRUE(SpinUntil([&] { return w->progressValue() >= 30 || !w->jobOutstanding(); }, 60000));
  ASSERT_TRUE(w->jobOutstanding()) << "the run ended before 30 %";
  Action("Stop")->trigger();
  EXPECT_TRUE(w->isIdle());
  EXPECT_FALSE(Action("Stop")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("refresh_devices")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("mode_box")->isEnabled());
  EXPECT_EQ(w->progressValue(), 0);
  EXPECT_TRUE(w->jobOutstanding());
  Shot("download_6_stopped");
  {
    BoxWatcher boxes;
    w->close();
    SpinUntil([&] { return boxes.count("close_refused") == 1; });
    EXPECT_EQ(boxes.count("close_refused"), 1);
    EXPECT_EQ(boxes.lastText(), "Cannot close this window before finishing download or erase flash!");
  }
  EXPECT_FALSE(window_.isNull());
  EXPECT_EQ(close_server.count(), 0);
  ASSERT_TRUE(RunUntilResult(60000));
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "<font color=red>PROGRAM_SRAM failed !</font>");
  EXPECT_TRUE(Action("Run")->isEnabled());
  // The stop request ended with the job: the next command runs.
  EXPECT_EQ(EvalTclScript("download -bit demo.bit -spd 8"), TCL_OK) << dl_test::ReadLog();
  w->close();
  EXPECT_TRUE(SpinUntil([&] { return window_.isNull(); }));
}

// A result of a job another sender handed changes nothing in the window.
TEST_F(DownloadWindow, AnotherSendersResultChangesNothing) {
  auto* w = Open();
  const QString before = w->statusText();
  gui::DownloadThread* worker = gui::DownloadThread::instance();
  worker->slotReceiversCmdsFromDownload({"5000", "after 10"});
  worker->start();
  ASSERT_TRUE(SpinUntil([&] { return worker->isFinished() && !worker->busy(); }));
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), before);
  EXPECT_EQ(w->progressValue(), 0);
  EXPECT_FALSE(Action("Run")->isEnabled());
}

// No cable: "No hardware", and Run refuses with the no-device box.
TEST_F(DownloadWindow, NoHardwareRefusesTheRun) {
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  auto* w = Open();
  EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "No hardware");
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  BoxWatcher boxes;
  QMetaObject::invokeMethod(w, "Start");
  SpinUntil([&] { return boxes.count("no_device") == 1; });
  EXPECT_EQ(boxes.count("no_device"), 1);
  EXPECT_FALSE(w->jobOutstanding());
  EXPECT_TRUE(w->isIdle());
}

// Closing with three files writes files.f0-f2 and files.size 3; a window
// opened for one probe file shows only it and keeps the saved list; the
// property panel writes its five keys.
TEST_F(DownloadWindow, SettingsOfTheFileListAndThePanel) {
  std::vector<std::string> names = {"a.bit", "b.bit", "c d.bit"};
  QStringList paths;
  for (const std::string& n : names) {
    qn_test::WriteFile(home_.dir / n, "x");
    paths << QString::fromStdString((home_.dir / n).string());
  }
  auto* w = Open();
  w->addChosenFiles(paths);
  w->addChosenFiles({paths[0]});  // listed already: no second row
  EXPECT_EQ(w->fileList(), paths);
  w->close();
  ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  {
    gui::IniSettings s("gui-download");
    EXPECT_EQ(s.value("files.size").toString(), "3");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.value(QString("files.f%1").arg(i)).toString(), paths[i]);
    EXPECT_EQ(s.value("dl_mode").toString(), "");
  }
  // Restored at the next start, a deleted one dropped.
  std::filesystem::remove(home_.dir / "b.bit");
  w = Open();
  EXPECT_EQ(w->fileList(), QStringList({paths[0], paths[2]}));
  w->close();
  ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  EXPECT_EQ(gui::IniSettings("gui-download").value("files.size").toString(), "2");

  qn_test::WriteFile(home_.dir / "probe.bit", "x");
  const QString probe = QString::fromStdString((home_.dir / "probe.bit").string());
  w = Open(probe);
  EXPECT_EQ(w->fileList(), QStringList({probe}));
  Shot("download_probe_file");
  QMetaObject::invokeMethod(w, "HardwareSetup");
  QWidget* panel = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->objectName() == "device_property") panel = t;
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(SpinUntil([&] { return panel->isVisible(); }));
  EXPECT_EQ(panel->windowTitle(), "Scrivet Properties");
  qn_test::SaveScreen(panel, "download_property_panel");
  panel->findChild<QPushButton*>("Apply")->click();
  w->close();
  ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  gui::IniSettings s("gui-download");
  EXPECT_EQ(s.value("files.size").toString(), "2");
  EXPECT_EQ(s.value("files.f0").toString(), paths[0]);
  gui::IniSettings p("gui-download-properties");
  for (const char* key : {"dv_Project_file", "dv_used_port", "dv_auto_gen", "dv_size", "dv_position"})
    EXPECT_TRUE(p.value(key).isValid()) << key;
  EXPECT_EQ(p.value("dv_Project_file").toString(), "Default");
  EXPECT_EQ(p.value("dv_used_port").toString(), "PLT 1");
}

// A rewritten listed file refreshes its row within 400 ms; a deleted one
// shows the box once and leaves the table; an unlisted path in the same
// notification does not stop the others.
TEST_F(DownloadWindow, FileMonitorFollowsTheListedFiles) {
  const fs::path file = home_.dir / "m.bit";
  qn_test::WriteFile(file, "not a bitstream");
  auto* w = Open();
  const QString path = QString::fromStdString(file.string());
  w->addChosenFiles({path});
  auto* files = Find<QTableWidget>("file_table");
  EXPECT_EQ(files->item(0, 1)->text(), "");
  dl_test::Spin(1100);  // a new modification time
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "new.bit"));
  fs::rename(home_.dir / "new.bit", file);
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(SpinUntil([&] { return files->item(0, 1)->text() == "varkel_20"; }, 2000));
  EXPECT_LT(t.elapsed(), 400);
  Shot("download_monitor_refreshed");

  // An unlisted path first in key order, the listed one after it.
  const QString unknown = QString::fromStdString((home_.dir / "a_unknown.bit").string());
  files->item(0, 1)->setText("stale");
  emit dl_gui::Monitor::instance()->sigMoniSourceChanged({{unknown, true}, {path, true}});
  EXPECT_EQ(files->item(0, 1)->text(), "varkel_20");

  BoxWatcher boxes;
  fs::remove(file);
  ASSERT_TRUE(SpinUntil([&] { return boxes.count("file_deleted") >= 1 && !w->fileList().contains(path); }, 2000));
  dl_test::Spin(600);
  EXPECT_EQ(boxes.count("file_deleted"), 1);
  EXPECT_EQ(boxes.boxes.front().text,
            QString("The file %1 has been deleted.\nIt will be deleted from this File Monitor.").arg(path));
  EXPECT_EQ(boxes.boxes.front().title, "File Deleted");
  EXPECT_EQ(files->item(0, 0), nullptr);
  EXPECT_GE(files->rowCount(), 10);
  EXPECT_FALSE(dl_gui::Monitor::instance()->watcher()->watches(path));
}

// A second file found missing while the deletion box is open is announced
// after it.
TEST_F(DownloadWindow, FileMissingWhileTheBoxIsOpenIsReportedAfterIt) {
  QStringList paths;
  for (const char* n : {"p.bit", "q.bit"}) {
    qn_test::WriteFile(home_.dir / n, "x");
    paths << QString::fromStdString((home_.dir / n).string());
  }
  auto* w = Open();
  w->addChosenFiles(paths);
  BoxWatcher boxes;
  boxes.hold_ms = 800;  // scans run while the first box is open
  int open_boxes_seen_q = -1;
  boxes.on_seen = [&](const BoxWatcher::Box&) {
    if (boxes.boxes.size() == 1) fs::remove(home_.dir / "q.bit");
    open_boxes_seen_q = static_cast<int>(boxes.boxes.size());
  };
  fs::remove(home_.dir / "p.bit");
  ASSERT_TRUE(SpinUntil([&] { return boxes.count("file_deleted") == 2 && w->fileList().isEmpty(); }, 5000))
      << boxes.boxes.size() << " " << w->fileList().join(",").toStdString();
  EXPECT_TRUE(boxes.boxes.front().text.contains(paths[0]));
  EXPECT_TRUE(boxes.boxes.back().text.contains(paths[1]));
}

// The Debug switch typed into the window's console (real keys) rebuilds the
// mode row: the speed chosen before it stays chosen, both ways.
TEST_F(DownloadWindow, DebugSwitchKeepsTheChosenSpeed) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  dl_test::DemoServer server(home_.dir.path());
  ASSERT_TRUE(server.listening());
  auto* w = Open();
  auto* speed = Find<QComboBox>("speed_box");
  ASSERT_TRUE(speed->isVisible());
  ASSERT_GT(speed->count(), 2);
  const QString chosen = speed->itemText(speed->currentIndex() == 1 ? 2 : 1);
  ASSERT_EQ(gui::GuiCmdManager::instance()->evalLine(
                QStringLiteral("set_comb_value -id \"speed_box\" -value \"%1\"").arg(chosen)),
            TCL_OK);
  ASSERT_EQ(speed->currentText(), chosen);
  auto* console = w->findChild<dl_gui::Console*>();
  ASSERT_NE(console, nullptr);
  for (const char* line : {"set_download_debug=1", "set_download_debug=0"}) {
    SCOPED_TRACE(line);
    const bool on = std::string(line).back() == '1';
    ASSERT_TRUE(qn_test::XClick(console));
    ASSERT_TRUE(qn_test::XTool({"type", "--delay", "15", line}));
    ASSERT_TRUE(qn_test::XTool({"key", "Return"}));
    SpinUntil([&] { return Action("Debug")->isVisible() == on; }, 10000);
    Shot(std::string("download_debug_switch_typed_") + (on ? "on" : "off"));
    ASSERT_EQ(Action("Debug")->isVisible(), on) << console->toPlainText().toStdString();
    dl_test::Spin(200);
    EXPECT_EQ(Find<QComboBox>("speed_box")->currentText(), chosen);
    Shot(std::string("download_debug_switch_keeps_speed_") + (on ? "on" : "off"));
  }
  SetDownloadDebugEnabled(false);
}

// Chain 2, current 3: the critical box, and the current device becomes 2.
TEST_F(DownloadWindow, ChainCurrentAboveTotalIsCorrected) {
  SetDownloadDebugEnabled(true);
  auto* w = Open();
  EXPECT_TRUE(Find<QWidget>("Chain")->isVisible());
  EXPECT_TRUE(Action("Debug")->isVisible());
  BoxWatcher boxes;
  QTimer::singleShot(300, [&] {
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->objectName() == "chain_setting" && t->isVisible()) {
        t->findChild<QComboBox*>("total_device")->setCurrentIndex(1);
        t->findChild<QComboBox*>("current_device")->setCurrentIndex(2);
        qn_test::SaveScreen(t, "download_chain_setting");
        qobject_cast<QDialog*>(t)->accept();
      }
  });
  qobject_cast<QPushButton*>(Find<QWidget>("Chain"))->click();
  SpinUntil([&] { return boxes.count("chain_current") == 1; });
  EXPECT_EQ(boxes.count("chain_current"), 1);
  EXPECT_EQ(boxes.lastText(), "Current device > Total device, using Total as current index.");
  EXPECT_EQ(w->chainPosition().device_count, 2);
  EXPECT_EQ(w->chainPosition().level, 2);
  SetDownloadDebugEnabled(false);
}

}  // namespace

namespace {

// A window whose device refreshes are counted.
class CountingWindow : public dl_gui::DownloadGui {
 public:
  CountingWindow() : dl_gui::DownloadGui("", "", "", "", "") {}
  void refreshDevice() override {
    ++refreshes;
    dl_gui::DownloadGui::refreshDevice();
  }
  int refreshes = 0;
};

// Fed hot-plug events: a cable arrival refreshes after 3 s while the GUI
// keeps answering, a removal at once, a USB disk never.
TEST_F(DownloadWindow, HotPlugRefreshesTheCables) {
  qn_platform::FakeUsbHotplugSource* source = nullptr;
  qn_platform::SetUsbHotplugFactory([&](std::string&) {
    auto s = std::make_unique<qn_platform::FakeUsbHotplugSource>();
    source = s.get();
    return std::unique_ptr<qn_platform::UsbHotplugSource>(std::move(s));
  });
  auto* w = new CountingWindow;
  window_ = w;
  w->show();
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(w->hotPlugWatched());
  const int at_start = w->refreshes;
  source->Arrive(0x0547, 0x1002);
  QElapsedTimer t;
  t.start();
  int turns = 0;
  ASSERT_TRUE(SpinUntil([&] {
    ++turns;
    return w->refreshes > at_start;
  }, 6000));
  EXPECT_GE(t.elapsed(), 2900);
  EXPECT_LT(t.elapsed(), 4500);
  EXPECT_GT(turns, 50);  // the event loop ran meanwhile
  const int after_arrival = w->refreshes;
  source->Remove(0x0547, 0x1002);
  ASSERT_TRUE(SpinUntil([&] { return w->refreshes > after_arrival; }, 1000));
  const int after_removal = w->refreshes;
  source->Arrive(0x0781, 0x5567);  // a USB disk
  source->Remove(0x0781, 0x5567);
  dl_test::Spin(3500);
  EXPECT_EQ(w->refreshes, after_removal);
  qn_platform::SetUsbHotplugFactory(nullptr);
}

// A cable event during a job refreshes only after the job's result.
TEST_F(DownloadWindow, HotPlugDuringAJobWaitsForTheResult) {
  dl_test::DemoServer server(home_.dir.path(), dl_test::SlowServerArgs());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  qn_platform::FakeUsbHotplugSource* source = nullptr;
  qn_platform::SetUsbHotplugFactory([&](std::string&) {
    auto s = std::make_unique<qn_platform::FakeUsbHotplugSource>();
    source = s.get();
    return std::unique_ptr<qn_platform::UsbHotplugSource>(std::move(s));
  });
  auto* w = new CountingWindow;
  window_ = w;
  w->show();
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  Action("Run")->trigger();
  ASSERT_TRUE(w->jobOutstanding());
  const int before = w->refreshes;
  source->Remove(0x0547, 0x1002);
  dl_test::Spin(500);
  EXPECT_EQ(w->refreshes, before);  // kept while the job runs
  ASSERT_TRUE(RunUntilResult());
  EXPECT_EQ(w->refreshes, before + 1);
  EXPECT_EQ(w->statusText(), "PROGRAM_SRAM success !");
  qn_platform::SetUsbHotplugFactory(nullptr);
}

}  // namespace

namespace {

// A live probehost process serving `port` (found by its command line: a
// connection of the test's own would take the shared client socket).
bool ServerProcessServes(int port) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = qn_test::ReadFile(e.path() / "cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      argv.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (argv.empty() || fs::path(argv[0]).filename() != "probehost") continue;
    bool serves = false;
    for (size_t i = 0; i + 1 < argv.size(); ++i) serves = serves || (argv[i] == "-s" && argv[i + 1] == std::to_string(port));
    if (!serves) continue;
    const std::string stat = qn_test::ReadFile(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z') return true;
  }
  return false;
}

// With Local Host the window's server dialog starts probehost itself (the
// chain from QN_PROBEHOST_ARGS): a close refused during the run leaves that
// server serving the job, which succeeds; the accepted close ends it.
TEST_F(DownloadWindow, LocalHostServerOutlivesARefusedCloseAndEndsWithTheWindow) {
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  const int port = qn_test::FreeLoopbackPort();
  std::string args = std::string("--chain ") + QN_DEMO_CHAIN + " --max-seconds 300";
  for (const std::string& a : dl_test::SlowServerArgs()) args += " " + a;
  setenv("QN_PROBEHOST_ARGS", args.c_str(), 1);
  SetProgramDirOverride(qn_test::StageBin("probehost").parent_path().string());
  struct Restore {
    ~Restore() { SetProgramDirOverride(""); }
  } restore;
  {
    gui::IniSettings s(QStringLiteral("Debug Server Setting"));
    s.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Local Host)"));
    s.setValue(QStringLiteral("Local Host"), QString::number(port));
    s.save();
  }
  auto* w = Open();
  unsetenv("QN_PROBEHOST_ARGS");
  EXPECT_TRUE(ServerProcessServes(port)) << dl_test::ReadLog();
  EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "0:QV3A20");
  EXPECT_EQ(Find<QWidget>("debug_server")->property("text").toString(), "KV-LINK-FT(Local Host)");
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  QSignalSpy close_server(w, &dl_gui::BaseMainWindow::SigCloseDebugServer);
  Action("Run")->trigger();
  ASSERT_TRUE(SpinUntil([&] { return w->progressValue() >= 20 || !w->jobOutstanding(); }, 60000));
  ASSERT_TRUE(w->jobOutstanding()) << "the run ended before 20 %";
  {
    BoxWatcher boxes;
    w->close();
    SpinUntil([&] { return boxes.count("close_refused") == 1; });
    EXPECT_EQ(boxes.count("close_refused"), 1);
  }
  Shot("download_local_host_refused_close");
  EXPECT_FALSE(window_.isNull());
  EXPECT_EQ(close_server.count(), 0);
  EXPECT_TRUE(ServerProcessServes(port));
  ASSERT_TRUE(RunUntilResult());
  dl_test::Spin(100);
  EXPECT_EQ(w->statusText(), "PROGRAM_SRAM success !") << dl_test::ReadLog();
  EXPECT_TRUE(ServerProcessServes(port));
  Shot("download_local_host_success");
  w->close();
  ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  EXPECT_TRUE(SpinUntil([&] { return !ServerProcessServes(port); }, 5000)) << "the server outlived the window";
}

// The bit-version label shows the top byte of the device's user code; with
// no cable it shows no digits.
TEST_F(DownloadWindow, BitVersionLabelShowsTheUserCode) {
  {
    auto* w = Open();
    EXPECT_EQ(Find<QLabel>("bit_version")->text(), "Bit Version:0X");
    w->close();
    ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  }
  const fs::path chain = home_.dir / "chain.json";
  qn_test::WriteFile(chain, "{\"devices\":[{\"device\":\"varkel_20\",\"registers\":{\"usercode\":\"0x5A000000\"}}]}");
  dl_test::DemoServer server(home_.dir.path(), {"--chain", chain.string()});
  ASSERT_TRUE(server.listening());
  Open();
  EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "0:QV3A20");
  EXPECT_EQ(Find<QLabel>("bit_version")->text(), "Bit Version:0X5A") << dl_test::ReadLog();
  Shot("download_bit_version");
}

}  // namespace

namespace {

// A start address past the chosen flash size is refused before any job:
// "16Mbits" at 0x200000.
TEST_F(DownloadWindow, StartAddressPastTheFlashIsRefusedWithoutAJob) {
  dl_test::DemoServer server(home_.dir.path());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  auto* w = Open();
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  auto* modes = Find<QComboBox>("mode_box");
  QString chosen;
  for (const char* m : {"PROGRAM_SPIBIN", "MULTI_BOOT", "PROGRAM_FLASH"}) {
    const int i = modes->findText(QString::fromUtf8(m));
    if (i < 0) continue;
    modes->setCurrentIndex(i);
    if (VisibleColumns().contains("MemorySize") && VisibleColumns().contains("StartAddress")) {
      chosen = m;
      break;
    }
  }
  ASSERT_FALSE(chosen.isEmpty()) << "no mode with the flash size and start address cells";
  auto* sizes = Find<QComboBox>("flash_size_box");
  ASSERT_GE(sizes->findText("16Mbits"), 0);
  sizes->setCurrentText("16Mbits");
  const auto before = w->runState();
  ASSERT_TRUE(before.start_addr_shown) << chosen.toStdString();
  // The cell shown (earlier editors of the cell may still be children).
  for (auto* edit : window_->findChildren<QLineEdit*>("start_addr"))
    if (w->isParameterShown(edit)) edit->setText("0x00200000");
  for (auto* box : window_->findChildren<QComboBox*>("start_addr_box"))
    if (w->isParameterShown(box)) {
      box->setEditable(true);
      box->setEditText("0x00200000");
    }
  for (auto* spin : window_->findChildren<QSpinBox*>("start_addr_spin"))
    if (w->isParameterShown(spin)) {
      spin->setMaximum(std::max(spin->maximum(), 0x200000));
      spin->setValue(0x200000);
    }
  ASSERT_NE(w->runState().start_addr.find("200000"), std::string::npos) << w->runState().start_addr;
  BoxWatcher boxes;
  Action("Run")->trigger();
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 3000))
      << chosen.toStdString() << " " << w->runState().start_addr << " run " << Action("Run")->isEnabled() << " job "
      << w->jobOutstanding() << " " << w->statusText().toStdString() << dl_test::ReadLog();
  EXPECT_EQ(boxes.boxes.front().id, "input_check");
  EXPECT_EQ(boxes.boxes.front().text,
            QString("Flash size is: 16Mbits, selected start address is: %1, overflow")
                .arg(QString::fromStdString(w->runState().start_addr)));
  EXPECT_FALSE(w->jobOutstanding());
  EXPECT_TRUE(w->isIdle());
  EXPECT_TRUE(Action("Run")->isEnabled());
  Shot("download_flash_overflow_refused");
}

}  // namespace

namespace {

// Files the table lists by names the command must still take: an SVF file
// (its row has no device cells; the command names the device), a name in
// capitals, and a relative name that reads like an option.  Each runs to
// success on the demo chain, no box, with its file as an absolute path.
TEST_F(DownloadWindow, SvfCapitalAndOptionLikeFilesRun) {
  dl_test::DemoServer server(home_.dir.path());
  ASSERT_TRUE(server.listening());
  const fs::path home = home_.dir.path();
  ASSERT_TRUE(dl_test::SimBit(home / "UP.BIT"));
  fs::copy_file(home / "UP.BIT", home / "-mode erase_spi.bit");
  char idcode[16];
  std::snprintf(idcode, sizeof idcode, "%08x", arch_const::kIdcodeVarkel20);
  qn_test::WriteFile(home / "x.svf", std::string("STATE RESET;\nSTATE IDLE;\nSIR 8 TDI(FF);\nSTATE RESET;\n"
                                                 "SDR 32 TDI(00000000) TDO(") +
                                         idcode + ") MASK(FFFFFFFF);\nRUNTEST 100 TCK;\n");
  struct Case {
    const char* added;  // as the table lists it
    const char* kind;
    std::vector<std::string> tail;  // words after -cable 0
  };
  const Case cases[] = {{"x.svf", "-svf", {"-chip", "QV3A20"}},
                        {"UP.BIT", "-bit", {}},
                        {"-mode erase_spi.bit", "-bit", {}}};
  auto* w = Open();
  ASSERT_EQ(Find<QComboBox>("device_box")->currentText(), "0:QV3A20");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    w->addChosenFiles({QString::fromUtf8(c.added)});
    ASSERT_TRUE(Action("Run")->isEnabled());
    BoxWatcher boxes;
    Action("Run")->trigger();
    ASSERT_TRUE(RunUntilResult());
    dl_test::Spin(100);
    for (const auto& b : boxes.boxes) ADD_FAILURE() << b.id.toStdString() << ": " << b.text.toStdString();
    std::vector<std::string> words = {"download", c.kind, (home / c.added).string(), "-mode"};
    const std::vector<std::string> seen = TclWords(w->lastCommand().toStdString());
    ASSERT_GE(seen.size(), 9u) << w->lastCommand().toStdString();
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4), words) << w->lastCommand().toStdString();
    EXPECT_EQ(std::vector<std::string>(seen.end() - c.tail.size(), seen.end()), c.tail);
    EXPECT_EQ(w->statusText(), Find<QComboBox>("mode_box")->currentText() + " success !") << dl_test::ReadLog();
    Shot(std::string("download_listed_") + (c.kind + 1) + "_" + std::to_string(&c - cases));
  }
  // The SVF file played on the device: its IDCODE scan is in the log.
  EXPECT_NE(qn_test::ReadFile(server.scanLog()).find(std::string("DR 32 TDI 00000000 TDO ") + idcode),
            std::string::npos);
}

// What the program's log hook does beside the capture: the window's pane
// shows the line.
void CaptureAndShow(const char* text, int level, const char* tag) {
  dl_test::CaptureLine(text, level, tag);
  gui::forwardLogLineToBridge(text, level, tag);
}

// What goes wrong while the window opens is shown in its log pane, as the
// failures of later commands are: a server that stalls during the first
// identification, a settings file refused for its size.
TEST_F(DownloadWindow, FailuresWhileOpeningAreShownInTheLogPane) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  namespace fs = std::filesystem;
  const fs::path ini = home_.dir / ".korvane/Scrivet/settings.ini";
  struct Case {
    const char* name;
    std::vector<std::string> server_args;
    bool oversized_settings;
    const char* shown;  // in the log pane
  } cases[] = {
      {"stall", {"--stall-after", "1"}, false, "PRG-9590 ERROR: hardware server did not answer"},
      {"oversized_settings", {}, true, "more than the 8388608 a settings file may hold; its settings are not used."},
  };
  SetLogHook(CaptureAndShow);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dl_test::DemoServer server(home_.dir.path(), c.server_args);
    ASSERT_TRUE(server.listening());
    if (c.oversized_settings) {
      std::string text = qn_test::ReadFile(ini);
      text += "##padding\n\tx=" + std::string(gui::IniSettings::kMaxFileBytes, 'x') + "\n";
      qn_test::WriteFile(ini, text);
    }
    auto* w = Open();
    auto* console = w->findChild<dl_gui::Console*>();
    ASSERT_NE(console, nullptr);
    SpinUntil([&] { return console->toPlainText().contains(QString::fromUtf8(c.shown)); }, 10000);
    const QString pane = console->toPlainText();
    EXPECT_TRUE(pane.contains(QString::fromUtf8(c.shown))) << pane.toStdString();
    Shot(std::string("download_opening_failure_") + c.name);
    if (c.oversized_settings) {
      // Without the stored server row the window starts on the local cable,
      // as with no settings file; a server set afterwards and a Refresh
      // (a real click) fill the mode row with the defaults.
      EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "No hardware");
      SetServerHost("127.0.0.1:" + std::to_string(server.port()));
      ASSERT_TRUE(qn_test::XClick(Find<QWidget>("refresh_devices")));
      EXPECT_EQ(Find<QComboBox>("device_box")->currentText(), "0:QV3A20");
      EXPECT_EQ(VisibleColumns(), QStringList({"Mode", "Speed"}));
      EXPECT_EQ(Find<QComboBox>("speed_box")->currentText(), "5MHz");
      Shot("download_opening_failure_oversized_settings_refreshed");
    }
    w->close();
    ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
    fs::remove(ini);
    ClearServerHost();
  }
  dl_test::InstallLogCapture();
}

// A stored file count far beyond the entries present opens the window at
// once with the files that are there; a settings file that is a folder is
// named in the log pane and the window opens with its defaults.
TEST_F(DownloadWindow, DamagedSettingsFileOpensAtOnce) {
  namespace fs = std::filesystem;
  const fs::path ini = home_.dir / ".korvane/Scrivet/settings.ini";
  fs::create_directories(ini.parent_path());
  qn_test::WriteFile(home_.dir / "a.bit", "x");
  const QString a = QString::fromStdString((home_.dir / "a.bit").string());
  for (const char* count : {"999999999", "2147483647", "-5", "99999999999"}) {
    SCOPED_TRACE(count);
    qn_test::WriteFile(ini, "##gui-download\n\tfiles.f0=" + a.toStdString() + "\n\tfiles.size=" + count + "\n");
    QElapsedTimer t;
    t.start();
    auto* w = Open();
    EXPECT_LT(t.elapsed(), 5000);
    // A count out of range reads no file; one in range but past the entries
    // reads those there are.
    const bool in_range = std::string(count) == "999999999" || std::string(count) == "2147483647";
    EXPECT_EQ(w->fileList(), in_range ? QStringList{a} : QStringList{});
    if (in_range) Shot(std::string("download_huge_file_count_") + count);
    w->close();
    ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  }
  fs::remove(ini);
  fs::create_directory(ini);
  SetLogHook(CaptureAndShow);
  // Built as the launcher builds it: connected to the log before it shows.
  window_ = new dl_gui::DownloadGui("", "", "", "", QString());
  auto* w = window_.data();
  QObject::connect(gui::ThreadBridge::instance(), &gui::ThreadBridge::sigLogInfoStrings, w,
                   &dl_gui::BaseMainWindow::slotLogInfoStrings, Qt::UniqueConnection);
  w->show();
  w->resize(1600, 900);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
  SpinUntil([&] { return dl_test::ReadLog().find("GUI-8002") != std::string::npos; }, 3000);
  dl_test::Spin(300);
  const std::string line = "GUI-8002 ERROR: Failed to open file: " + ini.string() +
                           ". It is a folder, not a settings file; its settings are not used.";
  EXPECT_NE(dl_test::ReadLog().find(line), std::string::npos) << dl_test::ReadLog();
  EXPECT_TRUE(w->fileList().isEmpty());
  Shot("download_settings_file_is_a_folder");
  w->close();
  ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  // Closing tries to save: refused and said, the folder left alone.
  EXPECT_NE(dl_test::ReadLog().find("It is a folder, not a settings file; the settings are not saved."),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(ini));
  dl_test::InstallLogCapture();
}

// The property panel's stored size and position are used only on the
// desktop: huge numbers from a damaged file give the default size, centred.
TEST_F(DownloadWindow, PanelGeometryStaysOnTheDesktop) {
  namespace fs = std::filesystem;
  const fs::path ini = home_.dir / ".korvane/Scrivet/settings.ini";
  fs::create_directories(ini.parent_path());
  qn_test::WriteFile(ini, "##gui-download-properties\n\tdv_position=99999999 5\n\tdv_size=999999999 999999999\n");
  auto* w = Open();
  QMetaObject::invokeMethod(w, "HardwareSetup");
  QWidget* panel = nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->objectName() == "device_property") panel = t;
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(SpinUntil([&] { return panel->isVisible(); }));
  EXPECT_EQ(panel->size(), QSize(600, 400));
  EXPECT_LT(panel->pos().x(), 1920);
  qn_test::SaveScreen(panel, "download_property_panel_damaged_geometry");
  panel->close();
}

}  // namespace

namespace {

// The tool-bar button of an action.
QWidget* ActionButton(QMainWindow* w, QAction* a) {
  for (QToolBar* bar : w->findChildren<QToolBar*>())
    if (QWidget* b = bar->widgetForAction(a)) return b;
  return nullptr;
}

// Plays `lines` through the automation manager inside this process; the
// file choosers take their answers from the lines' "-file" words.
void PlayLines(const fs::path& dir, const std::string& lines) {
  const fs::path script = dir / "play.tcl";
  qn_test::WriteFile(script, lines);
  gui::GuiCmdManager::instance()->slotRunTclScript(QString::fromStdString(script.string()));
}

// Debug clicked with real X input on a cable box entry that names no
// device: the warning "debug_message", answered by a click on its OK, and
// no debug window.  On the demo device the window opens, no box.
TEST_F(DownloadWindow, DebugWithoutAnIdentifiedDeviceWarns) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  struct Case {
    const char* name;
    bool server;
    int chain_total, chain_current;  // 0: as the window starts
    const char* entry;
    bool warns;
  } const cases[] = {
      {"no_cable", false, 0, 0, "No hardware", true},
      {"chain_2_of_2", true, 2, 2, "0:USB cable is connected", true},
      {"demo_device", true, 0, 0, "0:QV3A20", false},
  };
  SetDownloadDebugEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<dl_test::DemoServer> server;
    if (c.server) {
      server = std::make_unique<dl_test::DemoServer>(home_.dir.path());
      ASSERT_TRUE(server->listening());
    }
    auto* w = Open();
    if (c.chain_total) w->setChainPosition(c.chain_total, c.chain_current);
    auto* devices = Find<QComboBox>("device_box");
    ASSERT_TRUE(SpinUntil([&] { return devices->currentText() == c.entry; }, 10000)) << devices->currentText().toStdString();
    BoxWatcher boxes;
    boxes.hold_ms = 15000;  // answered by the click below, not by the watcher
    bool clicked = false;
    boxes.on_seen = [&](const BoxWatcher::Box& b) {
      if (QMessageBox* box = dl_test::ShownBox(b.id)) {
        qn_test::SaveScreen(box, std::string("download_debug_box_") + c.name);
        clicked = dl_test::XClick(box->button(QMessageBox::Ok));
      }
    };
    const int windows_before = static_cast<int>(w->findChildren<dl_gui::GuiMfg*>().size());
    ASSERT_TRUE(dl_test::XClick(ActionButton(w, Action("Debug"))));
    SpinUntil([&] { return !boxes.boxes.empty() || !w->findChildren<dl_gui::GuiMfg*>().isEmpty(); }, 5000);
    dl_test::Spin(300);
    if (c.warns) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].id, "debug_message");
      EXPECT_EQ(boxes.boxes[0].title, "WARNING");
      EXPECT_EQ(boxes.boxes[0].text,
                "Device not found!Please check whether the FPGA JTAG circuit is normal,whether the FPGA power supply "
                "is normal,or whether the JTAG downloader is properly connected.");
      EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      EXPECT_TRUE(clicked);
      EXPECT_TRUE(SpinUntil([&] { return dl_test::ShownBox("debug_message") == nullptr; }, 3000));
      EXPECT_EQ(static_cast<int>(w->findChildren<dl_gui::GuiMfg*>().size()), windows_before);
    } else {
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
      const auto opened = w->findChildren<dl_gui::GuiMfg*>();
      ASSERT_EQ(static_cast<int>(opened.size()), windows_before + 1);
      EXPECT_TRUE(opened.back()->isVisible());
      qn_test::SaveScreen(opened.back(), "download_debug_window_opened");
      opened.back()->close();
    }
    Shot(std::string("download_debug_") + c.name);
    w->close();
    ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  }
  SetDownloadDebugEnabled(false);
}

}  // namespace

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

dl_gui::AttributeBlockEditor* ShownEditor() {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<dl_gui::AttributeBlockEditor*>(t); e && e->isVisible()) return e;
  return nullptr;
}

// The attribute block editor: opened once and shown again (one opening
// logged), forgotten and logged as closed when it is destroyed, made anew
// by the next use; the slot invoked by name while the editor lives asks it
// to go.
TEST_F(DownloadWindow, AttributeEditorOpeningAndClosingAreLogged) {
  const std::string opens = "GUI-1001 : User opens attribute block editor ...";
  const std::string closes = "GUI-1001 : User closes attribute block editor ...";
  auto* w = Open();
  ASSERT_TRUE(QMetaObject::invokeMethod(w, "ToskDebug"));
  QPointer<dl_gui::AttributeBlockEditor> first = ShownEditor();
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first->parent(), nullptr);
  qn_test::SaveScreen(first, "download_attribute_editor_opened");
  first->close();
  EXPECT_FALSE(first->isVisible());
  ASSERT_TRUE(QMetaObject::invokeMethod(w, "ToskDebug"));
  EXPECT_EQ(ShownEditor(), first.data());
  EXPECT_EQ(Count(dl_test::ReadLog(), opens), 1) << dl_test::ReadLog();
  EXPECT_EQ(Count(dl_test::ReadLog(), closes), 0);

  delete first.data();
  EXPECT_EQ(Count(dl_test::ReadLog(), closes), 1) << dl_test::ReadLog();
  dl_test::Spin(100);
  ASSERT_TRUE(QMetaObject::invokeMethod(w, "ToskDebug"));
  QPointer<dl_gui::AttributeBlockEditor> second = ShownEditor();
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(Count(dl_test::ReadLog(), opens), 2);

  ASSERT_TRUE(QMetaObject::invokeMethod(w, "manage_Tosk_Debug_Window"));
  EXPECT_EQ(Count(dl_test::ReadLog(), closes), 2);
  EXPECT_TRUE(SpinUntil([&] { return second.isNull(); }));
  EXPECT_EQ(Count(dl_test::ReadLog(), closes), 2) << "the editor's own going is not logged again";
  ASSERT_TRUE(QMetaObject::invokeMethod(w, "ToskDebug"));
  ASSERT_NE(ShownEditor(), nullptr);
  EXPECT_EQ(Count(dl_test::ReadLog(), opens), 3);
  // The editor goes with the window, as nobody's closing.
  QPointer<dl_gui::AttributeBlockEditor> third = ShownEditor();
  w->close();
  ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  EXPECT_TRUE(third.isNull());
  EXPECT_EQ(Count(dl_test::ReadLog(), closes), 2);
}

// CalculateBinFileSize (invoked by name): the bytes after the leading "#"
// lines and the one blank line after them.
TEST_F(DownloadWindow, BinFileSizeCountsTheContentAfterTheHeader) {
  struct Case {
    const char* name;
    std::string content;  // nullopt-like: "<none>" writes no file
    int size;
  } const cases[] = {
      {"only_header", "# a\n# b\n", 0},
      {"header_blank_data", "# a\n#b\n\nDATA", 4},
      {"header_data", "# a\nDATA\n", 5},
      {"header_crlf_blank", "# a\r\n\r\nXY", 2},
      {"two_blank_lines", "# a\n\n\nXY", 3},
      {"no_header", "DATA", 4},
      {"empty", "", 0},
      {"missing", "<none>", 0},
  };
  auto* w = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = home_.dir / (std::string(c.name) + ".bin");
    if (c.content != "<none>") qn_test::WriteFile(file, c.content);
    int size = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "CalculateBinFileSize", Q_RETURN_ARG(int, size),
                                          Q_ARG(QString, QString::fromStdString(file.string()))));
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace

namespace {

// A Run refused because a file of the mode is missing (the read-back file,
// the second hex image, a BIT file of the dual boot), played: the box,
// then Run still enabled and Stop not; the missing file given, the next
// played Run hands the job.
TEST_F(DownloadWindow, RefusedRunForAMissingFileLeavesRunEnabled) {
  struct Case {
    const char* name;
    const char* device;  // probehost's
    const char* mode;
    const char* box;
    const char* title;
    const char* text;
    std::string give;       // the played lines that give the file
    const char* in_command; // a word of the job's command
  };
  const std::string bit = (home_.dir / "dev.bit").string();
  const Case cases[] = {
      {"readback", "varkel_20", "FLASH_READ", "save_file", "WARNING", "Please select a save file ...",
       "click_button -id \"readback_file\" -file \"Out Files(*.hex):r.hex\"\n", "-rdbk"},
      {"dual_boot", "varkel_20", "DUAL_BOOT", "bit_files", "Scrivet & Program",
       "Choose a <b>BIT</b> file in Mode Selection table, and try again!",
       "set_comb_value -id \"default_bit_box\" -value {" + bit + "}\nset_comb_value -id \"golden_bit_box\" -value {" +
           bit + "}\n",
       "-bit2"},
      {"riscv_hex", "mz5_6", "PROGRAM_RISCV_IMG", "hex_file", "WARNING", "Please select a hex file ...",
       "set_comb_value -id \"hex_file_box\" -value {image.hex}\n", "-hex2"},
  };
  qn_test::WriteFile(home_.dir / "image.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path chain = home_.dir / "chain.json";
    qn_test::WriteFile(chain, std::string("{\"devices\":[{\"device\":\"") + c.device + "\"}]}");
    {
      qn_test::RunOptions o;
      o.timeout_ms = 60000;
      ASSERT_EQ(qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", c.device, "-o", bit}, o).exit_code, 0);
    }
    dl_test::DemoServer server(home_.dir.path(), {"--chain", chain.string()});
    ASSERT_TRUE(server.listening());
    auto* w = Open();
    w->addChosenFiles({QString::fromStdString(bit)});
    auto* modes = Find<QComboBox>("mode_box");
    ASSERT_GE(modes->findText(c.mode), 0) << modes->count() << " modes on " << Find<QComboBox>("device_box")->currentText().toStdString();
    PlayLines(home_.dir.path(), std::string("set_comb_value -id \"mode_box\" -value \"") + c.mode + "\"\n");
    ASSERT_EQ(modes->currentText(), c.mode);
    ASSERT_TRUE(Action("Run")->isEnabled());
    const QString status = w->statusText();
    BoxWatcher boxes;
    boxes.hold_ms = 15000;  // the played line answers it
    PlayLines(home_.dir.path(), std::string("trigger_action -id \"Run\" -check false\n"
                                            "confirm_message -id \"") + c.box + "\" -button \"OK\"\n");
    dl_test::Spin(300);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].id, c.box);
    EXPECT_EQ(boxes.boxes[0].title, c.title);
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(dl_test::ShownBox(c.box), nullptr);
    EXPECT_FALSE(w->jobOutstanding());
    EXPECT_TRUE(w->isIdle());
    EXPECT_TRUE(Action("Run")->isEnabled());
    EXPECT_FALSE(Action("Stop")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("mode_box")->isEnabled());
    EXPECT_EQ(w->statusText(), status);
    Shot(std::string("download_refused_") + c.name);

    PlayLines(home_.dir.path(), c.give);
    EXPECT_TRUE(Action("Run")->isEnabled());
    PlayLines(home_.dir.path(), "trigger_action -id \"Run\" -check false\n");
    EXPECT_EQ(boxes.boxes.size(), 1u) << boxes.lastText().toStdString();
    const std::vector<std::string> words = TclWords(w->lastCommand().toStdString());
    EXPECT_NE(std::find(words.begin(), words.end(), c.in_command), words.end()) << w->lastCommand().toStdString();
    Shot(std::string("download_refused_then_run_") + c.name);
    if (w->jobOutstanding()) Action("Stop")->trigger();
    ASSERT_TRUE(RunUntilResult(60000));
    w->close();
    ASSERT_TRUE(SpinUntil([&] { return window_.isNull(); }));
  }
}

// The flash programming mode of the shipped settings (PROGRAM_FLASH, whose
// command word is program_spi) asks "Do you want to clear the flash?"
// first: Cancel hands nothing and leaves the window idle, OK hands the
// job; a mode of another word asks nothing.
TEST_F(DownloadWindow, FlashProgrammingAsksToClearTheFlash) {
  dl_test::DemoServer server(home_.dir.path());
  ASSERT_TRUE(server.listening());
  ASSERT_TRUE(dl_test::SimBit(home_.dir / "demo.bit"));
  struct Case {
    const char* mode;
    QMessageBox::StandardButton answer;
    bool asks, runs;
    const char* word;  // the command's mode word
  } const cases[] = {
      {"PROGRAM_FLASH", QMessageBox::Cancel, true, false, "program_spi"},
      {"PROGRAM_SRAM", QMessageBox::Ok, false, true, "jtag_burst"},
      {"PROGRAM_FLASH", QMessageBox::Ok, true, true, "program_spi"},
  };
  auto* w = Open();
  w->addChosenFiles({(home_.dir / "demo.bit").c_str()});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.answer == QMessageBox::Ok ? " OK" : " Cancel"));
    Find<QComboBox>("mode_box")->setCurrentText(c.mode);
    ASSERT_EQ(Find<QComboBox>("mode_box")->currentText(), c.mode);
    ASSERT_EQ(GetDownloadSetting()->GetCommandLineMode(c.mode), c.word);
    const QString before = w->lastCommand();
    BoxWatcher boxes(c.answer);
    Action("Run")->trigger();
    dl_test::Spin(200);
    if (c.asks) {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].id, "clear_flash");
      EXPECT_EQ(boxes.boxes[0].title, "Scrivet & Program");
      EXPECT_EQ(boxes.boxes[0].text, "Do you want to clear the <b>flash</b>?");
      EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    } else {
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
    }
    if (c.runs) {
      const std::vector<std::string> words = TclWords(w->lastCommand().toStdString());
      ASSERT_GE(words.size(), 5u) << w->lastCommand().toStdString();
      EXPECT_EQ(words[4], c.word);
      ASSERT_TRUE(RunUntilResult());
      dl_test::Spin(100);
      EXPECT_EQ(w->statusText(), QString(c.mode) + " success !") << dl_test::ReadLog();
    } else {
      EXPECT_EQ(w->lastCommand(), before);
      EXPECT_FALSE(w->jobOutstanding());
      EXPECT_TRUE(w->isIdle());
      EXPECT_TRUE(Action("Run")->isEnabled());
      EXPECT_FALSE(Action("Stop")->isEnabled());
      EXPECT_NE(w->statusText(), "Downloading ...");
    }
    Shot(std::string("download_clear_flash_") + c.mode + (c.answer == QMessageBox::Ok ? "_ok" : "_cancel"));
  }
}

}  // namespace

namespace {

// A second hex image chosen in the hex-file box leaves the run's file as
// it was selected and Run enabled; the run programs the selected bitstream
// with the chosen image.
TEST_F(DownloadWindow, HexBoxChoiceKeepsTheSelectedFile) {
  const fs::path chain = home_.dir / "chain.json";
  qn_test::WriteFile(chain, "{\"devices\":[{\"device\":\"mz5_6\"}]}");
  const std::string bit = (home_.dir / "dev.bit").string();
  {
    qn_test::RunOptions o;
    o.timeout_ms = 60000;
    ASSERT_EQ(qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", "mz5_6", "-o", bit}, o).exit_code, 0);
  }
  for (const char* h : {"a.hex", "b.hex"}) qn_test::WriteFile(home_.dir / h, ":0400000001020304F2\r\n:00000001FF\r\n");
  dl_test::DemoServer server(home_.dir.path(), {"--chain", chain.string()});
  ASSERT_TRUE(server.listening());
  auto* w = Open();
  w->addChosenFiles({QString::fromStdString((home_.dir / "a.hex").string()),
                     QString::fromStdString((home_.dir / "b.hex").string()), QString::fromStdString(bit)});
  ASSERT_EQ(w->selectedFilePath().toStdString(), bit);
  auto* modes = Find<QComboBox>("mode_box");
  modes->setCurrentText("PROGRAM_RISCV_IMG");
  ASSERT_EQ(modes->currentText(), "PROGRAM_RISCV_IMG");
  auto* hex = Find<QComboBox>("hex_file_box");
  ASSERT_TRUE(w->isParameterShown(hex));
  const int b = hex->findText(QString::fromStdString((home_.dir / "b.hex").string()));
  ASSERT_GE(b, 0);
  ASSERT_NE(hex->currentIndex(), b);
  hex->setCurrentIndex(b);
  EXPECT_EQ(w->selectedFilePath().toStdString(), bit);
  EXPECT_TRUE(Action("Run")->isEnabled());
  Shot("download_hex_box_choice");
  BoxWatcher boxes;
  Action("Run")->trigger();
  const std::vector<std::string> words = TclWords(w->lastCommand().toStdString());
  ASSERT_GE(words.size(), 3u) << w->lastCommand().toStdString();
  EXPECT_EQ(words[1], "-bit");
  EXPECT_EQ(words[2], bit);
  const auto hex2 = std::find(words.begin(), words.end(), "-hex2");
  ASSERT_NE(hex2, words.end()) << w->lastCommand().toStdString();
  ASSERT_NE(hex2 + 1, words.end());
  EXPECT_EQ(*(hex2 + 1), (home_.dir / "b.hex").string());
  if (w->jobOutstanding()) Action("Stop")->trigger();
  ASSERT_TRUE(RunUntilResult(60000));
}

}  // namespace

namespace {

// A click with real X input, then 300 ms of its events.
bool XClick(QWidget* w) { return qn_test::XClick(w, 300); }
// Where `first` stands in `text` before `second` (both present).
bool Before(const std::string& text, const std::string& first, const std::string& second) {
  const auto a = text.find(first);
  const auto b = text.find(second, a == std::string::npos ? 0 : a);
  return a != std::string::npos && b != std::string::npos;
}

// Add, Run and Stop at 40 % clicked with real X input while the automation
// records, then played by the program in a fresh HOME holding only the
// server row: the played Stop reaches the running download as the clicked
// one did, so both end "Downloading failed!" after "Stop requested".
// A played script's first lines reach a console whose window has not yet
// shown its first prompt: each runs behind a prompt, as typed there.
TEST_F(DownloadWindow, ConsoleLinesPlayedBeforeTheFirstPromptRun) {
  window_ = new dl_gui::DownloadGui("", "", "", "", "");
  auto* console = window_->findChild<dl_gui::Console*>(QStringLiteral("console"));
  ASSERT_NE(console, nullptr);
  for (const char* line : {"run_console_line -id \"console\" -text {expr 1}", "run_console_line -id \"console\" -text {h}"})
    ASSERT_EQ(gui::GuiCmdManager::instance()->evalLine(QString::fromUtf8(line)), TCL_OK) << line;
  qn_test::ShowExposed(window_, 1600, 900);
  dl_test::SpinUntil([&] { return console->toPlainText().contains(QStringLiteral("1\th")); }, 10000);
  EXPECT_EQ(console->history().entries(), QStringList({QStringLiteral("expr 1"), QStringLiteral("h")}));
  const QString text = console->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral(">>expr 1\n1\n>>h\n0\texpr 1\n1\th\n>>"))) << text.toStdString();
  qn_test::SaveScreen(window_, "download_console_first_lines_played");
}

TEST_F(DownloadWindow, RecordedStopReplaysWhileTheDownloadRuns) {
  const fs::path work = home_.dir / "work";
  fs::create_directories(work);
  ASSERT_TRUE(dl_test::SimBit(work / "demo.bit"));
  {
    dl_test::DemoServer server(home_.dir.path(), dl_test::SlowServerArgs());
    ASSERT_TRUE(server.listening());
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.string())));
    gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                            {QStringLiteral("qn_commands_prompt"), QStringLiteral("-download"),
                                             QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
    ASSERT_TRUE(SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
    auto* w = Open();
    // Add: the chooser answered with the typed name.
    bool typed = false;
    qn_test::XAnswerChooserLater(1200, "demo.bit", &typed);
    ASSERT_TRUE(XClick(ActionButton(w, Action("Add"))));
    ASSERT_TRUE(SpinUntil(
        [&] {
          const QTableWidgetItem* first = Find<QTableWidget>("file_table")->item(0, 0);
          return typed && first && first->text().endsWith(QLatin1String("demo.bit"));
        },
        10000));
    ASSERT_TRUE(XClick(ActionButton(w, Action("Run"))));
    ASSERT_TRUE(SpinUntil([&] { return w->progressValue() >= 40 || !w->jobOutstanding(); }, 60000));
    ASSERT_TRUE(w->jobOutstanding()) << "the run ended before 40 %";
    Shot("download_record_stop_at_40");
    ASSERT_TRUE(XClick(ActionButton(w, Action("Stop"))));
    ASSERT_TRUE(RunUntilResult(60000));
    dl_test::Spin(200);
    Shot("download_record_stopped");
    w->close();
    SpinUntil([&] { return window_.isNull(); });
    gui::GuiCmdManager::instance()->slotStopRecording();
    QDir::setCurrent(old_cwd);
  }
  const std::string rec_log = dl_test::ReadLog();
  EXPECT_TRUE(Before(rec_log, "Stop requested", "Downloading failed!")) << rec_log;
  const std::string script = qn_test::ReadFile(work / "r.tcl");
  for (const char* line : {"trigger_action -id \"Add\"", "trigger_action -id \"Run\"", "trigger_action -id \"Stop\""})
    EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;
  // The replay ends with the window's close as a user's would.
  const fs::path play = home_.dir / "play";
  fs::create_directories(play / "home");
  fs::copy_file(work / "demo.bit", play / "demo.bit");
  qn_test::WriteFile(play / "r.tcl", script + "close_window -id \"Scrivet\"\n");
  std::string play_log;
  {
    dl_test::DemoServer server(play, dl_test::SlowServerArgs());
    ASSERT_TRUE(server.listening());
    dl_test::WriteServerRow(server.port(), dl_test::HomeSettingsFile(play / "home"));
    const auto r = dl_test::RunInFreshHome(play, {"-log", "g.log", "-download", "-run_tcl", "r.tcl"}, 150000);
    play_log = qn_test::ReadFile(play / "g.log");
    EXPECT_EQ(r.exit_code, 0) << play_log << r.err << "\n" << script;
  }
  EXPECT_TRUE(Before(play_log, "Stop requested", "Downloading failed!")) << play_log << "\n" << script;
  EXPECT_EQ(play_log.find("Downloading succeeded!"), std::string::npos) << play_log;
}

// Which played lines go to a running job instead of waiting for its end:
// getters and the lines addressed to a window's stop control.
TEST_F(DownloadWindow, LinesThatReachARunningJob) {
  Open();
  struct Case {
    const char* line;
    bool reaches;
  };
  const Case cases[] = {
      {"get_progressbar_value -id \"progress_bar\" -file p.txt -new false", true},
      {"get_window_title -id \"Scrivet\"", true},
      {"trigger_action -id \"Stop\" -check false", true},
      {"  trigger_action -id {Stop} -check false", true},
      {"trigger_action -id \"Run\" -check false", false},
      {"trigger_action -id \"Add\" -check false -file \"BIT File(*.bit):demo.bit\"", false},
      {"close_window -id \"Scrivet\"", false},
      {"# trigger_action -id \"Stop\"", false},
      {"", false},
      {"trigger_action -id [list Stop]", false},
      {"get_unknown_thing -id \"Stop\"", false},
      {"trigger_action -id \"Stop\" -check false; trigger_action -id \"Run\"", false},
      {"trigger_action -id \"Stop", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gui::GuiCmdManager::reachesRunningJob(QString::fromUtf8(c.line)), c.reaches) << c.line;
}

}  // namespace
