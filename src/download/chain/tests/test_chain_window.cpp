// The device chain window under Xvfb against probehost with a chain of
// three devices (tr6_4, varkel_15, tr7_4): the scan, an identification, one
// SVF per row through the options dialog, the merge, the play of the merge
// and the DONE check before and after, the refusals, the settings and the
// flash wizard.  Screens of every checked state are saved under
// <build>/gui-screens/.
#include <tcl.h>

#define QN_DEMO_CHAIN ""

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QToolTip>
#include <QComboBox>
#include <QCursor>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>

#include "commands/command_handlers.h"
#include "config/flash/flash_parameter.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/progress.h"
#include "download/chain/add_flash_wizard.h"
#include "download/download_widgets.h"
#include "config/svf/chain_info.h"
#include "download/chain/device_chain.h"
#include "download/file_monitor.h"
#include "download/chain/merge_svf.h"
#include "download/chain/program_thread.h"
#include "gui/progress_poll.h"
#include "download/chain/rdbk_dialogs.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"
#include "download/chain/svf_property_settings.h"
#include "download_gui_fixture.h"
#include "gui/gui_cmd_manager.h"
#include "gui/tcl_controls.h"
#include "log/log.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "platform/usb.h"
#include "platform/usb_fake.h"
#include "probehost_start.h"
#include "ui/cmd_flags.h"
#include "ui/interp.h"
#include "ui/product.h"

namespace {

namespace fs = std::filesystem;
using dl_test::BoxWatcher;
using dl_test::SpinUntil;

const char* const kDevices[] = {"tr6_4", "varkel_15", "tr7_4"};

class ChainWindow : public qn_test::WindowTest {
 protected:
  ChainWindow() : WindowTest({.progress_bar_off = true}) {}
  void TearDown() override {
    if (window_) {
      window_->close();
      delete window_.data();
    }
    if (server_.running()) {
      server_.Kill(9);
      server_.Wait(5000);
    }
    // The file monitor is the process's: the files of this test's folder,
    // which goes now, are not watched into the next test (their deletion
    // would open its box there).
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      dl_gui::Monitor::instance()->removeFile(QString::fromStdString(it->path().string()));
    WindowTest::TearDown();
  }
  fs::path dir() const { return home_.dir.path(); }

  // probehost with the three-device chain; HOME's server row names it.
  bool StartServer() {
    std::ofstream(dir() / "chain.json") << "{\"devices\": [{\"device\": \"tr6_4\"}, {\"device\": \"varkel_15\"}, "
                                           "{\"device\": \"tr7_4\"}]}\n";
    port_ = qn_test::StartProbehost(server_, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                              (dir() / "chain.json").string(), "--scan-log",
                                              (dir() / "scan.log").string(), "--state-dump",
                                              (dir() / "state.json").string(), "--max-seconds", "280"});
    dl_test::WriteServerRow(port_);
    return port_ != 0;
  }
  // A bitstream of each chain device from sim_bit.
  bool WriteBits() {
    for (const char* d : kDevices) {
      qn_test::RunOptions o;
      o.timeout_ms = 60000;
      if (qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", d, "-o", Bit(d)}, o).exit_code != 0)
        return false;
    }
    return true;
  }
  std::string Bit(const char* device) const { return (dir() / (std::string(device) + ".bit")).string(); }
  void SeedRows(const QStringList& files) {
    gui::IniSettings s(QStringLiteral("gui-deviceChain"));
    for (int i = 0; i < files.size(); ++i) s.setValue(QStringLiteral("d_chain.f%1").arg(i), files[i]);
    s.setValue(QStringLiteral("d_chain_file.size"), files.size());
    s.save();
  }
  dl_gui::DeviceChain* Open() {
    window_ = new dl_gui::DeviceChain(QString(), QString());
    qn_test::ShowExposed(window_, 1600, 900);
    dl_test::Spin(100);
    window_->updateDeviceChainGroup();
    return window_;
  }
  void Shot(QWidget* w, const std::string& name) { EXPECT_FALSE(qn_test::SaveScreen(w, name).empty()) << name; }
  QString Cell(int row, int col) const {
    const QTableWidgetItem* it = window_->table()->item(row, col);
    return it ? it->text() : QString();
  }
  QLineEdit* Bypass(int row) const { return qobject_cast<QLineEdit*>(window_->table()->cellWidget(row, 8)); }

  // Opens the options dialog of `row`, picks `mode`, names the output and
  // presses Ok; the SVF File cell afterwards.
  QString Generate(int row, int mode, const QString& out) {
    auto* option = qobject_cast<QPushButton*>(window_->table()->cellWidget(row, 6));
    EXPECT_NE(option, nullptr);
    if (!option) return QString();
    option->click();
    dl_gui::SVF_Property_Settings* d = window_->svfDialog();
    EXPECT_NE(d, nullptr);
    if (!d) return QString();
    d->modeButton(mode)->click();
    d->fileNameEdit()->setText(out);
    Shot(d, "chain_svf_dialog_row" + std::to_string(row) + "_mode" + std::to_string(mode));
    d->findChild<QPushButton*>(QStringLiteral("Ok"))->click();
    return Cell(row, 7);
  }
  // Program on `row` (current), answered by the watcher; the box text.
  QString Program(BoxWatcher& boxes, int row) {
    window_->table()->setCurrentCell(row, 0);
    const size_t before = boxes.boxes.size();
    window_->action(QStringLiteral("Program"))->trigger();
    SpinUntil([&] { return boxes.boxes.size() > before; }, 60000);
    return boxes.boxes.size() > before ? boxes.boxes.back().text : QString();
  }

  dl_test::Home home_;
  qn_platform::ChildProcess server_;
  int port_ = 0;
  QPointer<dl_gui::DeviceChain> window_;
};

TEST_F(ChainWindow, MainRoadScanIdentifyGenerateMergeProgram) {
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(WriteBits());
  SeedRows({QString::fromStdString(Bit("tr6_4")), QString::fromStdString(Bit("varkel_15")),
            QString::fromStdString(Bit("tr7_4"))});
  BoxWatcher boxes;
  auto* w = Open();

  // 1. The scan: three rows, Levels 1-3, read-only scanned bypasses.
  EXPECT_EQ(w->windowTitle(), "Nexorel");
  EXPECT_EQ(w->cableBox()->currentText(), QStringLiteral("0:Korvane Hardware Server 127.0.0.1:%1").arg(port_));
  ASSERT_EQ(w->table()->rowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Cell(r, 5), QString::number(r + 1));
    ASSERT_NE(Bypass(r), nullptr);
    EXPECT_EQ(Bypass(r)->text(), "11111111") << r;
    EXPECT_TRUE(Bypass(r)->isReadOnly()) << r;
    EXPECT_EQ(fs::path(Cell(r, 0).toStdString()).filename(), std::string(kDevices[r]) + ".bit");
  }
  EXPECT_FALSE(w->action("Program")->isEnabled());
  ASSERT_EQ(w->chainButtons().size(), 3);
  Shot(w, "chain_scanned");

  // 2. The second chain button identifies the varkel_15.
  w->chainButtons()[1]->click();
  EXPECT_EQ(w->lastCommand(), "read_device_id -total 3 -level 2 -bypass \"11111111_11111111_11111111\" -cable 0");
  EXPECT_EQ(w->chainButtons()[1]->text().remove('\n'), "QV3A15");
  EXPECT_TRUE(w->chainButtons()[1]->isDown());
  EXPECT_TRUE(w->action("Program")->isEnabled());
  Shot(w, "chain_identified");

  // 3. Check Status Done before the load fails.
  const QString done = QString::fromStdString((dir() / "done0.svf").string());
  EXPECT_EQ(Generate(0, 7, done), done);
  EXPECT_TRUE(fs::exists(done.toStdString()));
  EXPECT_EQ(Program(boxes, 0), QStringLiteral("Download %1 failed ...").arg(done));
  // The box's id names no path: a recording answers it from any folder.
  EXPECT_EQ(boxes.boxes.back().id, "Download failed");
  EXPECT_FALSE(w->programRunning());
  Shot(w, "chain_done_before");

  // 4. "SVF for SRAM" per row.
  QStringList svf;
  for (int r = 0; r < 3; ++r) {
    const QString out = QString::fromStdString((dir() / "out dir" / ("L" + std::to_string(r + 1))).string());
    const QString cell = Generate(r, 0, out);
    EXPECT_EQ(cell, out + ".svf") << r;
    EXPECT_TRUE(fs::exists((out + ".svf").toStdString())) << r;
    svf << cell;
  }
  EXPECT_TRUE(boxes.count("Create SVF file failed") == 0);
  Shot(w, "chain_svf_generated");

  // 5. The merge: each file followed by two empty lines.
  w->onMergeSvfFiles2();
  dl_gui::MergeSVF* merge = w->mergeDialog();
  ASSERT_NE(merge, nullptr);
  EXPECT_EQ(merge->rows().size(), 3);
  const QString merged = QString::fromStdString((dir() / "merged [1]").string());
  merge->outputEdit()->setText(merged);
  Shot(merge, "chain_merge_dialog");
  merge->findChild<QPushButton*>(QStringLiteral("Merge"))->click();
  SpinUntil([&] { return boxes.count("Generated file successfully") == 1; });
  EXPECT_EQ(boxes.lastText(), QStringLiteral("Generated %1.svf file successfully ...").arg(merged));
  std::string want;
  for (const QString& f : svf) want += qn_test::ReadFile(f.toStdString()) + "\n\n";
  EXPECT_TRUE(qn_test::ReadFile((merged + ".svf").toStdString()) == want);
  merge->close();
  SpinUntil([&] { return w->mergeDialog() == nullptr; });

  // 6. Program SVF plays the merge.
  w->createSelectSvfDialog();
  dl_gui::SelectSVF* select = w->selectSvfDialog();
  ASSERT_NE(select, nullptr);
  select->fileEdit()->setText(merged + ".svf");
  Shot(select, "chain_select_svf");
  select->findChild<QPushButton*>(QStringLiteral("Program"))->click();
  SpinUntil([&] { return boxes.count("Program SVF successfully") == 1; }, 60000);
  EXPECT_EQ(boxes.lastText(), QStringLiteral("Program SVF %1.svf successfully ...").arg(merged));
  EXPECT_FALSE(select->running());
  select->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
  EXPECT_EQ(w->selectSvfDialog(), nullptr);

  // 7. Check Status Done after the load passes.
  EXPECT_EQ(Generate(0, 7, done), done);
  EXPECT_EQ(Program(boxes, 0), QStringLiteral("Download %1 successfully ...").arg(done));
  EXPECT_EQ(boxes.boxes.back().id, "Download successfully");
  EXPECT_TRUE(w->refreshButton()->isEnabled());
  Shot(w, "chain_done_after");
  EXPECT_FALSE(CableHold::Busy());

  // The simulated chain when the window has let it go: three DONE devices,
  // as after openocd plays the merge into a fresh chain.
  w->close();
  SpinUntil([&] { return qn_test::ReadFile(dir() / "state.json").find("false") == std::string::npos; });
  const std::string state = qn_test::ReadFile(dir() / "state.json");
  EXPECT_EQ(state.find("false"), std::string::npos) << state;
  EXPECT_NE(state.find("\"name\": \"varkel_15\""), std::string::npos) << state;
  ASSERT_TRUE(fs::exists("/usr/bin/openocd")) << "scripts/setup.sh installs openocd";
  {
    qn_platform::ChildProcess fresh;
    const int port = qn_test::StartProbehost(fresh, {qn_test::StageBin("probehost").string(), "-r", "-f", "1",
                                                     "--chain", (dir() / "chain.json").string(), "--state-dump",
                                                     (dir() / "ocd_state.json").string(), "--recv-buffer", "33554432",
                                                     "--max-seconds", "120"});
    ASSERT_NE(port, 0);
    const std::string setup =
        "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
        "remote_bitbang host 127.0.0.1; remote_bitbang port " +
        std::to_string(port) +
        "; adapter speed 1000; transport select jtag; jtag newtap a tap -irlen 8; jtag newtap b tap -irlen 8; "
        "jtag newtap c tap -irlen 8";
    qn_test::RunOptions o;
    o.cwd = dir();
    o.timeout_ms = 120000;
    const auto r = qn_test::RunProgram(
        "/usr/bin/openocd",
        {"-c", setup, "-c", "init", "-c", "svf -quiet {" + merged.toStdString() + ".svf}", "-c", "shutdown"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    SpinUntil([&] { return qn_test::ReadFile(dir() / "ocd_state.json") == state; }, 10000);
    EXPECT_EQ(qn_test::ReadFile(dir() / "ocd_state.json"), state);
    fresh.Kill(9);
    fresh.Wait(5000);
  }
}

// A scan through the hardware server names the server in the cable box
// (where every command goes), and the rows it adds without a file ("None")
// are no error, at the first scan or a later one.
TEST_F(ChainWindow, ScanThroughTheServerNamesItAndEmptyRowsAreNoError) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  ASSERT_TRUE(StartServer());
  auto* w = Open();
  const QString server = QStringLiteral("0:Korvane Hardware Server 127.0.0.1:%1").arg(port_);
  EXPECT_EQ(w->cableBox()->currentText(), server);
  EXPECT_EQ(w->cableBox()->count(), 1);
  ASSERT_EQ(w->table()->rowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(Cell(r, 0), "None") << r;
    EXPECT_TRUE(Cell(r, 1).isEmpty()) << r;
  }
  Shot(w, "chain_server_empty_rows");
  // Refresh and the group menu's Add Device, by real input.
  ASSERT_TRUE(qn_test::XClick(w->refreshButton()));
  EXPECT_EQ(w->cableBox()->currentText(), server);
  const QPoint group = w->chainGroup()->mapToGlobal(QPoint(20, 40));
  // The menu runs its own loop: it is answered from there.
  bool answered = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (answered || !menu) return;
    answered = true;
    Shot(menu, "chain_server_group_menu");
    qn_test::XTool({"key", "Down", "Return"});
  });
  poll.start(100);
  ASSERT_TRUE(qn_test::XTool({"mousemove", "--sync", std::to_string(group.x()), std::to_string(group.y()), "click", "3"}));
  ASSERT_TRUE(SpinUntil([&] { return w->table()->rowCount() == 4; }));
  poll.stop();
  EXPECT_TRUE(answered);
  EXPECT_EQ(Cell(3, 0), "None");
  const std::string log = dl_test::ReadLog();
  EXPECT_EQ(log.find("PRG-8001"), std::string::npos) << log;
  EXPECT_EQ(log.find("Fail to get id/package"), std::string::npos) << log;
}

TEST_F(ChainWindow, RefusalsBeforeAnythingStarts) {
  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(WriteBits());
  SeedRows({QString::fromStdString(Bit("tr6_4")), QString::fromStdString(Bit("varkel_15")),
            QString::fromStdString(Bit("tr7_4"))});
  BoxWatcher boxes;
  auto* w = Open();
  ASSERT_EQ(w->table()->rowCount(), 3);

  // No SVF file yet; no level.
  EXPECT_EQ(Program(boxes, 0), "Please create a svf file first ...");
  w->table()->setItem(1, 7, new QTableWidgetItem("x.svf"));
  delete w->table()->takeItem(1, 5);
  EXPECT_EQ(Program(boxes, 1), "Please select the current device's level first ...");
  EXPECT_EQ(boxes.boxes.back().id, "device level first");

  // A generation that fails (its folder's parent is missing).
  const QString bad = QString::fromStdString((dir() / "no such" / "dir" / "x").string());
  Generate(0, 4, bad);
  EXPECT_EQ(boxes.boxes.back().id, "Create SVF file failed");
  EXPECT_EQ(boxes.boxes.back().text, "Create SVF(for check deivice id) file failed ...");
  EXPECT_EQ(Cell(0, 7), "");
  EXPECT_EQ(w->lastCommand().toStdString().find("svfgen -scan_mode id -level 1 -bit "), 0u)
      << w->lastCommand().toStdString();

  // A held cable.
  {
    std::atomic<bool> release{false}, held{false};
    std::thread holder([&] {
      CableHold hold;
      held = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    SpinUntil([&] { return held.load(); });
    EXPECT_EQ(Program(boxes, 1), "cable is busy now, please wait...");
    EXPECT_EQ(boxes.boxes.back().id, "Cable_Busy");
    release = true;
    holder.join();
  }
  Shot(w, "chain_refused_busy");

  // An empty bypass stops the identification and the options dialog.
  Bypass(1)->setReadOnly(false);
  Bypass(1)->setText(QString());
  w->chainButtons()[0]->click();
  EXPECT_EQ(boxes.boxes.back().id, "empty devices bypass");
  EXPECT_EQ(boxes.boxes.back().text, "All devices' bypass can not be empty...");
  qobject_cast<QPushButton*>(w->table()->cellWidget(0, 6))->click();
  EXPECT_EQ(boxes.boxes.back().id, "empty bypass");
  EXPECT_TRUE(!w->svfDialog() || w->svfDialog()->isHidden());

  // A failed identification: the server is gone.
  Bypass(1)->setText("11111111");
  server_.Kill(9);
  server_.Wait(5000);
  dl_test::InstallLogCapture();
  w->chainButtons()[1]->click();
  EXPECT_EQ(w->chainButtons()[1]->text(), "Unknown");
  EXPECT_EQ(w->deviceNames()[1], "Unknown");
  EXPECT_FALSE(w->action("Program")->isEnabled());
  EXPECT_NE(dl_test::ReadLog().find("Failed to check device 2."), std::string::npos) << dl_test::ReadLog();
  Shot(w, "chain_identify_failed");

  // The bypass editor takes 0, 1 and commas only.
  int pos = 0;
  QString two = "1021";
  EXPECT_NE(Bypass(0)->validator()->validate(two, pos), QValidator::Acceptable);
  QString comma = "1,0";
  EXPECT_EQ(Bypass(0)->validator()->validate(comma, pos), QValidator::Acceptable);
}

TEST_F(ChainWindow, SettingsDropMissingFilesAndKeepTheSpeed) {
  ASSERT_TRUE(WriteBits());
  SeedRows({QString::fromStdString(Bit("tr6_4")), QString::fromStdString(Bit("varkel_15")),
            QString::fromStdString(Bit("tr7_4"))});
  {
    gui::IniSettings s(QStringLiteral("gui-deviceChain"));
    s.setValue(QStringLiteral("Jtag Speed"), 9);
    s.save();
  }
  fs::remove(Bit("varkel_15"));
  auto* w = Open();
  EXPECT_EQ(w->cableBox()->currentText(), "No hardware");
  ASSERT_EQ(w->table()->rowCount(), 2);
  EXPECT_EQ(Cell(1, 5), "2");
  EXPECT_EQ(Cell(1, 1), "tr7_4");
  EXPECT_EQ(w->speedNumber(), 9);
  ASSERT_EQ(w->chainButtons().size(), 2);
  Shot(w, "chain_restored");
  // "Add Device" and Delete keep the Levels in order.
  w->addDeviceByPopMenu();
  EXPECT_EQ(Cell(2, 0), "None");
  EXPECT_EQ(Bypass(2)->text(), "11111111");
  EXPECT_EQ(Bypass(2)->objectName(), "bypass_edit_2row");
  w->table()->selectRow(0);
  w->ChainDeleteFile();
  ASSERT_EQ(w->table()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 5), "1");
  EXPECT_EQ(Cell(1, 5), "2");
  EXPECT_EQ(w->table()->cellWidget(1, 6)->objectName(), "Create SVF_2row");
  w->close();
  gui::IniSettings s(QStringLiteral("gui-deviceChain"));
  EXPECT_EQ(s.value(QStringLiteral("d_chain_file.size")).toInt(), 2);
  EXPECT_EQ(s.value(QStringLiteral("d_chain.f1")).toString(), "None");
  EXPECT_EQ(s.value(QStringLiteral("Jtag Speed")).toInt(), 9);
  delete window_.data();
  auto* again = Open();
  EXPECT_EQ(again->speedNumber(), 9);
  // The speed dialog preselects the stored speed; "500KHz" stores 3.
  QString preselected;
  QTimer answer;
  answer.setInterval(50);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QInputDialog*>(top); d && d->isVisible()) {
        preselected = d->textValue();
        d->setTextValue(QStringLiteral("500KHz"));
        d->accept();
      }
  });
  answer.start();
  again->action("Speed")->trigger();
  answer.stop();
  EXPECT_EQ(preselected, "16MHz");
  EXPECT_EQ(again->speedNumber(), 3);
  EXPECT_EQ(again->table()->rowCount(), 2);
}

// A stored row count far beyond the entries present opens the window at
// once with the rows stored; the rows never pass the chain's device limit.
TEST_F(ChainWindow, HugeStoredRowCountOpensAtOnce) {
  struct Case {
    int nones;  // "None" rows stored
    int rows;   // rows shown
  };
  for (const Case c : {Case{2, 2}, Case{kMaxChainDevices + 20, kMaxChainDevices}}) {
    SCOPED_TRACE(c.nones);
    {
      gui::IniSettings s(QStringLiteral("gui-deviceChain"));
      s.values().clear();
      for (int i = 0; i < c.nones; ++i) s.setValue(QStringLiteral("d_chain.f%1").arg(i), QStringLiteral("None"));
      s.setValue(QStringLiteral("d_chain_file.size"), QStringLiteral("2147483647"));
      ASSERT_TRUE(s.save());
    }
    QElapsedTimer t;
    t.start();
    auto* w = Open();
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(w->table()->rowCount(), c.rows);
    if (c.nones == 2) Shot(w, "chain_huge_row_count");
    w->close();
    delete window_.data();
  }
}

TEST_F(ChainWindow, DiagramOfFourDevices) {
  auto* w = Open();
  for (int i = 0; i < 4; ++i) w->addDeviceByPopMenu();
  w->chainGroup()->setMinimumSize(700, 400);
  w->chainGroup()->setMaximumSize(700, 400);
  dl_test::Spin(200);
  w->updateDeviceChainGroup();
  ASSERT_EQ(w->chainGroup()->size(), QSize(700, 400));
  ASSERT_EQ(w->chainButtons().size(), 4);
  const QPoint want[] = {{100, 50}, {300, 50}, {500, 50}, {500, 250}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w->chainButtons()[i]->geometry(), QRect(want[i], QSize(100, 100))) << i;
    EXPECT_EQ(w->chainButtons()[i]->text(), "Unknown");
  }
  dl_test::Spin(100);
  Shot(w, "chain_diagram_four");
  const QImage img = w->chainGroup()->grab().toImage();
  // The path between the first two buttons: black, 2 px wide.
  const int y = 100;
  int dark = 0;
  for (int dy = -2; dy <= 2; ++dy) dark += qGray(img.pixel(250, y + dy)) < 80;
  EXPECT_GE(dark, 2);
  EXPECT_LE(dark, 3);
  // The TDI label stands at the left of the entry line.
  int label = 0;
  for (int x = 2; x < 28; ++x)
    for (int yy = 75; yy < 100; ++yy) label += qGray(img.pixel(x, yy)) < 100;
  EXPECT_GT(label, 10);
}

// A relayout (the group is hidden while its buttons are made) keeps the
// split the user set between the file table and the diagram, leaves the
// group and its buttons shown, and the button under the mouse knows it.
TEST_F(ChainWindow, RelayoutKeepsTheSplitAndTheHover) {
  auto* w = Open();
  for (int i = 0; i < 3; ++i) w->addDeviceByPopMenu();
  w->updateDeviceChainGroup();
  auto* splitter = qobject_cast<QSplitter*>(w->chainGroup()->parentWidget());
  ASSERT_NE(splitter, nullptr);
  const QList<int> total = splitter->sizes();
  ASSERT_EQ(total.size(), 2);
  const int sum = total[0] + total[1];
  splitter->setSizes({sum / 4, sum - sum / 4});
  dl_test::Spin(100);
  const QList<int> set = splitter->sizes();
  const QRect group = w->chainGroup()->geometry();
  ASSERT_EQ(w->chainButtons().size(), 3);
  // The mouse over the second button's place.
  QWidget* second = w->chainButtons()[1];
  QCursor::setPos(second->mapToGlobal(second->rect().center()));
  dl_test::Spin(100);
  for (int round = 0; round < 3; ++round) w->updateDeviceChainGroup();
  w->addDeviceByPopMenu();
  w->updateDeviceChainGroup();
  dl_test::Spin(200);
  EXPECT_EQ(splitter->sizes(), set);
  EXPECT_EQ(w->chainGroup()->geometry(), group);
  EXPECT_TRUE(w->chainGroup()->isVisible());
  ASSERT_EQ(w->chainButtons().size(), 4);
  for (auto* b : w->chainButtons()) EXPECT_TRUE(b->isVisible());
  EXPECT_TRUE(w->chainButtons()[1]->underMouse());
  EXPECT_FALSE(w->chainButtons()[0]->underMouse());
  Shot(w, "chain_relayout_split_kept");
}

TEST_F(ChainWindow, FlashWizardSavesOnceAndRefusesKnownNames) {
  // The user file of the build's tree is put back as it was at the end.
  const fs::path user = fs::path(qn_test::StageDir()) / "doc" / "config" / "user_flash.json";
  const bool had_user = fs::exists(user);
  const std::string old_user = had_user ? qn_test::ReadFile(user.string()) : std::string();
  struct Restore {
    std::function<void()> f;
    ~Restore() { f(); }
  } restore{[&] {
    if (had_user)
      qn_test::WriteFile(user, old_user);
    else
      fs::remove(user);
  }};
  auto* w = Open();
  w->slotCreateAddFlashWizard();
  dl_gui::AddFlashWizard* wizard = w->flashWizard();
  ASSERT_NE(wizard, nullptr);
  auto* vendor = wizard->findChild<QLineEdit*>("vendor_edit");
  auto* device = wizard->findChild<QLineEdit*>("device_edit");
  auto* save = wizard->findChild<QPushButton*>("&Save");
  auto* volume = wizard->findChild<QSpinBox*>("volume");
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(volume->value(), 8);
  Shot(wizard, "chain_wizard_new");
  int pos = 0;
  QString zero = "GD25Q80";
  EXPECT_EQ(device->validator()->validate(zero, pos), QValidator::Acceptable);
  QString digits = "Acme1";
  EXPECT_NE(vendor->validator()->validate(digits, pos), QValidator::Acceptable);
  volume->setValue(512);
  EXPECT_EQ(volume->value(), 512);
  volume->setValue(256);
  QTest::keyClicks(vendor, "Acme");
  QTest::keyClicks(device, "XF25Q64");
  EXPECT_TRUE(save->isEnabled());
  BoxWatcher boxes;
  save->click();
  EXPECT_TRUE(wizard->lastError().isEmpty()) << wizard->lastError().toStdString();
  {
    // The saved part as an outside reader of the user file sees it.
    qn_test::RunOptions o;
    o.timeout_ms = 20000;
    const auto jq = qn_test::RunProgram("/usr/bin/jq", {"-e", ".SupportList.Acme.XF25Q64", user.string()}, o);
    EXPECT_EQ(jq.exit_code, 0) << jq.out << jq.err << qn_test::ReadFile(user.string());
  }
  Shot(wizard, "chain_wizard_saved");
  save->click();
  EXPECT_EQ(wizard->lastError(),
            "Flash vendor: Acme, device: XF25Q64 is already support in database. Cannot overwrite.");
  device->clear();
  QTest::keyClicks(device, "GD25Q16");
  save->click();
  EXPECT_TRUE(wizard->lastError().startsWith("Flash vendor: Acme, device: GD25Q16 is already support"));
  wizard->close();
  SpinUntil([&] { return w->flashWizard() == nullptr; });
  EXPECT_EQ(w->flashWizard(), nullptr);
}

// Fake USB cables behind a foreign USB device in slot 0: the entries are
// numbered by position and named by slot, and each entry's commands reach
// its own slot's cable.
TEST_F(ChainWindow, CableEntriesKeepTheirSlots) {
  probehost::JtagChain one, two;
  std::string error;
  ASSERT_TRUE(one.LoadJsonText("{\"devices\": [{\"device\": \"varkel_15\"}]}", error)) << error;
  ASSERT_TRUE(two.LoadJsonText("{\"devices\": [{\"device\": \"tr6_4\"}, {\"device\": \"tr7_4\"}]}", error))
      << error;
  qn_platform::FakeCableConfig foreign;
  foreign.vendor_id = 0x1234;
  foreign.product_id = 0x5678;
  qn_platform::FakeCableConfig c1, c2;
  for (auto* c : {&c1, &c2}) {
    c->vendor_id = 0x0547;
    c->product_id = 0x1002;
    c->log = std::make_shared<qn_platform::FakeCableLog>();
  }
  c1.target = std::make_shared<qn_platform::FakeJtagTarget>(probehost::FakeCableTarget(one));
  c2.target = std::make_shared<qn_platform::FakeJtagTarget>(probehost::FakeCableTarget(two));
  qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(
      std::vector<qn_platform::FakeCableConfig>{foreign, c1, c2}));
  struct Reset {
    ~Reset() { qn_platform::SetUsbBackend(nullptr); }
  } reset;
  BoxWatcher boxes;
  auto* w = Open();
  ASSERT_EQ(w->cableBox()->count(), 2);
  EXPECT_EQ(w->cableBox()->itemText(0), "0:Korvane USB Cable #1");
  EXPECT_EQ(w->cableBox()->itemText(1), "1:Korvane USB Cable #2");
  EXPECT_EQ(w->cableIndex(), 1);
  EXPECT_EQ(w->table()->rowCount(), 1);
  w->cableBox()->setCurrentIndex(1);
  EXPECT_EQ(w->cableIndex(), 2);
  ASSERT_EQ(w->table()->rowCount(), 2);
  ASSERT_EQ(w->chainButtons().size(), 2);
  Shot(w, "chain_fake_cables");
  const size_t writes1 = c1.log->writes.size(), writes2 = c2.log->writes.size();
  w->chainButtons()[1]->click();
  EXPECT_EQ(w->lastCommand(), "read_device_id -total 2 -level 2 -bypass \"11111111_11111111\" -cable 2");
  EXPECT_EQ(w->chainButtons()[1]->text().remove('\n'), "TR7L40BG256B");
  EXPECT_EQ(c1.log->writes.size(), writes1);
  EXPECT_GT(c2.log->writes.size(), writes2);
  // A rescan keeps the chosen entry.
  w->refreshDevice();
  EXPECT_EQ(w->cableBox()->currentIndex(), 1);
}

// The options dialog shows what the mode and the device allow, and OK
// refuses what a mode lacks.
TEST_F(ChainWindow, OptionsDialogFollowsModeAndDevice) {
  ASSERT_TRUE(WriteBits());
  BoxWatcher boxes;
  dl_gui::SVF_Property_Settings tr6(QString(), QStringLiteral("P"), 2, QString::fromStdString(Bit("tr6_4")),
                                    QString());
  EXPECT_EQ(tr6.deviceName(), "tr6_4");
  EXPECT_EQ(tr6.fileNameEdit()->text(), "P_L3.svf");
  EXPECT_FALSE(tr6.modeButton(8)->isHidden());   // Check Status Lock: TR6/7/8
  EXPECT_TRUE(tr6.modeButton(10)->isHidden());   // Program RiscV Image: MZ5 only
  auto* freq = tr6.findChild<QComboBox*>("Frequency");
  auto* bench = tr6.findChild<QCheckBox*>("jtag_bench");
  auto* pin = tr6.findChild<QCheckBox*>("Program Pin to Low");
  auto* verify = tr6.findChild<QCheckBox*>("Verify");
  EXPECT_EQ(freq->currentText(), "1MHz");
  EXPECT_FALSE(verify->isHidden());
  tr6.modeButton(1)->click();
  EXPECT_FALSE(bench->isHidden());
  bench->setChecked(true);
  EXPECT_EQ(freq->currentText(), "10MHz");
  bench->setChecked(false);
  EXPECT_EQ(freq->currentText(), "1MHz");
  tr6.modeButton(5)->click();
  EXPECT_FALSE(pin->isHidden());
  pin->setChecked(true);
  tr6.modeButton(7)->click();
  EXPECT_TRUE(pin->isChecked());
  EXPECT_TRUE(tr6.currentRecord().programn_pin_low);
  Shot(&tr6, "chain_options_tr6_mode7");
  tr6.modeButton(9)->click();
  QObject::connect(&tr6, &dl_gui::SVF_Property_Settings::sigSettings, [] { ADD_FAILURE() << "emitted"; });
  tr6.OnOkClicked();
  EXPECT_EQ(boxes.boxes.back().id, "Select User Bin File");
  EXPECT_EQ(boxes.boxes.back().text, "Please select user bin file.");
  dl_gui::SVF_Property_Settings qv(QString(), QString(), 0, QString::fromStdString(Bit("varkel_15")), QString());
  EXPECT_TRUE(qv.modeButton(8)->isHidden());
  EXPECT_EQ(qv.fileNameEdit()->text().toStdString(),
            (dir() / "kv_devicechain" / "NoProj_L1.svf").string());
  // No device name: OK emits nothing in any mode.
  qn_test::WriteFile(dir() / "empty.bit", "x");
  dl_gui::SVF_Property_Settings none(QString(), QString(), 0, QString::fromStdString((dir() / "empty.bit").string()),
                                     QString());
  bool emitted = false;
  QObject::connect(&none, &dl_gui::SVF_Property_Settings::sigSettings, [&] { emitted = true; });
  none.OnOkClicked();
  EXPECT_FALSE(emitted);
}

// Files that change on disk: a rewritten one refreshes its row and empties
// its SVF cell, a deleted one takes its row with it.
TEST_F(ChainWindow, ChangedFilesFollowTheDisk) {
  ASSERT_TRUE(WriteBits());
  SeedRows({QString::fromStdString(Bit("tr6_4")), QString::fromStdString(Bit("varkel_15")),
            QString::fromStdString(Bit("tr7_4"))});
  auto* w = Open();
  ASSERT_EQ(w->table()->rowCount(), 3);
  w->table()->setItem(0, 7, new QTableWidgetItem("x.svf"));
  w->Monitor_Bitfile_Change({{QString::fromStdString(Bit("tr6_4")), true}});
  EXPECT_EQ(Cell(0, 7), "");
  EXPECT_EQ(Cell(0, 1), "tr6_4");
  fs::remove(Bit("varkel_15"));
  w->Monitor_Bitfile_Change({{QString::fromStdString(Bit("varkel_15")), false}});
  ASSERT_EQ(w->table()->rowCount(), 2);
  EXPECT_EQ(Cell(1, 1), "tr7_4");
  EXPECT_EQ(Cell(1, 5), "2");
  EXPECT_EQ(w->chainButtons().size(), 2);
  EXPECT_FALSE(w->action("Program")->isEnabled());
  Shot(w, "chain_file_deleted");
}

// A run whose start loses the cable to another thread ends at once with the
// failure result.  The run owns the players' bar: it resets what an earlier
// play left before its thread starts and sends nothing after its end; the
// wait dialog shows the percentage it sends.
TEST_F(ChainWindow, ProgramThreadLosingTheCableFailsAtOnce) {
  progressBar().Start(50);
  for (int i = 0; i < 30; ++i) progressBar().Step();  // 60 % left by an earlier play
  ASSERT_EQ(progressBar().Percent(), 60u);
  std::atomic<bool> release{false}, held{false};
  std::thread holder([&] {
    CableHold hold;
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  SpinUntil([&] { return held.load(); });
  dl_gui::ProgramThread t;
  t.svf_path = (dir() / "none.svf").string();
  QPair<QString, int> got{QString(), -1};
  QObject::connect(&t, &dl_gui::ProgramThread::sigExecuteRes, [&](QPair<QString, int> r) { got = r; });
  std::vector<int> sent;
  QObject::connect(&t, &dl_gui::ProgramThread::sigRunProgress, [&](int p) { sent.push_back(p); });
  t.startRun();
  EXPECT_EQ(progressBar().Percent(), 0u);
  EXPECT_EQ(progressBar().count.load(), 0u);
  EXPECT_TRUE(SpinUntil([&] { return got.second != -1; }, 5000));
  t.wait();
  t.finishRun();
  EXPECT_EQ(got.second, 1);
  EXPECT_EQ(got.first, QString::fromStdString((dir() / "none.svf").string()));
  release = true;
  holder.join();
  const size_t at_end = sent.size();
  dl_test::Spin(700);
  EXPECT_EQ(sent.size(), at_end);
  for (int p : sent) EXPECT_EQ(p, 0);
  // The wait dialog shows what the run reads from the players' bar.
  dl_gui::DialogProcess wait;
  gui::ProgressPoll poll;
  QObject::connect(&poll, &gui::ProgressPoll::sigProgress, &wait, &dl_gui::DialogProcess::AddProcess);
  poll.reset(gui::ProgressKind::PlayBar);
  progressBar().Start(50);  // a bar of 50 blocks with 21 done stands at 42%
  for (int i = 0; i < 21; ++i) progressBar().Step();
  poll.poll();
  EXPECT_EQ(wait.progressBar()->value(), 42);
  QTest::keyClick(&wait, Qt::Key_Escape);
  progressBar().Reset();
}

// The read-back slots build their lines with the read-back level, which
// returns to -1 after each.
TEST_F(ChainWindow, ReadBackSlotsAndDialogs) {
  auto* w = Open();
  w->addDeviceByPopMenu();
  w->updateDeviceChainGroup();
  w->setReadBackLevel(1);
  w->excuteReadBackSpi(qMakePair(QStringLiteral("0x0"), QStringLiteral("16")), QString());
  EXPECT_EQ(w->lastCommand(),
            "read_flash -start_addr \"0x0\" -length \"16\" -output \"rdbk_spi.hex\" -level 1 -total 1");
  EXPECT_EQ(w->readBackLevel(), -1);
  w->excuteReadBackSram(QString(), QStringLiteral("a b.dat"));
  EXPECT_EQ(w->lastCommand(), "read_sram -level -1 -total 1 -output \"a b.dat\"");
  dl_gui::RdbkSPIDlg spi;
  QStringList got;
  QObject::connect(&spi, &dl_gui::RdbkSPIDlg::sigParameters,
                   [&](QPair<QString, QString> p, QString f) { got = QStringList{p.first, p.second, f}; });
  spi.show();
  spi.startEdit()->setText(" 0x10 ");
  spi.lengthEdit()->setText("8");
  spi.onOkClicked();
  EXPECT_EQ(got, (QStringList{"0x10", "8", ""}));
  EXPECT_EQ(dl_gui::WithEnding("x", ".hex"), "x.hex");
  EXPECT_EQ(dl_gui::WithEnding("x.HEX", ".hex"), "x.HEX.hex");
  dl_gui::RdbkSRAMDlg sram;
  QStringList got2;
  QObject::connect(&sram, &dl_gui::RdbkSRAMDlg::sigParameters, [&](QString r, QString f) { got2 = QStringList{r, f}; });
  sram.onOkClicked();
  EXPECT_EQ(got2, (QStringList{"", ""}));
}

// The read-back dialogs opened from a scriptable host and driven by real X
// input while the automation records: typed fields, the chooser's answer,
// the warning box, then OK, Cancel, Escape or the window manager's close.
// The recording played in another folder opens the dialog again from its
// line and ends with the same parameters (paths taken relative to the
// folder) or none.
TEST_F(ChainWindow, ReadBackDialogsFromRealInputReplayToTheSameParameters) {
  enum class Act { Click, Type, Answer, Chooser, Escape, WmClose };
  struct Step {
    Act act;
    const char* id;  // widget, box or (Chooser) the typed name
    const char* text = "";
  };
  struct Case {
    const char* name;
    bool spi;
    std::vector<Step> steps;
    const char* script;
    const char* result;  // the parameters emitted, "<dir>" for the folder
  };
  const Case cases[] = {
      {"spi ok",
       true,
       {{Act::Type, "rdbk_start_addr", "0x10"},
        {Act::Type, "rdbk_length", "64"},
        {Act::Click, "rdbk_save"},
        {Act::Chooser, "spi out"},
        {Act::Click, "rdbk_ok"}},
       "click_button -id \"open_rdbk\"\n"
       "set_lineedit_text -id \"rdbk_start_addr\" -text \"0x10\"\n"
       "set_lineedit_text -id \"rdbk_length\" -text \"64\"\n"
       "click_button -id \"rdbk_save\" -file \"Hex file(*.hex):spi out\"\n"
       "click_button -id \"rdbk_ok\"\n",
       "0x10|64|<dir>/spi out.hex"},
      {"spi empty, escape",
       true,
       {{Act::Type, "rdbk_start_addr", "0x10"},
        {Act::Click, "rdbk_ok"},
        {Act::Answer, "rdbk_empty"},
        {Act::Escape, ""}},
       "click_button -id \"open_rdbk\"\n"
       "set_lineedit_text -id \"rdbk_start_addr\" -text \"0x10\"\n"
       "click_button -id \"rdbk_ok\"\n"
       "confirm_message -id \"rdbk_empty\" -button \"OK\"\n"
       "close_window -id \"RdbkSPIDlg\"\n",
       "none"},
      {"sram ok", false,
       {{Act::Type, "rdbk_row_num", "3"}, {Act::Type, "rdbk_file", "a b.dat"}, {Act::Click, "rdbk_ok"}},
       "click_button -id \"open_rdbk\"\n"
       "set_lineedit_text -id \"rdbk_row_num\" -text \"3\"\n"
       "set_lineedit_text -id \"rdbk_file\" -text \"a b.dat\"\n"
       "click_button -id \"rdbk_ok\"\n",
       "3|a b.dat"},
      {"sram cancel", false, {{Act::Type, "rdbk_row_num", "7"}, {Act::Click, "rdbk_cancel"}},
       "click_button -id \"open_rdbk\"\n"
       "set_lineedit_text -id \"rdbk_row_num\" -text \"7\"\n"
       "click_button -id \"rdbk_cancel\"\n",
       "none"},
      {"sram closed by the window manager", false, {{Act::Type, "rdbk_row_num", "9"}, {Act::WmClose, ""}},
       "click_button -id \"open_rdbk\"\n"
       "set_lineedit_text -id \"rdbk_row_num\" -text \"9\"\n"
       "close_window -id \"RdbkSRAMDlg\"\n",
       "none"},
  };
  const QString old_cwd = QDir::currentPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host whose button runs the dialog; what it emitted, or "none".
    QString result;
    QPointer<QDialog> dialog;
    gui::TclWidget host(QStringLiteral("rdbk_host"));
    host.setWindowTitle(QStringLiteral("Read back"));
    auto* open = new gui::TclPushButton(QStringLiteral("open_rdbk"), QStringLiteral("Read back"), &host);
    open->setGeometry(10, 10, 160, 30);
    QObject::connect(open, &QPushButton::clicked, &host, [&] {
      result = QStringLiteral("none");
      const QString here = QDir::currentPath();
      auto relative = [here](QString f) { return f.replace(here, QStringLiteral("<dir>")); };
      if (c.spi) {
        dl_gui::RdbkSPIDlg d(&host);
        dialog = &d;
        QObject::connect(&d, &dl_gui::RdbkSPIDlg::sigParameters, [&, relative](QPair<QString, QString> p, QString f) {
          result = p.first + "|" + p.second + "|" + relative(f);
        });
        d.exec();
      } else {
        dl_gui::RdbkSRAMDlg d(&host);
        dialog = &d;
        QObject::connect(&d, &dl_gui::RdbkSRAMDlg::sigParameters,
                         [&, relative](QString r, QString f) { result = r + "|" + relative(f); });
        d.exec();
      }
    });
    qn_test::ShowExposed(&host, 200, 60);

    const fs::path rec = dir() / "rdbk_rec", play = dir() / "rdbk_play";
    fs::remove_all(rec);
    fs::remove_all(play);
    fs::create_directories(rec);
    fs::create_directories(play);
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(rec.string())));
    gui::GuiCmdManager::instance()->slotStartRecording(QStringLiteral("r.tcl"));
    auto child = [&](const char* id) { return dialog ? dialog->findChild<QWidget*>(QString::fromUtf8(id)) : nullptr; };
    std::vector<std::function<bool()>> steps = {
        [&] { return qn_test::XPress(open); },
        [&] { return dialog && dialog->isVisible() && dialog->isActiveWindow(); },
    };
    for (const Step& s : c.steps) {
      switch (s.act) {
        case Act::Click:
          steps.push_back([&, s] {
            return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && qn_test::XPress(child(s.id));
          });
          break;
        case Act::Type:
          // Typed into the field, then Tab: its editing is finished.
          steps.push_back([&, s] { return qn_test::XPress(child(s.id)); });
          steps.push_back([&, s] { return child(s.id) && child(s.id)->hasFocus(); });
          steps.push_back([s] {
            return qn_test::XTool({"key", "ctrl+a"}) && qn_test::XTool({"type", "--delay", "20", s.text}) &&
                   qn_test::XTool({"key", "Tab"});
          });
          break;
        case Act::Answer:
          steps.push_back([s] {
            QMessageBox* box = dl_test::ShownBox(QString::fromUtf8(s.id));
            return box && box->isVisible() && qn_test::XPress(box->button(QMessageBox::Ok));
          });
          steps.push_back([] { return !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
          break;
        case Act::Chooser:
          steps.push_back([s] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible()) return false;
            const QPoint g = chooser->mapToGlobal(chooser->rect().center());
            return qn_test::XTool({"mousemove", "--sync", std::to_string(g.x()), std::to_string(g.y())}) &&
                   qn_test::XTool({"type", "--delay", "20", s.id}) && qn_test::XTool({"key", "Return"});
          });
          steps.push_back([] { return !qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
          break;
        case Act::Escape:
          steps.push_back([&] {
            if (dialog) qn_test::SaveScreen(dialog, std::string("rdbk_replay_") + (c.spi ? "spi" : "sram") + "_ending");
            return qn_test::XPress(child(c.spi ? "rdbk_length" : "rdbk_row_num")) && qn_test::XTool({"key", "Escape"});
          });
          break;
        case Act::WmClose:
          steps.push_back([&] {
            if (dialog) qn_test::SaveScreen(dialog, std::string("rdbk_replay_") + (c.spi ? "spi" : "sram") + "_ending");
            return dialog && qn_test::x::SendDeleteWindow(std::to_string(dialog->winId()));
          });
          break;
      }
    }
    steps.push_back([&] { return dialog.isNull(); });
    {
      qn_test::XSteps run(steps, 40000);
      SpinUntil([&] { return run.done(); }, 45000);
    }
    gui::GuiCmdManager::instance()->slotStopRecording();
    const std::string script = qn_test::ReadFile(rec / "r.tcl");
    EXPECT_EQ(script, c.script);
    EXPECT_EQ(result.toStdString(), c.result);

    // The replay in the other folder.
    result.clear();
    qn_test::WriteFile(play / "r.tcl", script);
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(play.string())));
    gui::GuiCmdManager::setCommandPauseMs(300);  // a played click lands 100 ms after its line
    // A dialog that the lines cannot reach waits for no one: it is closed
    // and the test fails.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] {
      ADD_FAILURE() << "the replay could not drive the dialog";
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    stuck.start(30000);
    gui::GuiCmdManager::instance()->slotRunTclScript(QStringLiteral("r.tcl"));
    stuck.stop();
    gui::GuiCmdManager::setCommandPauseMs(0);
    EXPECT_EQ(result.toStdString(), c.result);
    EXPECT_TRUE(dialog.isNull()) << "the replay left the dialog open";
    QDir::setCurrent(old_cwd);
  }
}

// A bitstream holding only the header lines a row reads its device from.
void WriteHeaderBit(const fs::path& path, const std::string& device, const std::string& package) {
  qn_test::WriteFile(path, "# Configuration bitstream\n#Architecture: " + device + "\n#Package: " + package +
                               "\n\n" + std::string(64, '\xff'));
}

// Plays `lines` through the automation manager inside this process; the
// file choosers take their answers from the lines' "-file" words.
void PlayLines(const fs::path& dir, const std::string& lines) {
  const fs::path script = dir / "play.tcl";
  qn_test::WriteFile(script, lines);
  gui::GuiCmdManager::instance()->slotRunTclScript(QString::fromStdString(script.string()));
}

// "Change bit file" from the file column's menu, answered through the
// scripted chooser: the row takes the new file, its device columns and the
// bypass of that device (all TAPs of a KV9000 only while the quad-TAP flag
// is set, else its instruction length).
TEST_F(ChainWindow, ChangeBitFileTakesTheBypassOfTheNewDevice) {
  ASSERT_TRUE(WriteBits());
  WriteHeaderBit(dir() / "kd4.bit", "kd4_90", "KD4X90");
  SeedRows({QString::fromStdString(Bit("tr6_4"))});
  auto* w = Open();
  ASSERT_EQ(w->table()->rowCount(), 1);
  struct Case {
    const char* name;
    std::string file;
    bool quad;
    const char* device;
    const char* bypass;
  } const cases[] = {
      {"KV9000, quad-TAP flag set", (dir() / "kd4.bit").string(), true, "kd4_90", "111111111111111111111"},
      {"KV9000, flag clear", (dir() / "kd4.bit").string(), false, "kd4_90", "11111111"},
      {"TR6, flag set", Bit("tr6_4"), true, "tr6_4", "11111111"},
      {"KV9000 again, flag set", (dir() / "kd4.bit").string(), true, "kd4_90", "111111111111111111111"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetKd4McuOnChain(c.quad);
    ASSERT_NE(Bypass(0), nullptr);
    Bypass(0)->setText("1");
    const QPoint at = w->table()->visualItemRect(w->table()->item(0, 0)).center();
    PlayLines(dir(), "click_table -id \"file_table\" -text {" + Cell(0, 0).toStdString() +
                         "} -index \"0|0\"\n"
                         "show_table_custommenu -id \"file_table\" -index \"" +
                         std::to_string(at.x()) + "|" + std::to_string(at.y()) +
                         "\"\n"
                         "trigger_action -id \"Change bit file\" -check false -file \"BIT File(*.bit):" +
                         c.file + "\"\n");
    EXPECT_EQ(Cell(0, 0).toStdString(), c.file);
    EXPECT_EQ(Cell(0, 1), c.device);
    ASSERT_NE(Bypass(0), nullptr);
    EXPECT_EQ(Bypass(0)->text(), c.bypass);
    Shot(w, "chain_change_bit_file_" + std::to_string(n++));
  }
  // A cancelled chooser leaves the row alone.
  Bypass(0)->setText("1");
  const QPoint at = w->table()->visualItemRect(w->table()->item(0, 0)).center();
  PlayLines(dir(), "show_table_custommenu -id \"file_table\" -index \"" + std::to_string(at.x()) + "|" +
                       std::to_string(at.y()) +
                       "\"\ntrigger_action -id \"Change bit file\" -check false -file \"BIT File(*.bit):\"\n");
  EXPECT_EQ(Cell(0, 1), "kd4_90");
  EXPECT_EQ(Bypass(0)->text(), "1");
  SetKd4McuOnChain(false);
}

// The chain group's menu played: "Add Device" adds a "None" row, "Delete
// Device" on the first button takes that row.
TEST_F(ChainWindow, ChainGroupMenuEntriesArePlayed) {
  ASSERT_TRUE(WriteBits());
  SeedRows({QString::fromStdString(Bit("tr6_4")), QString::fromStdString(Bit("tr7_4"))});
  auto* w = Open();
  ASSERT_EQ(w->table()->rowCount(), 2);
  // The menu opens during the first line's pause; its loop plays the second.
  auto play_menu = [&](QPoint at, const std::string& entry) {
    QTimer::singleShot(50, w, [w, at] { emit w->chainGroup()->customContextMenuRequested(at); });
    PlayLines(dir(), "get_window_title -id \"Nexorel\"\ntrigger_action -id \"" + entry + "\" -check false\n");
    dl_test::Spin(100);
  };
  play_menu(QPoint(2, 2), "Add Device");
  ASSERT_EQ(w->table()->rowCount(), 3);
  EXPECT_EQ(Cell(2, 0), "None");
  EXPECT_EQ(w->chainButtons().size(), 3);
  ASSERT_FALSE(w->chainButtons().isEmpty());
  play_menu(w->chainButtons()[0]->geometry().center(), "Delete Device");
  ASSERT_EQ(w->table()->rowCount(), 2);
  EXPECT_EQ(Cell(0, 1), "tr7_4");
  EXPECT_EQ(Cell(0, 5), "1");
  Shot(w, "chain_group_menu_played");
}

// The mode buttons a device family leaves: a KV9000 keeps five, an MZ5
// all but "Check Status Lock", a TR6 all but "Program RiscV Image".
TEST_F(ChainWindow, OptionsDialogModeSetsByFamily) {
  ASSERT_TRUE(WriteBits());
  WriteHeaderBit(dir() / "kd4.bit", "kd4_90", "KD4X90");
  WriteHeaderBit(dir() / "mz5.bit", "mz5_6", "MZ5X6");
  const QStringList all{"SVF for SRAM",    "SVF for SPI", "Verify SPI only",    "Erase SPI(4k/sector)",
                        "Check Device",    "Refresh",     "Erase SRAM",         "Check Status Done",
                        "Check Status Lock", "SVF for User Data", "Program RiscV Image"};
  struct Case {
    const char* name;
    std::string file;
    const char* device;
    QStringList shown;
  } const cases[] = {
      {"KV9000", (dir() / "kd4.bit").string(), "kd4_90",
       {"SVF for SRAM", "Check Device", "Refresh", "Erase SRAM", "Check Status Done"}},
      {"MZ5", (dir() / "mz5.bit").string(), "mz5_6",
       {"SVF for SRAM", "SVF for SPI", "Verify SPI only", "Erase SPI(4k/sector)", "Check Device", "Refresh",
        "Erase SRAM", "Check Status Done", "SVF for User Data", "Program RiscV Image"}},
      {"TR6", Bit("tr6_4"), "tr6_4",
       {"SVF for SRAM", "SVF for SPI", "Verify SPI only", "Erase SPI(4k/sector)", "Check Device", "Refresh",
        "Erase SRAM", "Check Status Done", "Check Status Lock", "SVF for User Data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dl_gui::SVF_Property_Settings d(QString(), QString(), 0, QString::fromStdString(c.file), QString());
    EXPECT_EQ(d.deviceName(), c.device);
    QStringList shown;
    for (int m = 0; m < 11; ++m) {
      ASSERT_NE(d.modeButton(m), nullptr);
      EXPECT_EQ(d.modeButton(m)->text(), all[m]);
      EXPECT_EQ(d.modeButton(m)->objectName(), all[m]);
      if (!d.modeButton(m)->isHidden()) shown << d.modeButton(m)->text();
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(d.modeButton(0)->isChecked());
    Shot(&d, std::string("chain_options_modes_") + c.name);
  }
}

// A device of a family with its own flash gets its die's flash, named by
// the installed CPLD map and known to the installed flash list: the two
// flash boxes hold that flash and its vendor, disabled, and nothing falls
// back to the default part.
TEST_F(ChainWindow, OptionsDialogShowsTheDiesOwnFlash) {
  ASSERT_TRUE(WriteBits());
  struct Case {
    const char* device;
    const char* flash;
  } const cases[] = {{"tr6_4", "TR6_4M"}, {"tr7_4", "TR7_8M"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    dl_test::InstallLogCapture();
    dl_gui::SVF_Property_Settings d(QString(), QString(), 0, QString::fromStdString(Bit(c.device)), QString());
    d.modeButton(1)->click();
    auto* flash = d.findChild<QComboBox*>("Flash Name");
    auto* vendor = d.findChild<QComboBox*>("Flash Vendor");
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(flash->count(), 1);
    EXPECT_EQ(flash->currentText().toStdString(), c.flash);
    EXPECT_EQ(vendor->currentText().toStdString(), "Korvane");
    EXPECT_FALSE(flash->isEnabled());
    EXPECT_FALSE(vendor->isEnabled());
    EXPECT_EQ(GetFlashParameter()->Current().device, c.flash);
    const std::string log = dl_test::ReadLog();
    EXPECT_EQ(log.find("parameter error"), std::string::npos) << log;
    EXPECT_EQ(log.find("pkg is not found"), std::string::npos) << log;
    Shot(&d, std::string("chain_options_own_flash_") + c.device);
  }
}

}  // namespace

namespace {

using qn_test::XClickAt;

// Picks entry `text` of a combo box with real X input: its popup opened by
// a click, then a click on the entry.
bool XChoose(QComboBox* box, const QString& text) {
  const int i = box->findText(text);
  if (i < 0 || !dl_test::XClick(box)) return false;
  QAbstractItemView* view = box->view();
  if (!dl_test::SpinUntil([&] { return view->isVisible(); }, 3000)) return false;
  view->scrollTo(view->model()->index(i, box->modelColumn()));
  dl_test::Spin(100);
  const QRect r = view->visualRect(view->model()->index(i, box->modelColumn()));
  return XClickAt(view->viewport()->mapToGlobal(r.center())) && box->currentText() == text;
}

// Flashes a user defined that sort before the built-in ones (a vendor
// "Acme", a GigaDevice part "AAUSER25Q01"): "SVF for SPI" of a device
// without an internal flash still starts on the shipped default (the first
// built-in vendor and its first built-in flash), and the user's flash is
// taken once it is chosen.  OK for a row whose file names no device says
// why in a box over the dialog, which stays open.  Clicked with real X
// input.
TEST_F(ChainWindow, OptionsDialogStartsOnBuiltInFlashAndSaysWhyOkIsRefused) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  // The user file of the build's tree is put back as it was at the end.
  const fs::path user = fs::path(qn_test::StageDir()) / "doc" / "config" / "user_flash.json";
  const bool had_user = fs::exists(user);
  const std::string old_user = had_user ? qn_test::ReadFile(user.string()) : std::string();
  struct Restore {
    std::function<void()> f;
    ~Restore() { f(); }
  } restore{[&] {
    if (had_user)
      qn_test::WriteFile(user, old_user);
    else
      fs::remove(user);
  }};
  ASSERT_TRUE(WriteBits());
  cfg::FlashParameter* db = GetFlashParameter();
  ASSERT_NE(db, nullptr);
  for (const auto& [vendor, device] : {std::pair<std::string, std::string>{"Acme", "AC25Q64U"},
                                       std::pair<std::string, std::string>{"GigaDevice", "AAUSER25Q01"}}) {
    FlashInfo info;
    info.vendor = vendor;
    info.device = device;
    std::string message;
    db->AddUserFlash(info, message);  // an earlier test may have added it
    const auto list = db->GetFlashDeviceList(vendor);
    ASSERT_NE(std::find(list.begin(), list.end(), device), list.end()) << message;
  }
  ASSERT_EQ(db->GetFlashVendorList().front(), "Acme");
  ASSERT_EQ(db->GetFlashDeviceList("GigaDevice").front(), "AAUSER25Q01");

  qn_test::WriteFile(dir() / "nodevice.bit", "not a bitstream");
  SeedRows({QString::fromStdString(Bit("varkel_15")), QString::fromStdString((dir() / "nodevice.bit").string())});
  BoxWatcher boxes;
  boxes.hold_ms = 3000;  // answered by a click on its OK before that
  bool answered = false;
  std::vector<BoxWatcher::Box> shown;  // the dialog's boxes (files of earlier tests may go meanwhile)
  boxes.on_seen = [&](const BoxWatcher::Box& b) {
    if (b.id != "file_deleted") shown.push_back(b);
    if (QMessageBox* box = dl_test::ShownBox(b.id)) {
      qn_test::SaveScreen(box, "chain_options_box_" + b.id.toStdString());
      const bool clicked = dl_test::XClick(box->button(QMessageBox::Ok));
      if (b.id == "start_address_refused") answered = clicked && dl_test::ShownBox(b.id) == nullptr;
    }
  };
  auto* w = Open();
  ASSERT_EQ(w->table()->rowCount(), 2);
  for (int r = 0; r < 2; ++r)
    if (Bypass(r) && Bypass(r)->text().trimmed().isEmpty()) {
      Bypass(r)->setReadOnly(false);
      Bypass(r)->setText("11111111");
    }

  // Row 0, "SVF for SPI": the shipped default, the user's flashes listed.
  ASSERT_TRUE(dl_test::XClick(w->table()->cellWidget(0, 6)));
  QPointer<dl_gui::SVF_Property_Settings> d = w->svfDialog();
  ASSERT_FALSE(d.isNull());
  ASSERT_TRUE(SpinUntil([&] { return d->isVisible(); }));
  ASSERT_TRUE(dl_test::XClick(d->modeButton(1)));
  ASSERT_TRUE(d->modeButton(1)->isChecked());
  auto* vendor = d->findChild<QComboBox*>("Flash Vendor");
  auto* flash = d->findChild<QComboBox*>("Flash Name");
  ASSERT_TRUE(vendor && flash);
  EXPECT_TRUE(vendor->isVisible());
  EXPECT_EQ(vendor->currentText(), "GigaDevice");
  EXPECT_EQ(flash->currentText(), "GD25Q128C");
  EXPECT_EQ(db->Current().device, "GD25Q128C");
  EXPECT_EQ(vendor->itemText(0), "Acme");
  EXPECT_EQ(flash->itemText(0), "AAUSER25Q01");
  EXPECT_EQ(d->currentRecord().flash_name, "GD25Q128C");
  Shot(d, "chain_options_builtin_default");
  // Chosen, the user's flashes are taken.
  ASSERT_TRUE(XChoose(vendor, "Acme"));
  EXPECT_EQ(flash->currentText(), "AC25Q64U");
  EXPECT_EQ(db->Current().device, "AC25Q64U");
  ASSERT_TRUE(XChoose(vendor, "GigaDevice"));
  EXPECT_EQ(flash->currentText(), "GD25Q128C");
  ASSERT_TRUE(XChoose(flash, "AAUSER25Q01"));
  EXPECT_EQ(db->Current().device, "AAUSER25Q01");
  EXPECT_EQ(d->currentRecord().flash_name, "AAUSER25Q01");
  Shot(d, "chain_options_user_flash_chosen");
  ASSERT_TRUE(dl_test::XClick(d->findChild<QPushButton*>("Cancel")));
  EXPECT_FALSE(d->isVisible());
  for (const auto& b : shown) ADD_FAILURE() << b.id.toStdString() << ": " << b.text.toStdString();
  shown.clear();

  // Row 1: its file names no device; OK says why and emits nothing.
  const QString before = w->lastCommand();
  ASSERT_TRUE(dl_test::XClick(w->table()->cellWidget(1, 6)));
  QPointer<dl_gui::SVF_Property_Settings> none = w->svfDialog();
  ASSERT_FALSE(none.isNull());
  ASSERT_TRUE(SpinUntil([&] { return none->isVisible(); }));
  EXPECT_EQ(none->deviceName(), "");
  bool emitted = false;
  QObject::connect(none.data(), &dl_gui::SVF_Property_Settings::sigSettings, [&] { emitted = true; });
  ASSERT_TRUE(dl_test::XClick(none->findChild<QPushButton*>("Ok")));
  ASSERT_TRUE(SpinUntil([&] { return !shown.empty() && dl_test::ShownBox(shown[0].id) == nullptr; }));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].id, "start_address_refused");
  EXPECT_EQ(shown[0].title, "WARNING");
  EXPECT_EQ(shown[0].text, "Input device name is empty");
  EXPECT_TRUE(answered);
  EXPECT_FALSE(emitted);
  EXPECT_TRUE(none->isVisible());
  EXPECT_EQ(w->lastCommand(), before);
  Shot(none, "chain_options_ok_refused");
  dl_test::XClick(none->findChild<QPushButton*>("Cancel"));
}

}  // namespace

namespace {

// The road as the automation records it (the controls' own line format),
// played by the program in a fresh HOME whose only setting is the server
// row; the same script played twice gives the same SVF bytes and the same
// scan log, and the files are those of the console's svfgen lines.
const char kReplay[] =
    "click_table -id \"file_table\" -text {None} -index \"0|0\"\n"
    "trigger_action -id \"Delete\" -check false\n"
    "click_table -id \"file_table\" -text {None} -index \"0|0\"\n"
    "trigger_action -id \"Delete\" -check false\n"
    "click_table -id \"file_table\" -text {None} -index \"0|0\"\n"
    "trigger_action -id \"Delete\" -check false\n"
    "trigger_action -id \"Add\" -check false -file \"BIT File(*.bit):tr6_4.bit,varkel_15.bit,tr7_4.bit\"\n"
    "click_button -id \"Refresh\"\n"
    "click_button -id \"QV3A15\"\n"
    "click_button -id \"Create SVF_0row\"\n"
    "set_lineedit_text -id \"File_Name_Edit\" -text a.svf\n"
    "click_button -id \"Ok\"\n"
    "click_button -id \"Create SVF_1row\"\n"
    "set_lineedit_text -id \"File_Name_Edit\" -text b.svf\n"
    "click_button -id \"Ok\"\n"
    "click_button -id \"Create SVF_2row\"\n"
    "set_lineedit_text -id \"File_Name_Edit\" -text c.svf\n"
    "click_button -id \"Ok\"\n"
    "trigger_action -id \"Merge SVF\" -check false\n"
    "set_lineedit_text -id \"merged_file_edit\" -text m.svf\n"
    "click_button -id \"Merge\"\n"
    "confirm_message -id \"Generated file successfully\" -button \"OK\"\n"
    "click_button -id \"Cancel\"\n"
    "trigger_action -id \"Program SVF\" -check false\n"
    "set_lineedit_text -id \"file_edit\" -text m.svf\n"
    "click_button -id \"Program\"\n"
    "confirm_message -id \"Program SVF successfully\" -button \"OK\"\n"
    "click_button -id \"Cancel\"\n"
    "close_window -id \"Nexorel\"\n";

struct Replayed {
  int exit_code = -1;
  std::string log, scan;
};

Replayed Replay(const fs::path& d) {
  Replayed out;
  std::ofstream(d / "chain.json") << "{\"devices\": [{\"device\": \"tr6_4\"}, {\"device\": \"varkel_15\"}, "
                                     "{\"device\": \"tr7_4\"}]}\n";
  qn_test::WriteFile(d / "s.tcl", kReplay);
  for (const char* dev : kDevices) {
    qn_test::RunOptions o;
    o.timeout_ms = 60000;
    if (qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", dev, "-o", (d / (std::string(dev) + ".bit")).string()}, o)
            .exit_code != 0)
      return out;
  }
  qn_platform::ChildProcess server;
  const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                                    (d / "chain.json").string(), "--scan-log",
                                                    (d / "scan.log").string(), "--max-seconds", "200"});
  if (port == 0) return out;
  dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(d / "home"));
  const auto r = dl_test::RunInFreshHome(d, {"-log", "g.log", "-device_chain", "-run_tcl", "s.tcl"}, 120000);
  server.Kill(9);
  server.Wait(5000);
  out.exit_code = r.exit_code;
  out.log = qn_test::ReadFile(d / "g.log") + r.err;
  out.scan = qn_test::ReadFile(d / "scan.log");
  return out;
}

// Real X input through xdotool.
using qn_test::XClick;
using qn_test::XTool;
// Clicks into `edit`, replaces its text by typed keys and leaves it with
// Tab (Return would press the dialog's default button).
bool XType(QLineEdit* edit, const std::string& text) {
  if (!XClick(edit)) return false;
  const bool ok = XTool({"key", "ctrl+a"}) && XTool({"type", "--delay", "15", text}) && XTool({"key", "Tab"});
  dl_test::Spin(400);
  return ok;
}
QWidget* ActionButton(QMainWindow* w, QAction* a) {
  for (QToolBar* bar : w->findChildren<QToolBar*>())
    if (QWidget* b = bar->widgetForAction(a)) return b;
  return nullptr;
}
// The visible top-level widget of type T, after up to `ms`.
template <typename T>
T* Shown(int ms = 10000) {
  T* found = nullptr;
  dl_test::SpinUntil(
      [&] {
        for (QWidget* t : QApplication::topLevelWidgets())
          if (auto* x = qobject_cast<T*>(t); x && x->isVisible()) found = x;
        return found != nullptr;
      },
      ms);
  return found;
}

// The main road clicked and typed with real X input while the automation
// records it, the recording then played by the program in a fresh HOME
// holding only the server row: the same SVF bytes and the same scans.
TEST_F(ChainWindow, RecordedFromRealInputReplaysToTheSameFilesAndScans) {
  const fs::path work = dir() / "work";
  fs::create_directories(work);
  ASSERT_TRUE(StartServer());
  for (const char* d : kDevices) {
    qn_test::RunOptions o;
    o.timeout_ms = 60000;
    ASSERT_EQ(qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", d, "-o", (work / (std::string(d) + ".bit")).string()}, o)
                  .exit_code,
              0);
  }
  const QString old_cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.string())));
  auto* w = new dl_gui::DeviceChain(QString::fromStdString(work.string()), QString());
  window_ = w;
  // Recording starts as the program's "-record_tcl r.tcl" starts it.
  gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                          {QStringLiteral("qn_commands_prompt"), QStringLiteral("-device_chain"),
                                           QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
  ASSERT_TRUE(SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
  w->show();
  w->resize(1600, 900);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  dl_test::Spin(300);

  // The placeholder rows of a fresh HOME deleted: a click on the first
  // file cell, then Delete, until none is left.
  for (int i = 0; i < 10 && w->table()->rowCount() > 0; ++i) {
    const QPoint c = w->table()->visualItemRect(w->table()->item(0, 0)).center();
    const QPoint g = w->table()->viewport()->mapToGlobal(c);
    ASSERT_TRUE(XTool({"mousemove", "--sync", std::to_string(g.x()), std::to_string(g.y()), "click", "1"}));
    dl_test::Spin(400);
    ASSERT_TRUE(XClick(ActionButton(w, w->action("Delete"))));
  }
  ASSERT_EQ(w->table()->rowCount(), 0);

  // Add: the chooser answered with typed names.
  bool typed = false;
  qn_test::XAnswerChooserLater(1200, "\"tr6_4.bit\" \"varkel_15.bit\" \"tr7_4.bit\"", &typed);
  ASSERT_TRUE(XClick(ActionButton(w, w->action("Add"))));
  dl_test::SpinUntil([&] { return w->table()->rowCount() == 3; }, 10000);
  ASSERT_TRUE(typed);
  ASSERT_EQ(w->table()->rowCount(), 3);

  // Refresh, the second chain button.
  ASSERT_TRUE(XClick(w->refreshButton()));
  ASSERT_TRUE(SpinUntil([&] { return w->chainButtons().size() == 3 && Bypass(0) && Bypass(0)->isReadOnly(); }, 20000));
  ASSERT_TRUE(XClick(w->chainButtons()[1]));
  ASSERT_TRUE(SpinUntil([&] { return w->chainButtons()[1]->text().remove('\n') == "QV3A15"; }, 20000));
  Shot(w, "chain_recorded_identified");

  // "SVF for SRAM" per row.
  const char* const names[] = {"a.svf", "b.svf", "c.svf"};
  for (int r = 0; r < 3; ++r) {
    ASSERT_TRUE(XClick(window_->table()->cellWidget(r, 6)));
    dl_gui::SVF_Property_Settings* d = w->svfDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(XType(d->fileNameEdit(), names[r]));
    ASSERT_TRUE(XClick(d->findChild<QPushButton*>(QStringLiteral("Ok"))));
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(work / names[r]); }, 60000)) << names[r];
  }

  // Merge, its box answered with Return.
  BoxWatcher boxes;
  boxes.hold_ms = 100000;  // answered by the keys below
  ASSERT_TRUE(XClick(ActionButton(w, w->action("Merge SVF"))));
  dl_gui::MergeSVF* merge = w->mergeDialog();
  ASSERT_NE(merge, nullptr);
  ASSERT_TRUE(XType(merge->findChild<QLineEdit*>(QStringLiteral("merged_file_edit")), "m.svf"));
  auto answer_box = [&](size_t before) {
    if (!SpinUntil([&] { return boxes.boxes.size() > before; }, 60000)) return false;
    QMessageBox* box = Shown<QMessageBox>(2000);
    if (!box) return false;
    bool ok = XClick(box->defaultButton());
    return ok && SpinUntil([&] { return !box->isVisible(); }, 5000);
  };
  // The box's loop runs inside the click; its answer is typed from a timer.
  size_t before = boxes.boxes.size();
  bool merged = false;
  QTimer::singleShot(1500, [&] { merged = answer_box(before); });
  ASSERT_TRUE(XClick(merge->findChild<QPushButton*>(QStringLiteral("Merge"))));
  ASSERT_TRUE(SpinUntil([&] { return merged; }, 60000));
  ASSERT_TRUE(XClick(merge->findChild<QPushButton*>(QStringLiteral("Cancel"))));

  // Program SVF with the merge.
  ASSERT_TRUE(XClick(ActionButton(w, w->action("Program SVF"))));
  dl_gui::SelectSVF* select = w->selectSvfDialog();
  ASSERT_NE(select, nullptr);
  ASSERT_TRUE(XType(select->findChild<QLineEdit*>(QStringLiteral("file_edit")), "m.svf"));
  before = boxes.boxes.size();
  bool programmed = false;
  QTimer::singleShot(1500, [&] { programmed = answer_box(before); });
  ASSERT_TRUE(XClick(select->findChild<QPushButton*>(QStringLiteral("Program"))));
  ASSERT_TRUE(SpinUntil([&] { return programmed; }, 120000));
  ASSERT_FALSE(boxes.boxes.empty());
  EXPECT_EQ(boxes.boxes.back().text.left(12), "Program SVF ");
  ASSERT_TRUE(XClick(select->findChild<QPushButton*>(QStringLiteral("Cancel"))));
  Shot(w, "chain_recorded_programmed");
  // The close a window manager sends.
  EXPECT_TRUE(qn_test::x::SendDeleteWindow(std::to_string(w->winId())));
  SpinUntil([&] { return !window_ || !window_->isVisible(); }, 10000);
  gui::GuiCmdManager::instance()->slotStopRecording();
  QDir::setCurrent(old_cwd);
  server_.Kill(9);
  server_.Wait(5000);

  const std::string script = qn_test::ReadFile(work / "r.tcl");
  for (const char* line : {"trigger_action -id \"Add\"", "click_button -id \"Refresh\"", "click_button -id \"QV3A15\"",
                           "click_button -id \"Create SVF_2row\"", "click_button -id \"Merge\"",
                           "click_button -id \"Program\"", "close_window -id \"Nexorel\""})
    EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;

  // The replay in a fresh folder and HOME.
  const fs::path play = dir() / "play";
  fs::create_directories(play);
  qn_test::WriteFile(play / "r.tcl", script);
  for (const char* d : kDevices) fs::copy_file(work / (std::string(d) + ".bit"), play / (std::string(d) + ".bit"));
  qn_platform::ChildProcess server;
  const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0", "--chain",
                                                    (dir() / "chain.json").string(), "--scan-log",
                                                    (play / "scan.log").string(), "--max-seconds", "200"});
  ASSERT_NE(port, 0);
  dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(play / "home"));
  const auto r = dl_test::RunInFreshHome(play, {"-log", "g.log", "-device_chain", "-run_tcl", "r.tcl"}, 150000);
  server.Kill(9);
  server.Wait(5000);
  ASSERT_EQ(r.exit_code, 0) << qn_test::ReadFile(play / "g.log") << r.err << "\n" << script;
  EXPECT_NE(qn_test::ReadFile(play / "g.log").find("program m.svf successfully"), std::string::npos)
      << qn_test::ReadFile(play / "g.log");
  for (const char* f : {"a.svf", "b.svf", "c.svf", "m.svf"}) {
    EXPECT_FALSE(qn_test::ReadFile(work / f).empty()) << f;
    EXPECT_TRUE(qn_test::ReadFile(work / f) == qn_test::ReadFile(play / f)) << f;
  }
  const std::string rec_scans = qn_test::ReadFile(dir() / "scan.log");
  EXPECT_FALSE(rec_scans.empty());
  EXPECT_TRUE(rec_scans == qn_test::ReadFile(play / "scan.log")) << "the scan logs differ";
}

// The chain group's menu opened by a real right click and its "Add Device"
// clicked while the automation records; the recording played by the
// program in a fresh HOME opens the menu again and adds the same row.
// Program is grey until a device is identified or a file is clicked; the
// pointer resting on it (real X input) shows the tool tip that says so.
TEST_F(ChainWindow, GreyProgramSaysWhatEnablesIt) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  ASSERT_TRUE(StartServer());
  auto* w = Open();
  QAction* program = w->action("Program");
  ASSERT_FALSE(program->isEnabled());
  QWidget* button = ActionButton(w, program);
  ASSERT_NE(button, nullptr);
  // Tool tips show in the active window (a user's is; no window manager
  // runs under the test's display).
  QApplication::setActiveWindow(w);
  dl_test::Spin(100);
  const QPoint at = button->mapToGlobal(button->rect().center());
  ASSERT_TRUE(XTool({"mousemove", "--sync", std::to_string(at.x() + 1), std::to_string(at.y() + 1)}));
  ASSERT_TRUE(XTool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())}));
  ASSERT_TRUE(SpinUntil([] { return QToolTip::isVisible(); }, 5000));
  EXPECT_TRUE(QToolTip::text().contains("Enabled once a device is identified by clicking its chain button"))
      << QToolTip::text().toStdString();
  Shot(w, "chain_program_tool_tip");
  // Identified by a real click on its chain button: Program is enabled.
  ASSERT_EQ(w->chainButtons().size(), 3);
  ASSERT_TRUE(XClick(w->chainButtons()[0]));
  EXPECT_TRUE(program->isEnabled());
}

TEST_F(ChainWindow, RecordedGroupMenuReplaysItsEntry) {
  const fs::path work = dir() / "work";
  fs::create_directories(work);
  const QString old_cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.string())));
  auto* w = Open();
  gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                          {QStringLiteral("qn_commands_prompt"), QStringLiteral("-device_chain"),
                                           QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
  ASSERT_TRUE(SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
  const int rows = w->table()->rowCount();
  // A blank spot of the group, left of any chain button.
  QWidget* group = w->chainGroup();
  const QPoint g = group->mapToGlobal(QPoint(8, group->height() - 12));
  bool picked = false;
  QTimer::singleShot(800, [&] {
    QMenu* menu = Shown<QMenu>(3000);
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      if (a->text() != QLatin1String("Add Device")) continue;
      Shot(menu, "chain_group_menu_recorded");
      const QPoint at = menu->mapToGlobal(menu->actionGeometry(a).center());
      picked = XTool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
    }
  });
  ASSERT_TRUE(XTool({"mousemove", "--sync", std::to_string(g.x()), std::to_string(g.y()), "click", "3"}));
  ASSERT_TRUE(SpinUntil([&] { return picked && w->table()->rowCount() == rows + 1; }, 10000));
  dl_test::Spin(300);
  Shot(w, "chain_group_menu_recorded_row");
  const fs::path rec_rows = work / "rec_rows.txt";
  gui::GuiCmdManager::instance()->slotStopRecording();
  ASSERT_EQ(gui::GuiCmdManager::instance()->evalLine(
                QStringLiteral("get_table_visible_info -id \"file_table\" -file {%1} -new true")
                    .arg(QString::fromStdString(rec_rows.string()))),
            TCL_OK);
  window_->close();
  delete window_.data();
  QDir::setCurrent(old_cwd);
  const std::string script = qn_test::ReadFile(work / "r.tcl");
  EXPECT_NE(script.find("send_custom_event -id \"Device Chain\""), std::string::npos) << script;
  EXPECT_NE(script.find("trigger_action -id \"Add Device\""), std::string::npos) << script;

  const fs::path play = dir() / "play";
  fs::create_directories(play / "home");
  qn_test::WriteFile(play / "r.tcl", script +
                                         "get_table_visible_info -id \"file_table\" -file rows.txt -new true\n"
                                         "close_window -id \"Nexorel\"\n");
  const auto r = dl_test::RunInFreshHome(play, {"-log", "g.log", "-device_chain", "-run_tcl", "r.tcl"}, 60000);
  ASSERT_EQ(r.exit_code, 0) << qn_test::ReadFile(play / "g.log") << r.err << "\n" << script;
  const std::string recorded = qn_test::ReadFile(rec_rows);
  EXPECT_NE(recorded.find("None"), std::string::npos) << recorded;
  EXPECT_EQ(recorded, qn_test::ReadFile(play / "rows.txt"));
}

// The "SVF Option" dialog opened by a real click and closed with a real
// Escape while the automation records: the close is a line of its own, and
// the recording played in a fresh HOME against probehost ends with status
// 0 and the same scans.  A script that ends with the dialog open fails
// with status 1 within 10 s of its end, naming the line that opened it.
TEST_F(ChainWindow, EscapeClosingTheOptionDialogIsRecordedAndAnOpenOneFailsThePlayback) {
  const fs::path work = dir() / "work";
  fs::create_directories(work);
  ASSERT_TRUE(StartServer());
  const QString old_cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.string())));
  auto* w = Open();
  gui::GuiCmdManager::processAppArguments(gui::GuiCmdManager::instance(),
                                          {QStringLiteral("qn_commands_prompt"), QStringLiteral("-device_chain"),
                                           QStringLiteral("-record_tcl"), QStringLiteral("r.tcl")});
  ASSERT_TRUE(SpinUntil([] { return gui::GuiCmdManager::isRecording(); }, 5000));
  ASSERT_TRUE(XClick(ActionButton(w, w->action("Program SVF"))));
  dl_gui::SelectSVF* select = w->selectSvfDialog();
  ASSERT_NE(select, nullptr);
  ASSERT_TRUE(SpinUntil([&] { return select->isVisible() && select->isActiveWindow(); }, 5000));
  Shot(select, "chain_svf_option_before_escape");
  ASSERT_TRUE(XTool({"key", "Escape"}));
  ASSERT_TRUE(SpinUntil([&] { return !w->selectSvfDialog() || !w->selectSvfDialog()->isVisible(); }, 5000));
  Shot(w, "chain_svf_option_escaped");
  EXPECT_TRUE(qn_test::x::SendDeleteWindow(std::to_string(w->winId())));
  SpinUntil([&] { return !window_ || !window_->isVisible(); }, 10000);
  gui::GuiCmdManager::instance()->slotStopRecording();
  QDir::setCurrent(old_cwd);
  const std::string script = qn_test::ReadFile(work / "r.tcl");
  EXPECT_EQ(script,
            "trigger_action -id \"Program SVF\" -check false\n"
            "close_window -id \"SelectSVF\"\n"
            "close_window -id \"Nexorel\"\n");
  const std::string rec_scans = qn_test::ReadFile(dir() / "scan.log");
  server_.Kill(9);
  server_.Wait(5000);

  struct Case {
    const char* name;
    std::string script;
    int status;
  };
  const Case cases[] = {
      {"recorded", script, 0},
      // The dialog left open at the end (the main window too).
      {"left open", "trigger_action -id \"Program SVF\" -check false\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path play = dir() / (std::string("play ") + c.name);
    fs::create_directories(play);
    qn_test::WriteFile(play / "r.tcl", c.script);
    qn_platform::ChildProcess server;
    const int port = qn_test::StartProbehost(server, {qn_test::StageBin("probehost").string(), "-r", "-f", "0",
                                                      "--chain", (dir() / "chain.json").string(), "--scan-log",
                                                      (play / "scan.log").string(), "--max-seconds", "100"});
    ASSERT_NE(port, 0);
    dl_test::WriteServerRow(port, dl_test::HomeSettingsFile(play / "home"));
    QElapsedTimer took;
    took.start();
    const auto r = dl_test::RunInFreshHome(play, {"-log", "g.log", "-device_chain", "-run_tcl", "r.tcl"}, 60000);
    const qint64 ms = took.elapsed();
    server.Kill(9);
    server.Wait(5000);
    EXPECT_EQ(r.exit_code, c.status) << r.err << qn_test::ReadFile(play / "g.log");
    if (c.status == 0) {
      EXPECT_TRUE(rec_scans == qn_test::ReadFile(play / "scan.log")) << "the scan logs differ";
    } else {
      EXPECT_LT(ms, 15000);
      EXPECT_NE(r.err.find("(Line: 1)ERROR: trigger_action -id \"Program SVF\" -check false run failed!"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST(ChainProgram, ReplayedRoadGivesTheSameFilesAndScans) {
  if (!qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "needs an X display (xvfb-run)";
  qn_test::TempDir first, second;
  const Replayed a = Replay(first.path());
  ASSERT_EQ(a.exit_code, 0) << a.log;
  EXPECT_NE(a.log.find("PRG-2505 : ProgramSvf:  program m.svf successfully"), std::string::npos) << a.log;
  const Replayed b = Replay(second.path());
  ASSERT_EQ(b.exit_code, 0) << b.log;
  for (const char* f : {"a.svf", "b.svf", "c.svf", "m.svf"}) {
    EXPECT_FALSE(qn_test::ReadFile(first / f).empty()) << f;
    EXPECT_TRUE(qn_test::ReadFile(first / f) == qn_test::ReadFile(second / f)) << f;
  }
  EXPECT_FALSE(a.scan.empty());
  EXPECT_TRUE(a.scan == b.scan);
  // The console's lines write the same files.
  const std::string bypass = " -opt no_comment -bypass 11111111_11111111_11111111 -freq 1MHz\n";
  dl_test::RunConsole(first.path(), "svfgen -scan_mode prog_sram -level 1 -bit tr6_4.bit -svf ca.svf" + bypass +
                                        "svfgen -scan_mode prog_sram -level 2 -bit varkel_15.bit -svf cb.svf" + bypass +
                                        "svfgen -scan_mode prog_sram -level 3 -bit tr7_4.bit -svf cc.svf" + bypass +
                                        "svfgen -svf cm.svf -merge {ca.svf cb.svf cc.svf}\n");
  for (const char* f : {"a", "b", "c", "m"})
    EXPECT_TRUE(qn_test::ReadFile(first / (std::string(f) + ".svf")) ==
                qn_test::ReadFile(first / ("c" + std::string(f) + ".svf")))
        << f;
}

}  // namespace

