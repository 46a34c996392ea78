// The margin-analysis window's cable list, bit-file checks and download
// through the shared worker, on fake USB cables whose chains are the
// simulator's device models.  Each value of the download line is one Tcl
// word: the line the worker holds is read back word for word by tclsh.
#include <tcl.h>

#define QN_DEMO_CHAIN ""

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <sstream>
#include <memory>

#include "arch/open_constants.h"
#include "commands/regbus/reg_access.h"
#include "config/packet/tests/bit_writer.h"
#include "config/svf/usb_cable.h"
#include "config/svf/host_settings.h"
#include "eye_window_fixture.h"
#include "fake_cable_target.h"
#include "gui/download_thread.h"
#include "gui/console.h"
#include "log/log.h"
#include "download/qsx/jtag_read_thread.h"
#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/eyecore/real_array.h"
#include "eye_scan_model.h"
#include "gui/gui_debug_modes.h"
#include "gui/ini_settings.h"
#include "jtag_chain.h"
#include "svf_play.h"
#include "platform/usb_fake.h"

namespace {

namespace fs = std::filesystem;
using dl_test::BoxWatcher;
using dl_test::SpinUntil;

// The words of a command line as Tcl parses it, one per line.
std::vector<std::string> TclWords(const fs::path& dir, const std::string& line) {
  qn_test::WriteFile(dir / "line.tcl", line + "\n");
  qn_test::WriteFile(dir / "words.tcl",
                     "proc download args { foreach a $args { puts <$a> } }\nsource [lindex $argv 0]\n");
  qn_test::RunOptions o;
  o.timeout_ms = 20000;
  const auto r = qn_test::RunProgram("/usr/bin/tclsh8.6", {(dir / "words.tcl").string(), (dir / "line.tcl").string()}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> words = {"download"};
  for (const std::string& l : qn_test::SplitLines(r.out)) words.push_back(l.substr(1, l.size() - 2));
  return words;
}

std::vector<std::string> Expected(const std::string& bit, const std::string& cable) {
  return {"download", "-bit",       bit, "-mode",   "jtag_burst", "-spd",    "7",       "-cable",
          cable,      "-total_dev", "1", "-cur_dev", "1",          "-bypass", "11111111"};
}

// A KV7000 design whose AXIS packets use the banks of `codes` (bank codes
// of the KV7000 table: 0x180 is Bank81, 0x102 Bank82).
std::string Kv7000Design(const std::vector<uint32_t>& codes) {
  std::vector<std::vector<uint32_t>> frames;
  for (uint32_t k = 0; k < 3; ++k) frames.push_back(bitw::PatternFrame(k + 1, 91));
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw3_106);
  for (uint32_t c : codes) s.Axis((2u << 12) | c, {0x10, 0x1});
  s.Asr(0).Frames(frames, 1).Cmd(5).Noop(4);
  return bitw::EncodeBit({"# Architecture: nw3_106", "# Package: NW3A106FG676"}, s.words());
}

// An NW2 design (81-word frames): NW2A100 by default, else NW2P100 with
// the AXIS packets of `codes`.
std::string Nw2Design(bool p100 = false, const std::vector<uint32_t>& codes = {}) {
  std::vector<std::vector<uint32_t>> frames;
  for (uint32_t k = 0; k < 3; ++k) frames.push_back(bitw::PatternFrame(k + 1));
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(p100 ? arch_const::kIdcodeNw2_100p : arch_const::kIdcodeNw2_100);
  for (uint32_t c : codes) s.Axis((2u << 12) | c, {0x10, 0x1});
  s.Asr(0).Frames(frames, 1).Cmd(5).Noop(4);
  return p100 ? bitw::EncodeBit({"# Architecture: nw2_100p", "# Package: NW2P100FBG484"}, s.words())
              : bitw::EncodeBit({"# Architecture: nw2_100", "# Package: NW2A100BG256"}, s.words());
}

class EyeDownload : public eye_test::EyeWindow {
 protected:
  void SetUp() override {
    EyeWindow::SetUp();
    ResetQsxState();
    ClearServerHost();
  }
  void TearDown() override {
    SpinUntil([] { return !gui::DownloadThread::instance()->busy(); }, 60000);
    gui::DownloadThread::instance()->wait(60000);
    EyeWindow::TearDown();
    ReleaseCables();
  }
  // The fake cables go and the register access starts afresh.
  void ReleaseCables() {
    UsbCloseCable();
    qn_platform::SetUsbBackend(nullptr);
    UsbResetMode();
    ResetQsxState();
  }
  // Two download cables, each with a chain of its own.
  void TwoCables(const std::string& first, const std::string& second) {
    Cables("{\"device\": \"" + first + "\"}", "{\"device\": \"" + second + "\"}");
  }
  // Two cables whose chains hold one device node each (chain-file JSON).
  void Cables(const std::string& first, const std::string& second) {
    std::string error;
    ASSERT_TRUE(chain_[0].LoadJsonText("{\"devices\": [" + first + "]}", error)) << error;
    ASSERT_TRUE(chain_[1].LoadJsonText("{\"devices\": [" + second + "]}", error)) << error;
    std::vector<qn_platform::FakeCableConfig> cables(2);
    for (int i = 0; i < 2; ++i) {
      cables[i].vendor_id = arch_const::kUsbVendorOldCable;
      cables[i].product_id = 0x1002;
      cables[i].keep_writes = false;
      cables[i].log = log_[i] = std::make_shared<qn_platform::FakeCableLog>();
      cables[i].target = std::make_shared<qn_platform::FakeJtagTarget>(probehost::FakeCableTarget(chain_[i]));
    }
    qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(cables));
    UsbResetMode();
  }
  void SetBitFile(const std::string& text) { Child<QLineEdit>("Bit_File")->setText(QString::fromStdString(text)); }
  void ClickDownload() { QTest::mouseClick(Child<QPushButton>("Download"), Qt::LeftButton); }
  QProgressBar* Bar() { return Child<QProgressBar>("Download_Progress"); }
  // A control of the window by its id (a button, a list or a radio).
  // The visible one: the base window's server dialog has a "Refresh" too.
  QWidget* Control(const char* id) const {
    for (QWidget* w : window_->findChildren<QWidget*>(QString::fromLatin1(id)))
      if (w->isVisible()) return w;
    return nullptr;
  }
  // Waits for the window's own download to end (the Download button back).
  bool WaitDownload(int ms = 60000) {
    return SpinUntil([&] { return Child<QPushButton>("Download")->isEnabled() && !gui::DownloadThread::instance()->busy(); }, ms);
  }

  probehost::JtagChain chain_[2];
  std::shared_ptr<qn_platform::FakeCableLog> log_[2];
};

// The line's words for file names that Tcl would otherwise read as script.
TEST_F(EyeDownload, DownloadLineHoldsEachValueAsOneWord) {
  const std::string names[] = {"t.bit", "a[exit 3]$x.bit", "a\"; exit 3; \"x.bit", "my dir/x y.bit", "{x.bit",
                               "x\\\\y.bit", "a;b.bin"};
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const QString line = dl_gui::QsxEyeDiagram::downloadCommand("  " + QString::fromStdString(n) + " ", 1, 1,
                                                                "1", "11111111");
    EXPECT_EQ(TclWords(home_.dir.path(), line.toStdString()), Expected(n, "1")) << line.toStdString();
  }
  // A plain name keeps the shown text of the template.
  EXPECT_EQ(dl_gui::QsxEyeDiagram::downloadCommand(" t.bit ", 1, 1, "1", "11111111"),
            "download -bit \"t.bit\" -mode jtag_burst -spd 7 -cable 1 -total_dev 1 -cur_dev 1 -bypass 11111111");
}

// Two cables, the second chosen: its slot goes after -cable, the trimmed
// file after -bit; the design's banks are the only Quad items left and
// Plot is enabled once the download succeeded.
TEST_F(EyeDownload, SecondCableDownloadsTheTrimmedFileAndMarksTheUsedBanks) {
  TwoCables("nw3_106", "nw3_106");
  qn_test::WriteFile(home_.dir.path() / "t.bit", Kv7000Design({0x180, 0x102}));
  Open();
  ASSERT_EQ(Items("Device"), (QStringList{"0:NW3A106", "1:NW3A106"}));
  auto* device = Child<QComboBox>("Device");
  EXPECT_EQ(device->itemData(0).toInt(), 0);
  EXPECT_EQ(device->itemData(1).toInt(), 1);
  device->setCurrentIndex(1);
  EXPECT_EQ(window_->currentDeviceGroup(), 0);
  EXPECT_TRUE(Child<QPushButton>("Plot")->isEnabled());
  SetBitFile(" t.bit ");
  gui::DownloadThread* worker = gui::DownloadThread::instance();
  worker->setDelay(1500);  // the job waits: its line can be read meanwhile
  BoxWatcher boxes;
  const size_t reads0 = log_[0]->reads;
  ClickDownload();
  for (const char* id : {"Device", "Refresh", "Chain_Settings", "Raw_Data", "Plot", "Download"})
    EXPECT_FALSE(Control(id)->isEnabled()) << id;
  EXPECT_EQ(Bar()->value(), 0);
  qn_test::SaveScreen(window_, "eye_download_running");
  const QString line = worker->downloadCommand();
  EXPECT_EQ(line, window_->lastDownloadCommand());
  EXPECT_EQ(TclWords(home_.dir.path(), line.toStdString()), Expected("t.bit", "1")) << line.toStdString();
  ASSERT_TRUE(WaitDownload());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(Bar()->value(), 100);
  EXPECT_TRUE(Child<QPushButton>("Plot")->isEnabled());
  EXPECT_GT(log_[1]->reads, 0);
  EXPECT_EQ(log_[0]->reads, reads0);
  auto* quad = Child<QComboBox>("Quad");
  auto* model = qobject_cast<QStandardItemModel*>(quad->model());
  ASSERT_NE(model, nullptr);
  QStringList choosable;
  for (int i = 0; i < model->rowCount(); ++i)
    if (model->item(i)->flags() & Qt::ItemIsEnabled) choosable << model->item(i)->text();
  EXPECT_EQ(choosable, (QStringList{"Bank81", "Bank82"}));
  EXPECT_EQ(quad->currentText(), "Bank81");
  qn_test::SaveScreen(window_, "eye_download_done");
}

// A file name that Tcl would read as script reaches download as one word
// (the file is found and loaded, nothing exits); a download that fails
// says so and leaves the bar at 0.
TEST_F(EyeDownload, HostileFileNameIsOneWordAndAFailedDownloadSaysSo) {
  TwoCables("nw3_106", "nw3_106");
  const std::string hostile = "a[exit 3]$x.bit";
  qn_test::WriteFile(home_.dir.path() / hostile, Kv7000Design({0x181}));
  Open();
  SetBitFile(hostile);
  BoxWatcher boxes;
  ClickDownload();
  ASSERT_TRUE(WaitDownload());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(Bar()->value(), 100);
  EXPECT_EQ(TclWords(home_.dir.path(), window_->lastDownloadCommand().toStdString()), Expected(hostile, "0"));

  // The file goes away while the job waits: the download fails.
  const std::string gone = "a\"; exit 3; \"x.bit";
  qn_test::WriteFile(home_.dir.path() / gone, Kv7000Design({0x181}));
  SetBitFile(gone);
  gui::DownloadThread::instance()->setDelay(1000);
  ClickDownload();
  fs::remove(home_.dir.path() / gone);
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 60000));
  EXPECT_EQ(boxes.boxes[0].text, "Bit download failed!");
  EXPECT_EQ(boxes.boxes[0].id, "Bit download failed!");
  EXPECT_EQ(boxes.boxes[0].title, "Critical");
  ASSERT_TRUE(WaitDownload());
  EXPECT_EQ(Bar()->value(), 0);
  EXPECT_TRUE(Child<QPushButton>("Download")->isEnabled());
  qn_test::SaveScreen(window_, "eye_download_failed");
}

// A device that takes a download here but has no eye scan (device group
// 4): the download succeeds, Plot stays off.
TEST_F(EyeDownload, GroupFourDeviceDownloadsButPlotStaysOff) {
  TwoCables("nw2_100", "nw2_100");
  qn_test::WriteFile(home_.dir.path() / "n.bit", Nw2Design());
  Open();
  ASSERT_EQ(Items("Device"), (QStringList{"0:NW2A100", "1:NW2A100"}));
  EXPECT_EQ(window_->currentDeviceGroup(), 4);
  EXPECT_FALSE(Child<QPushButton>("Plot")->isEnabled());
  SetBitFile("n.bit");
  BoxWatcher boxes;
  ClickDownload();
  ASSERT_TRUE(WaitDownload());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(Bar()->value(), 100);
  EXPECT_FALSE(Child<QPushButton>("Plot")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("Download")->isEnabled());
  qn_test::SaveScreen(window_, "eye_download_group4");
}

// The checks before a download, each with its message and no job.
TEST_F(EyeDownload, BitFileChecksRefuseBeforeAnyJob) {
  TwoCables("nw3_106", "tr6_4");
  qn_test::WriteFile(home_.dir.path() / "kv.bit", Kv7000Design({0x181}));
  qn_test::WriteFile(home_.dir.path() / "kv.bin", Kv7000Design({0x181}));
  qn_test::WriteFile(home_.dir.path() / "x.BIT", Kv7000Design({0x181}));
  qn_test::WriteFile(home_.dir.path() / "tr.bit", bitw::EncodeBit({"# Architecture: tr6_4"}, {0xFFFFFFFFu, 0xCC55AA33u}));
  Open();
  struct Case {
    int cable;
    const char* file;
    const char* box;
  } cases[] = {
      {0, "", "The bit file cannot be empty!"},
      {0, "  ", "The bit file cannot be empty!"},
      {0, "x.BIT", "Current file type is not supported!"},
      {0, "kv.bit.txt", "Current file type is not supported!"},
      {0, "missing.bit", "File \"missing.bit\" does not exist!"},
      {0, "tr.bit", "The Device and file are not matched!"},
      {1, "kv.bit", "The current device does not support Eye Diagram,\nyou cannot download file to this device here!"},
  };
  const quint64 serial = gui::DownloadThread::instance()->lastJobSerial();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Child<QComboBox>("Device")->setCurrentIndex(c.cable);
    SetBitFile(c.file);
    BoxWatcher boxes;
    ClickDownload();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 3000));
    EXPECT_EQ(boxes.boxes[0].text, c.box);
    EXPECT_EQ(boxes.boxes[0].id, c.box);
    EXPECT_EQ(boxes.boxes[0].title, "Critical");
    EXPECT_TRUE(Child<QPushButton>("Download")->isEnabled());
  }
  EXPECT_EQ(gui::DownloadThread::instance()->lastJobSerial(), serial);
  qn_test::SaveScreen(window_, "eye_download_refused");
  // A .bin of the device passes the suffix test (and the others).
  Child<QComboBox>("Device")->setCurrentIndex(0);
  EXPECT_EQ(window_->currentDeviceGroup(), 0);
  SetBitFile("kv.bin");
  EXPECT_TRUE(window_->checkBitFile());
}

// ---- the Jtag Read plot flow on a KV7000 whose PHY registers are a plain
// store (no eye-scan behaviour): the rate check reads 0, so the minimum
// depth is 1600, and a capture never completes.

class EyeRead : public EyeDownload {
 protected:
  // One KV7000 on the second cable, downloaded through the window.
  void Downloaded() {
    TwoCables("nw3_106", "nw3_106");
    qn_test::WriteFile(home_.dir.path() / "t.bit", Kv7000Design({0x180, 0x102}));
    Open();
    Child<QComboBox>("Device")->setCurrentIndex(1);
    SetBitFile("t.bit");
    BoxWatcher boxes;
    ClickDownload();
    ASSERT_TRUE(WaitDownload());
    ASSERT_EQ(Bar()->value(), 100) << boxes.lastText().toStdString();
  }
  void ClickPlot() { QTest::mouseClick(Child<QPushButton>("Plot"), Qt::LeftButton); }
  bool WaitSamplingEnd(int ms = 120000) {
    return SpinUntil([&] { return !window_->isSampling() && window_->readThread() == nullptr; }, ms);
  }
  void ExpectControls(bool idle) {
    for (const char* id : {"Device", "Refresh", "Chain_Settings", "Raw_Data", "Plot", "Download", "Speed"})
      EXPECT_EQ(Control(id)->isEnabled(), idle) << id;
    EXPECT_EQ(Child<QPushButton>("Stop")->isEnabled(), !idle);
  }
};

TEST_F(EyeRead, PlotBeforeADownloadWarnsAndTouchesNoCable) {
  TwoCables("nw3_106", "nw3_106");
  Open();
  Child<QComboBox>("Device")->setCurrentIndex(1);
  const int reads = log_[1]->reads;
  BoxWatcher boxes;
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 3000));
  EXPECT_EQ(boxes.boxes[0].text, "Please download a bit file first!");
  EXPECT_EQ(boxes.boxes[0].title, "Warning");
  EXPECT_EQ(log_[1]->reads, reads);
  EXPECT_FALSE(window_->isSampling());
  ExpectControls(true);
  qn_test::SaveScreen(window_, "eye_read_no_download");
}

// A device that holds no design (its DONE bit clear) though the bar says
// so: the check before the read says the device is lost; no read starts.
TEST_F(EyeRead, DeviceWithoutADesignIsSaidToBeLost) {
  TwoCables("nw3_106", "nw3_106");
  Open();
  Child<QComboBox>("Device")->setCurrentIndex(1);
  Bar()->setValue(100);
  BoxWatcher boxes;
  bool read_started = false;
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] {
    read_started = read_started || window_->readThread() != nullptr;
    return !boxes.boxes.empty();
  }, 30000));
  EXPECT_EQ(boxes.boxes[0].text, "Device function has been lost, please check!");
  EXPECT_EQ(boxes.boxes[0].title, "Critical");
  EXPECT_FALSE(read_started);
  ASSERT_TRUE(WaitSamplingEnd());
  ExpectControls(true);
  qn_test::SaveScreen(window_, "eye_read_device_lost");
}

// Depth 200 where the rate check asks for 1600: the read's error becomes
// the window's message, the controls come back.
TEST_F(EyeRead, DepthBelowTheMinimumIsSaid) {
  Downloaded();
  ASSERT_EQ(Child<QSpinBox>("Depth")->value(), 200);
  BoxWatcher boxes(QMessageBox::Yes);
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 60000));
  EXPECT_EQ(boxes.boxes[0].text, "The current configuration requires Depth at least 1600.\nPlease increase Depth.");
  EXPECT_EQ(boxes.boxes[0].id, boxes.boxes[0].text);
  EXPECT_EQ(boxes.boxes[0].title, "CRITICAL");
  ASSERT_TRUE(WaitSamplingEnd());
  ExpectControls(true);
  EXPECT_TRUE(window_->sampleTable().empty());
  EXPECT_FALSE(window_->currentColorMap()->visible());
  qn_test::SaveScreen(window_, "eye_read_depth_minimum");
}

// The window's log pane: what it shows of the program's messages.
QString EyePane(QWidget* window) {
  auto* pane = window->findChild<dl_gui::Console*>();
  return pane ? pane->toPlainText() : QString();
}
const char kStopped[] = "The margin read was stopped; nothing of it is shown.";

// Stop before the read began (the device check still on its cable job): no
// read starts, no box, the log pane says it was stopped, the controls come
// back.
TEST_F(EyeRead, StopBeforeTheReadBeginsEndsSilently) {
  SetLogHook(gui::forwardLogLineToBridge);
  Downloaded();
  Child<QSpinBox>("Depth")->setValue(1600);
  BoxWatcher boxes(QMessageBox::Yes);
  bool read_started = false;
  ClickPlot();
  QTest::mouseClick(Child<QPushButton>("Stop"), Qt::LeftButton);  // before the job's result is handed
  ASSERT_TRUE(SpinUntil([&] {
    read_started = read_started || window_->readThread() != nullptr;
    return !window_->isSampling();
  }, 30000));
  EXPECT_FALSE(read_started);
  dl_test::Spin(200);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 0);
  ExpectControls(true);
  EXPECT_TRUE(SpinUntil([&] { return EyePane(window_).contains(kStopped); }, 3000)) << EyePane(window_).toStdString();
  qn_test::SaveScreen(window_, "eye_read_stopped_early");
  SetLogHook(nullptr);
}

// A capture that never completes: while it runs the window refuses to
// close; Stop (a real click) ends it with no box and no further access, the
// log pane saying it was stopped; left to run, it ends with "Read register
// data failed.".
TEST_F(EyeRead, SamplingRefusesCloseAndStopEndsItSilently) {
  SetLogHook(gui::forwardLogLineToBridge);
  Downloaded();
  Child<QSpinBox>("Depth")->setValue(1600);
  BoxWatcher boxes(QMessageBox::Yes);
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return window_->readThread() != nullptr; }, 30000));
  EXPECT_TRUE(window_->isSampling());
  ExpectControls(false);
  qn_test::SaveScreen(window_, "eye_read_sampling");
  window_->close();
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 3000));
  EXPECT_EQ(boxes.boxes[0].text, "Sampling data is in progess, please click the stop button first!");
  EXPECT_EQ(boxes.boxes[0].title, "Warning");
  ASSERT_FALSE(window_.isNull());
  EXPECT_TRUE(window_->isVisible());
  QPointer<dl_gui::JtagReadThread> thread = window_->readThread();
  std::atomic<uint64_t> final_count{0};
  dl_gui::JtagReadThread* raw = thread.data();
  QObject::connect(raw, &QThread::finished, raw, [&final_count, raw] { final_count = raw->accessCount(); },
                   Qt::DirectConnection);
  ASSERT_TRUE(SpinUntil([&] { return thread && thread->accessCount() > 20; }, 30000));
  // The count when the window has handled the click (its slot runs first).
  uint64_t at_stop = 0;
  QObject::connect(Child<QPushButton>("Stop"), &QPushButton::clicked, window_,
                   [&] { at_stop = thread ? thread->accessCount() : 0; });
  if (getenv("DISPLAY"))
    ASSERT_TRUE(qn_test::XClick(Child<QPushButton>("Stop"), 0));
  else
    QTest::mouseClick(Child<QPushButton>("Stop"), Qt::LeftButton);
  ASSERT_TRUE(SpinUntil([&] { return at_stop > 0; }, 3000));
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 0);
  ASSERT_TRUE(WaitSamplingEnd());
  // At most the access under way when Stop came.
  EXPECT_GT(final_count.load(), 20u);
  EXPECT_LE(final_count.load(), at_stop + 1);
  EXPECT_EQ(boxes.boxes.size(), 1u) << boxes.lastText().toStdString();
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 0);
  ExpectControls(true);
  EXPECT_FALSE(window_->currentColorMap()->visible());
  EXPECT_TRUE(SpinUntil([&] { return EyePane(window_).contains(kStopped); }, 3000)) << EyePane(window_).toStdString();
  qn_test::SaveScreen(window_, "eye_read_stopped");
  SetLogHook(nullptr);

  // The same read left to run: the capture wait gives up.
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return boxes.boxes.size() > 1; }, 180000));
  EXPECT_EQ(boxes.boxes[1].text, "Read register data failed.");
  EXPECT_EQ(boxes.boxes[1].title, "CRITICAL");
  ASSERT_TRUE(WaitSamplingEnd());
  ExpectControls(true);
}

// ---- end to end: the simulated lane of a known eye (the chain file's
// "eye"), read through the window with the debug mode "QSX_TEST" on.

class EyeScan : public EyeRead {
 protected:
  void SetUp() override {
    EyeRead::SetUp();
    const fs::path ini = home_.dir.path() / "guidebug.ini";
    qn_test::WriteFile(ini, "[Debugmodes]\nQSX_TEST=1\n");
    gui::GuiDebugModes::reload(QString::fromStdString(ini.string()));
    ASSERT_TRUE(gui::GuiDebugModes::isEnabled("QSX_TEST"));
  }
  void TearDown() override {
    EyeRead::TearDown();
    gui::GuiDebugModes::reload(QString::fromStdString((home_.dir.path() / "none.ini").string()));
  }
  static std::string Node(const std::string& device, const probehost::EyeParams& p) {
    return "{\"device\": \"" + device + "\", \"eye\": " + probehost::EyeParamsJson(p) + "}";
  }
  // The design downloaded through the window on the second cable.
  void DownloadOnSecond(const std::string& bit_text) {
    qn_test::WriteFile(home_.dir.path() / "t.bit", bit_text);
    Open();
    Child<QComboBox>("Device")->setCurrentIndex(1);
    SetBitFile("t.bit");
    BoxWatcher boxes;
    ClickDownload();
    ASSERT_TRUE(WaitDownload());
    ASSERT_EQ(Bar()->value(), 100) << boxes.lastText().toStdString();
  }
  // The cells of the current colour map, map[row][column].
  std::vector<std::vector<double>> MapCells() const {
    QCPColorMapData* d = window_->currentColorMap()->data();
    std::vector<std::vector<double>> m(d->valueSize(), std::vector<double>(d->keySize()));
    for (int i = 0; i < d->valueSize(); ++i)
      for (int j = 0; j < d->keySize(); ++j) m[i][j] = d->cell(j, i);
    return m;
  }
  fs::path Ip(const char* name) const { return root_ / "ip" / "qsx" / name; }
};

// KV7000, active_branch_nt 3, a design of banks 81 and 82: only those quads
// are choosable; an ADC read of depth 400 gives the model's stream, saved
// as the raw file, mapped as the core maps it, and the raw file maps alike.
TEST_F(EyeScan, Kv7000AdcReadIsTheModelsStreamAndItsRawFileMapsAlike) {
  probehost::EyeParams p;
  p.active_branch_nt = 3;
  Cables("{\"device\": \"nw3_106\"}", Node("nw3_106", p));
  DownloadOnSecond(Kv7000Design({0x180, 0x102}));
  auto* quad = Child<QComboBox>("Quad");
  auto* model = qobject_cast<QStandardItemModel*>(quad->model());
  QStringList choosable;
  for (int i = 0; i < model->rowCount(); ++i)
    if (model->item(i)->flags() & Qt::ItemIsEnabled) choosable << model->item(i)->text();
  EXPECT_EQ(choosable, (QStringList{"Bank81", "Bank82"}));
  Child<QComboBox>("Data_Source")->setCurrentText("ADC");
  Child<QSpinBox>("Depth")->setValue(400);
  BoxWatcher boxes(QMessageBox::Yes);
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return window_->isSampling(); }, 5000) || window_->currentColorMap()->visible());
  ASSERT_TRUE(WaitSamplingEnd(180000));
  ASSERT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 100);
  EXPECT_EQ(window_->group0AnalysisNumber(), 32);
  const std::vector<std::vector<double>> expected = probehost::ExpectedCaptureRows(p, 400, 0);
  EXPECT_TRUE(window_->sampleTable() == expected);

  const std::vector<std::string> raw = qn_test::SplitLines(qn_test::ReadFile(Ip("nw3_raw_data.txt")));
  ASSERT_EQ(raw.size(), 402u);
  EXPECT_EQ(raw[0], "#device=NW3A106");
  EXPECT_EQ(raw[1], "#active_branch_nt=3  oversample_mode_a=0");
  int row_mismatches = 0;
  for (size_t r = 0; r < 400; ++r) {
    std::string want;
    for (double v : expected[r]) want += std::to_string(static_cast<int>(v)) + " ";
    row_mismatches += raw[r + 2] != want;
  }
  EXPECT_EQ(row_mismatches, 0);
  const std::string log = qn_test::ReadFile(Ip("eye_log.txt"));
  EXPECT_EQ(log.rfind("ReadBit , addr=0x2000978, value=0x00000003, width=3, lbit=1\n", 0), 0u) << log.substr(0, 200);

  // The map is the core's map of the model's rows.
  qsx::EyeAnalysisCore core(expected, 32, (root_ / "ip" / "qsx" / "step14b_filter.txt").string());
  qsx::RealArray *map = nullptr, *levels = nullptr;
  ASSERT_TRUE(core.ComputeAdcEyeMap(map, levels));
  const int nr = qsx::Rows(map), nc = qsx::Cols(map);
  double max = 0;
  for (int k = 0; k < nr * nc; ++k) max = std::max(max, std::trunc(map->data[k]));
  const std::vector<std::vector<double>> read_cells = MapCells();
  ASSERT_EQ(static_cast<int>(read_cells.size()), nr);
  int mismatches = 0;
  for (int i = 0; i < nr; ++i)
    for (int j = 0; j < nc; ++j) mismatches += read_cells[i][j] != map->data[i + j * nr] / max * 255;
  EXPECT_EQ(mismatches, 0);
  qsx::FreeArray(map);
  qsx::FreeArray(levels);
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  qn_test::SaveScreen(window_, "eye_scan_kv7000_map");
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(1);
  qn_test::SaveScreen(window_, "eye_scan_kv7000_bathtub");
  QCustomPlot* tub = window_->currentBathtubPlot();
  ASSERT_EQ(tub->graphCount(), 4);
  EXPECT_EQ(tub->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_DOUBLE_EQ(tub->yAxis->range().lower, 1e-12);
  EXPECT_DOUBLE_EQ(tub->yAxis->range().upper, 10);
  EXPECT_EQ(tub->graph(0)->pen().color(), QColor(Qt::blue));

  // The saved file in Raw Data mode: the same map.
  ChooseRawFile(Ip("nw3_raw_data.txt").string());
  EXPECT_EQ(window_->currentDeviceGroup(), 0);
  Plot();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_TRUE(window_->sampleTable() == expected);
  EXPECT_TRUE(MapCells() == read_cells);
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  qn_test::SaveScreen(window_, "eye_scan_kv7000_raw_map");
}

// The rate check of the model's parameters: a minimum depth is named, a
// rate the read cannot unpack (64 lanes for rows of 32) or a configuration
// the lane refuses is the design's fault.
TEST_F(EyeScan, Kv7000DepthBelowTheModelsMinimumIsSaid) {
  struct Case {
    uint32_t branch, oversample;
    const char* text;
  } cases[] = {
      {0, 0, "The current configuration requires Depth at least 1600.\nPlease increase Depth."},
      {4, 0, "This bitfile configured incorrectly, the eye plot failed."},
      {5, 0, "This bitfile configured incorrectly, the eye plot failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    probehost::EyeParams p;
    p.active_branch_nt = c.branch;
    p.oversample_mode_a = c.oversample;
    Cables("{\"device\": \"nw3_106\"}", Node("nw3_106", p));
    DownloadOnSecond(Kv7000Design({0x181}));
    ASSERT_EQ(Child<QSpinBox>("Depth")->value(), 200);
    BoxWatcher boxes(QMessageBox::Yes);
    ClickPlot();
    ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 60000));
    EXPECT_EQ(boxes.boxes[0].text, c.text);
    EXPECT_EQ(boxes.boxes[0].title, "CRITICAL");
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    ASSERT_TRUE(WaitSamplingEnd());
    ExpectControls(true);
    qn_test::SaveScreen(window_, "eye_scan_kv7000_rate_" + std::to_string(c.branch));
    // The next case on fresh cables and a fresh window.
    CloseWindow();
    ReleaseCables();
  }
}

// NW2P100, DFE at "1e-5": the phase walk, the 98,304 words, the raw file,
// the model's counts cell for cell, the eye's width and height, and the
// picture (white eye, yellow largest cell, scale at the right).  The BER
// list changed during the scan does not change the depth of the result.
TEST_F(EyeScan, Nw2p100DfeScanMapsTheModelsCounts) {
  probehost::EyeParams p;
  Cables("{\"device\": \"nw2_100p\"}", Node("nw2_100p", p));
  DownloadOnSecond(Nw2Design(true, {0x400, 0x482}));
  EXPECT_EQ(window_->currentDeviceGroup(), 1);
  Child<QComboBox>("BER")->setCurrentText("1e-5");
  BoxWatcher boxes(QMessageBox::Yes);
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return window_->readThread() != nullptr; }, 30000));
  ASSERT_TRUE(SpinUntil([&] { return Child<QProgressBar>("Eye_Plot_Progress")->value() >= 2; }, 60000));
  Child<QComboBox>("BER")->setCurrentText("1e-8");  // during the scan
  ASSERT_TRUE(WaitSamplingEnd(280000));
  ASSERT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(window_->readDepth(), 17);
  ASSERT_EQ(window_->sampleTable().size(), static_cast<size_t>(probehost::kEyeCounterWords));
  const std::vector<uint32_t> words = probehost::ExpectedCounterWords(p);
  int word_mismatches = 0;
  for (size_t i = 0; i < words.size(); ++i) word_mismatches += window_->sampleTable()[i][0] != words[i];
  EXPECT_EQ(word_mismatches, 0);

  const std::vector<std::string> raw = qn_test::SplitLines(qn_test::ReadFile(Ip("nw2p_raw_data.txt")));
  ASSERT_EQ(raw.size(), 2u + probehost::kEyeCounterWords);
  EXPECT_EQ(raw[1], "#len=17 lane=0");
  // The phase walk to the left edge: 0x00, 0x7F ... 0x50 in 49 writes.
  std::vector<uint32_t> phase;
  for (const std::string& l : qn_test::SplitLines(qn_test::ReadFile(Ip("eye_log.txt"))))
    if (l.rfind("WriteBit, addr=0x02e0,", 0) == 0 && phase.size() < 50)
      phase.push_back(std::stoul(l.substr(l.find("value=0x") + 8, 8), nullptr, 16) & 0x7F);
  ASSERT_GE(phase.size(), 49u);
  for (uint32_t i = 0; i < 49; ++i) EXPECT_EQ(phase[i], (0x80 - i) & 0x7F) << i;

  const std::vector<std::vector<double>> cells = MapCells();
  const std::vector<std::vector<double>> want = probehost::ExpectedCounterMap(p);
  ASSERT_EQ(cells.size(), want.size());
  int mismatches = 0;
  for (size_t i = 0; i < want.size(); ++i)
    for (size_t j = 0; j < want[i].size(); ++j) mismatches += cells[i][j] != want[i][j];
  EXPECT_EQ(mismatches, 0);
  int width = 0, height = 0;
  for (int j = 0; j < probehost::kEyeColumns; ++j) width += cells[256][j] == 0;
  for (int i = 0; i < probehost::kEyeMapRows; ++i) height += cells[i][48] == 0;
  EXPECT_NEAR(width, probehost::EyeWidthCells(p), 1);
  EXPECT_NEAR(height, probehost::EyeHeightCells(p), 1);

  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  QCustomPlot* eye = window_->currentEyePlot();
  eye->replot();
  qn_test::SaveScreen(window_, "eye_scan_nw2p100_map");
  const QImage img = eye->grab().toImage();
  QCPColorMap* map = window_->currentColorMap();
  auto pixel = [&](int j, int i) {
    double key = 0, value = 0;
    map->data()->cellToCoord(j, i, &key, &value);
    return img.pixelColor(static_cast<int>(eye->xAxis->coordToPixel(key)),
                          static_cast<int>(eye->yAxis->coordToPixel(value)));
  };
  EXPECT_EQ(pixel(48, 256), QColor(255, 255, 255));
  // A largest cell inside a patch of largest cells (a cell is less than a
  // pixel high).
  double top = 0;
  for (const auto& row : cells) top = std::max(top, *std::max_element(row.begin(), row.end()));
  int mi = -1, mj = -1;
  for (int i = 4; i + 4 < probehost::kEyeMapRows && mi < 0; ++i)
    for (int j = 1; j + 1 < probehost::kEyeColumns && mi < 0; ++j) {
      bool patch = true;
      for (int di = -4; di <= 4 && patch; ++di)
        for (int dj = -1; dj <= 1 && patch; ++dj) patch = cells[i + di][j + dj] == top;
      if (patch) mi = i, mj = j;
    }
  ASSERT_GE(mi, 0);
  EXPECT_EQ(pixel(mj, mi), QColor(255, 255, 0));
  QCPColorScale* scale = window_->currentColorScale();
  EXPECT_TRUE(scale->visible());
  EXPECT_EQ(scale->type(), QCPAxis::atRight);
  EXPECT_GT(scale->axis()->axisRect()->rect().center().x(), eye->axisRect()->rect().right());
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(1);
  QCustomPlot* tub = window_->currentBathtubPlot();
  tub->replot();
  qn_test::SaveScreen(window_, "eye_scan_nw2p100_bathtub");
  ASSERT_EQ(tub->graphCount(), 1);
  EXPECT_EQ(tub->graph(0)->pen().color(), QColor(Qt::blue));
  EXPECT_EQ(tub->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_DOUBLE_EQ(tub->yAxis->range().lower, 1e-12);
  EXPECT_DOUBLE_EQ(tub->yAxis->range().upper, 10);
}

// NW2P55 (device group 3), its one quad, DFE at "1e-3", an eye of its own
// off the middle: the model's words and counts, the raw file's depth.
TEST_F(EyeScan, Nw2p55DfeScanMapsTheModelsCounts) {
  probehost::EyeParams p;
  p.half_width = 12;
  p.half_height = 60;
  p.center_x = 5;
  p.seed = 9;
  Cables("{\"device\": \"nw2_50p\"}", Node("nw2_50p", p));
  std::vector<std::vector<uint32_t>> frames;
  for (uint32_t k = 0; k < 3; ++k) frames.push_back(bitw::PatternFrame(k + 1));
  bitw::WordStream w;
  w.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_50p).Axis((2u << 12) | 0x882, {0x10, 0x1});
  w.Asr(0).Frames(frames, 1).Cmd(5).Noop(4);
  DownloadOnSecond(bitw::EncodeBit({"# Architecture: nw2_50p", "# Package: NW2P50FBG484"}, w.words()));
  EXPECT_EQ(window_->currentDeviceGroup(), 3);
  EXPECT_EQ(Items("Quad"), QStringList{"Bank94"});
  EXPECT_EQ(Items("Data_Source"), QStringList{"DFE"});
  Child<QComboBox>("BER")->setCurrentText("1e-3");
  BoxWatcher boxes(QMessageBox::Yes);
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return window_->readThread() != nullptr; }, 30000));
  ASSERT_TRUE(WaitSamplingEnd(280000));
  ASSERT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
  EXPECT_EQ(window_->readDepth(), 10);
  const std::vector<uint32_t> words = probehost::ExpectedCounterWords(p);
  ASSERT_EQ(window_->sampleTable().size(), words.size());
  int word_mismatches = 0;
  for (size_t i = 0; i < words.size(); ++i) word_mismatches += window_->sampleTable()[i][0] != words[i];
  EXPECT_EQ(word_mismatches, 0);
  const std::vector<std::string> raw = qn_test::SplitLines(qn_test::ReadFile(Ip("nw2p_raw_data.txt")));
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw[0], "#device=NW2P50");
  EXPECT_EQ(raw[1], "#len=10 lane=0");
  EXPECT_TRUE(MapCells() == probehost::ExpectedCounterMap(p));
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  qn_test::SaveScreen(window_, "eye_scan_nw2p55_map");
}

// A measurement that never becomes ready: the read gives up and says so.
TEST_F(EyeScan, Nw2p100ReadyNeverIsAFailedRead) {
  probehost::EyeParams p;
  p.ready_never = true;
  Cables("{\"device\": \"nw2_100p\"}", Node("nw2_100p", p));
  DownloadOnSecond(Nw2Design(true, {0x400}));
  BoxWatcher boxes(QMessageBox::Yes);
  ClickPlot();
  ASSERT_TRUE(SpinUntil([&] { return !boxes.boxes.empty(); }, 180000));
  EXPECT_EQ(boxes.boxes[0].text, "Read register data failed.");
  EXPECT_EQ(boxes.boxes[0].title, "CRITICAL");
  ASSERT_TRUE(WaitSamplingEnd());
  ExpectControls(true);
  EXPECT_FALSE(window_->currentColorMap()->visible());
  qn_test::SaveScreen(window_, "eye_scan_ready_never");
}

// The KV7000 road through the probehost program, the hardware server the
// tool talks to over TCP: downloaded and read through the window, the
// model's stream in the sample table and probehost's scan log.
TEST_F(EyeScan, Kv7000ReadThroughTheProbehostServer) {
  probehost::EyeParams p;
  p.active_branch_nt = 3;
  p.seed = 5;
  qn_test::WriteFile(home_.dir.path() / "chain.json", "{\"devices\": [" + Node("nw3_106", p) + "]}");
  qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(std::vector<qn_platform::FakeCableConfig>{}));
  qn_test::ProbehostFront server(home_.dir.path() / "chain.json", home_.dir.path() / "scan.log");
  ASSERT_TRUE(server.listening());
  // The server row the window's server dialog connects at start.
  {
    gui::IniSettings row(QStringLiteral("Debug Server Setting"));
    row.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
    row.setValue(QStringLiteral("IP/Domain"),
                 QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(GetServerPort()));
    row.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
    row.save();
  }
  qn_test::WriteFile(home_.dir.path() / "t.bit", Kv7000Design({0x181}));
  Open();
  ASSERT_EQ(Items("Device"), QStringList{"0:NW3A106"});
  SetBitFile("t.bit");
  {
    BoxWatcher boxes;
    ClickDownload();
    ASSERT_TRUE(WaitDownload(120000));
    ASSERT_EQ(Bar()->value(), 100) << boxes.lastText().toStdString();
  }
  // Each mode and lane reaches its lane of the model (the lane offsets).
  struct Case {
    const char* mode;
    int depth;
    int lane;
  } cases[] = {{"DC_offset", 400, 0}, {"FFE", 200, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Child<QComboBox>("Data_Source")->setCurrentText(c.mode);
    Child<QComboBox>("Channel")->setCurrentIndex(c.lane);
    Child<QSpinBox>("Depth")->setValue(c.depth);
    BoxWatcher boxes(QMessageBox::Yes);
    ClickPlot();
    ASSERT_TRUE(SpinUntil([&] { return window_->readThread() != nullptr || !boxes.boxes.empty(); }, 60000));
    ASSERT_TRUE(WaitSamplingEnd(240000));
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.lastText().toStdString();
    EXPECT_TRUE(window_->sampleTable() == probehost::ExpectedCaptureRows(p, c.depth, c.lane));
    EXPECT_EQ(Child<QProgressBar>("Eye_Plot_Progress")->value(), 100);
    EXPECT_TRUE(window_->currentColorMap()->visible());
  }
  EXPECT_FALSE(qn_test::ReadFile(home_.dir.path() / "scan.log").empty());
  window_->findChild<QTabWidget*>("result_tabs")->setCurrentIndex(0);
  qn_test::SaveScreen(window_, "eye_scan_kv7000_server");
}

// The Jtag Read road played by the program from a script against the
// probehost server: each line but a getter waits for the download, the
// cable jobs and the read before it (a getter reaches a running job, so a
// comment line before it waits for the job's end), so the script finds the
// finished plot.
TEST_F(EyeScan, ProgramPlaysTheJtagReadRoadFromAScript) {
  probehost::EyeParams p;
  p.active_branch_nt = 3;
  const fs::path dir = home_.dir.path();
  qn_test::WriteFile(dir / "chain.json", "{\"devices\": [" + Node("nw3_106", p) + "]}");
  qn_test::ProbehostFront server(dir / "chain.json", dir / "scan.log");
  ASSERT_TRUE(server.listening());
  {
    gui::IniSettings row(QStringLiteral("Debug Server Setting"));
    row.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
    row.setValue(QStringLiteral("IP/Domain"),
                 QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(GetServerPort()));
    row.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
    row.save();
  }
  qn_test::WriteFile(dir / "t.bit", Kv7000Design({0x181}));
  qn_test::WriteFile(dir / "s.tcl",
                     "# the start's cable jobs\n"
                     "get_comb_value -id Device -file device.txt\n"
                     "set_lineedit_text -id Bit_File -text t.bit\n"
                     "click_button -id Download\n"
                     "# the download's end\n"
                     "get_progressbar_value -id Download_Progress -file download.txt\n"
                     "set_comb_value -id Data_Source -value ADC\n"
                     "set_spinbox_value -id Depth -value 400\n"
                     "click_button -id Plot\n"
                     "# the read's end\n"
                     "get_progressbar_value -id Eye_Plot_Progress -file eye.txt\n"
                     "get_graphicsview_items -id Jtag_Read_Eye_Plot -file items.txt\n"
                     "close_window -id qsx_margin_analysis\n");
  qn_test::RunOptions o;
  o.cwd = dir;
  o.timeout_ms = 240000;
  o.env = {{"HOME", dir.string()}, {"TMPDIR", dir.string()}, {"ZR_ROOT", root_.string()}};
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                     {"-qsx_margin_analysis", "-run_tcl", "s.tcl"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(qn_test::ReadFile(dir / "device.txt"), "0:NW3A106\n");
  EXPECT_EQ(qn_test::ReadFile(dir / "download.txt"), "100\n");
  EXPECT_EQ(qn_test::ReadFile(dir / "eye.txt"), "100\n");
  // The map the program drew is the core's map of the model's rows.
  qsx::EyeAnalysisCore core(probehost::ExpectedCaptureRows(p, 400, 0), 32,
                            (root_ / "ip" / "qsx" / "step14b_filter.txt").string());
  qsx::RealArray *map = nullptr, *levels = nullptr;
  ASSERT_TRUE(core.ComputeAdcEyeMap(map, levels));
  const int nr = qsx::Rows(map), nc = qsx::Cols(map);
  double max = 0;
  for (int k = 0; k < nr * nc; ++k) max = std::max(max, std::trunc(map->data[k]));
  const std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile(dir / "items.txt"));
  ASSERT_GT(lines.size(), static_cast<size_t>(nr));
  EXPECT_EQ(lines[0].rfind("map " + std::to_string(nc) + " " + std::to_string(nr) + " ", 0), 0u) << lines[0];
  int mismatches = 0;
  for (int i = 0; i < nr; ++i) {
    std::istringstream row(lines[1 + i]);
    for (int j = 0; j < nc; ++j) {
      double v = -1;
      row >> v;
      mismatches += v != map->data[i + j * nr] / max * 255;
    }
  }
  EXPECT_EQ(mismatches, 0);
  qsx::FreeArray(map);
  qsx::FreeArray(levels);
}

// The X screen as a PNG under the build's screens folder, grabbed from a
// played-back line (python3-xlib) while the program shows what is checked.
const char kGrabScript[] =
    "import sys\n"
    "from Xlib import display, X\n"
    "d = display.Display()\n"
    "r = d.screen().root\n"
    "g = r.get_geometry()\n"
    "img = r.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff)\n"
    "open(sys.argv[1], 'wb').write(('%d %d\\n' % (g.width, g.height)).encode() + img.data)\n";

void SaveGrab(const fs::path& raw, const std::string& name) {
  const std::string bytes = qn_test::ReadFile(raw);
  const size_t eol = bytes.find('\n');
  ASSERT_NE(eol, std::string::npos) << raw;
  int w = 0, h = 0;
  ASSERT_EQ(sscanf(bytes.substr(0, eol).c_str(), "%d %d", &w, &h), 2);
  ASSERT_EQ(bytes.size() - eol - 1, static_cast<size_t>(w) * h * 4);
  const QImage image(reinterpret_cast<const uchar*>(bytes.data() + eol + 1), w, h, w * 4, QImage::Format_RGB32);
  const fs::path dir = qn_test::ScreensDir();
  fs::create_directories(dir);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / (name + ".png")).string())));
}

// A read that the server stalls on (the server stops answering once the
// download is done): the read ends with "Read register data failed.", the
// script's next line answers the box, and the program ends at once.  The
// screen is grabbed while the box is shown.
TEST_F(EyeScan, ScriptAnswersTheBoxOfAReadTheServerStalls) {
  probehost::EyeParams p;
  p.active_branch_nt = 3;
  const fs::path dir = home_.dir.path();
  qn_test::WriteFile(dir / "chain.json", "{\"devices\": [" + Node("nw3_106", p) + "]}");
  qn_test::ProbehostFront server(dir / "chain.json", "",
                                 {"--stall-after", "40000", "--stall-on-signal"});
  ASSERT_TRUE(server.listening());
  {
    gui::IniSettings row(QStringLiteral("Debug Server Setting"));
    row.setValue(QStringLiteral("Cable Mode"), QStringLiteral("KV-LINK-FT(Remote)"));
    row.setValue(QStringLiteral("IP/Domain"),
                 QStringLiteral("IPv4/IPv6-Server_1-127.0.0.1-%1-;").arg(GetServerPort()));
    row.setValue(QStringLiteral("Server Name"), QStringLiteral("Server_1"));
    row.save();
  }
  qn_test::WriteFile(dir / "t.bit", Kv7000Design({0x181}));
  qn_test::WriteFile(dir / "grab.py", kGrabScript);
  qn_test::WriteFile(dir / "s.tcl",
                     "set_lineedit_text -id Bit_File -text t.bit\n"
                     "click_button -id Download\n"
                     "# the download's end\n"
                     "get_progressbar_value -id Download_Progress -file download.txt\n"
                     "exec kill -USR1 " + std::to_string(server.pid()) + "\n"
                     "set_comb_value -id Data_Source -value ADC\n"
                     "set_spinbox_value -id Depth -value 400\n"
                     "click_button -id Plot\n"
                     "exec /usr/bin/python3 grab.py box.raw\n"
                     "confirm_message -id \"Read register data failed.\" -button Yes\n"
                     "get_progressbar_value -id Eye_Plot_Progress -file eye.txt\n"
                     "exec /usr/bin/python3 grab.py after.raw\n"
                     "close_window -id qsx_margin_analysis\n");
  qn_test::RunOptions o;
  o.cwd = dir;
  o.timeout_ms = 120000;
  o.env = {{"HOME", dir.string()}, {"TMPDIR", dir.string()}, {"ZR_ROOT", root_.string()}};
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"),
                                     {"-qsx_margin_analysis", "-run_tcl", "s.tcl"}, o);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(qn_test::ReadFile(dir / "download.txt"), "100\n");
  EXPECT_EQ(qn_test::ReadFile(dir / "eye.txt"), "0\n");
  SaveGrab(dir / "box.raw", "eye_script_stalled_read_box");
  SaveGrab(dir / "after.raw", "eye_script_stalled_read_answered");
}

}  // namespace
