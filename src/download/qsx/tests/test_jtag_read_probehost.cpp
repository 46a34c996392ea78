// The eye-scan read thread over the cable into probehost, whose chain-file
// "eye" lane answers the read's registers: the capture rows equal the
// model's sample stream, the counter words and their map equal the model's,
// the phase walk as the scan log shows it, the register log, the rate-check
// refusals, a wait that runs out, and Stop mid-scan.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "commands/regaccess/phy_access.h"
#include "commands/regbus/reg_access.h"
#include "commands/regaccess/serdes_modes.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/svf_on_cable.h"
#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/jtag_read_thread.h"
#include "eye_scan_model.h"
#include "log/log.h"
#include "gui/gui_debug_modes.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"
#include "ui/message.h"

namespace {

namespace fs = std::filesystem;
using dl_gui::JtagReadThread;
using dl_gui::SampleTable;

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_jtag_read_probehost";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

struct Outcome {
  SampleTable table;
  QStringList errors;
  int progress_events = 0;
  uint64_t accesses_at_stop = 0;
  uint64_t accesses_at_end = 0;
  bool stopped = false;
};

// Runs the read to its end; with `stop_at` > 0 Stop is pressed when the
// progress first reaches that percent.
Outcome RunRead(JtagReadThread* thread, int stop_at = 0) {
  App();
  Outcome out;
  QPointer<JtagReadThread> t(thread);
  QEventLoop loop;
  QObject::connect(thread, &JtagReadThread::sigProgress, &loop, [&](int p) {
    ++out.progress_events;
    if (stop_at > 0 && p >= stop_at && !out.stopped && t) {
      out.stopped = true;
      out.accesses_at_stop = t->accessCount();
      t->stop();
    }
  });
  QObject::connect(thread, &JtagReadThread::sigError, &loop, [&](QString e) { out.errors << e; });
  QObject::connect(thread, &JtagReadThread::sigFinished, &loop, [&](SampleTable table) {
    out.table = std::move(table);
    out.accesses_at_end = t ? t->accessCount() : 0;
  });
  QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(280000, &loop, &QEventLoop::quit);
  thread->startRun();
  loop.exec();
  return out;
}

class JtagReadSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    consoleEcho = false;
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void TearDown() override {
    CloseKeptCableLink();
    ClearServerHost();
    ResetQsxState();
    if (running_) {
      server_.Kill(9);
      server_.Wait(5000);
      running_ = false;
    }
    gui::GuiDebugModes::reload((dir_ / "none.ini").string().c_str());
  }
  // probehost with one device given `eye`, and the access mode of that device.
  void Start(const std::string& device, const std::string& eye) {
    std::ofstream(dir_ / "chain.json") << R"({"devices":[{"device":")" << device << R"(","eye":)" << eye << "}]}";
    std::string error;
    ASSERT_TRUE(probehost::ParseEyeParamsJson(eye, params_, error)) << error;
    const int port = qn_test::StartProbehost(
        server_, {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "--chain", (dir_ / "chain.json").string(),
                  "--scan-log", (dir_ / "scan.log").string(), "--max-seconds", "600"});
    ASSERT_GT(port, 0);
    running_ = true;
    ASSERT_TRUE(SetServerHost("127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(SelectQsxDevice(device));
    ASSERT_TRUE(SetJtagSpeed(9));
    ASSERT_TRUE(SetPhyJtagSel(0, 0, device));
    ASSERT_TRUE(SetPhyCrParaSel(0, 0, 0, device));
  }
  std::vector<std::string> ScanLog() {
    std::ifstream in(dir_ / "scan.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The words written to PHY address `address`, in order, from the scan
  // log's APB records: 0x2A (A address, B target with bit 31 for a read,
  // sync), then for a write 0x2B (data, sync).
  std::vector<uint32_t> Writes(uint32_t address) {
    std::vector<uint32_t> values;
    static const std::regex ir(R"(^IR \d+ TDI ([0-9a-f]+))");
    static const std::regex dr(R"(^DR (\d+) TDI ([0-9a-f]+))");
    std::string instr;
    uint32_t a = 0, b = 0;
    for (const std::string& l : ScanLog()) {
      std::smatch m;
      if (std::regex_search(l, m, ir)) {
        instr = m[1];
      } else if (std::regex_search(l, m, dr)) {
        const std::string bits = m[2];
        if (instr == "2a" && m[1] == "96") {
          a = std::stoul(bits.substr(0, 8), nullptr, 16);
          b = std::stoul(bits.substr(8, 8), nullptr, 16);
        } else if (instr == "2b" && m[1] == "64" && !(b & 0x80000000u) && a == address) {
          values.push_back(std::stoul(bits.substr(0, 8), nullptr, 16));
        }
      }
    }
    return values;
  }
  // The phase walk to the left edge: 0, then -1 .. -48 (0x7F .. 0x50).
  static void ExpectLeftWalk(const std::vector<uint32_t>& phase) {
    ASSERT_GE(phase.size(), 49u);
    for (int i = 0; i < 49; ++i) EXPECT_EQ(phase[i], static_cast<uint32_t>(-i) & 0x7F) << i;
    EXPECT_EQ(phase[48], 0x50u);
  }

  qn_test::TempDir dir_;
  qn_platform::ChildProcess server_;
  bool running_ = false;
  probehost::EyeParams params_;
};

TEST_F(JtagReadSim, CaptureRowsAreTheModelsStreamAndTheLogRecordsEachAccess) {
  Start("nw3_106", R"({"seed":3,"active_branch_nt":3})");
  const fs::path ini = dir_ / "guidebug.ini";
  std::ofstream(ini) << "[Debugmodes]\nQSX_TEST=1\n";
  gui::GuiDebugModes::reload(ini.string().c_str());
  const QString log = QString::fromStdString((dir_ / "eye_log.txt").string());
  struct Case {
    const char* mode;
    int depth;
    size_t rows;
  } cases[] = {{"ADC", 400, 400}, {"DC_offset", 401, 400}, {"FFE", 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    QFile::remove(log);
    const Outcome out = RunRead(new JtagReadThread(c.mode, 0, c.depth, 0x2000000, log));
    ASSERT_TRUE(out.errors.isEmpty()) << out.errors.join(",").toStdString();
    ASSERT_EQ(out.table.size(), c.rows + 1);
    EXPECT_EQ(out.table.back(), (std::vector<double>{3, 0}));
    const SampleTable expected = probehost::ExpectedCaptureRows(params_, c.rows, 0);
    const SampleTable data(out.table.begin(), out.table.end() - 1);
    EXPECT_EQ(data, expected);
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(f.readLine()), "ReadBit , addr=0x2000978, value=0x00000003, width=3, lbit=1\n");
    EXPECT_EQ(QString::fromLatin1(f.readLine()), "ReadBit , addr=0x2000978, value=0x00000000, width=1, lbit=5\n");
  }
}

TEST_F(JtagReadSim, RateCheckRefusalsAndACaptureThatNeverEnds) {
  struct Case {
    const char* eye;
    int depth;
    const char* error;
  } cases[] = {
      {R"({"active_branch_nt":0})", 200, "depth error 1600"},
      {R"({"active_branch_nt":0,"oversample_mode_a":1})", 1600, "depth error 3200"},
      {R"({"active_branch_nt":4})", 5000, "bitfile error"},
      {R"({"active_branch_nt":5})", 5000, "bitfile error"},
      {R"({"active_branch_nt":3,"done_never":true})", 200, "jtag error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eye);
    Start("nw3_106", c.eye);
    const Outcome out = RunRead(new JtagReadThread("ADC", 0, c.depth, 0x2000000, QString()));
    EXPECT_EQ(out.errors, QStringList{c.error});
    EXPECT_TRUE(out.table.empty());
    TearDown();
  }
}

TEST_F(JtagReadSim, DfeScanGivesTheModelsWordsMapAndPhaseWalk) {
  Start("nw2_100p", R"({"seed":9,"half_width":18,"half_height":90})");
  const Outcome out = RunRead(new JtagReadThread("DFE", 0, 17, 0, QString()));
  ASSERT_TRUE(out.errors.isEmpty()) << out.errors.join(",").toStdString();
  ASSERT_EQ(out.table.size(), 98304u);
  const std::vector<uint32_t> words = probehost::ExpectedCounterWords(params_);
  size_t differ = 0;
  for (size_t i = 0; i < words.size(); ++i) differ += out.table[i].size() != 1 || out.table[i][0] != words[i];
  EXPECT_EQ(differ, 0u);
  // The core's map of the read equals the model's map cell for cell.
  qsx::EyeAnalysisCore core(out.table, 17, std::string());
  qsx::RealArray* map = nullptr;
  ASSERT_TRUE(core.ComputeCounterEyeMap(map));
  const SampleTable expected = probehost::ExpectedCounterMap(params_);
  ASSERT_EQ(expected.size(), 512u);
  size_t cells = 0;
  for (int r = 0; r < 512; ++r)
    for (int c = 0; c < 96; ++c) cells += map->data[r + c * 512] != expected[r][c];
  qsx::FreeArray(map);
  EXPECT_EQ(cells, 0u);
  // Per pass: 0, -1 .. -48 one step at a time (49 writes), one step per
  // column (96), back from 47 to 0 (48).
  const std::vector<uint32_t> phase = Writes(0x2E0);
  ASSERT_EQ(phase.size(), 4u * (49 + 96 + 48));
  ExpectLeftWalk(phase);
  EXPECT_EQ(phase[49], static_cast<uint32_t>(-47) & 0x7F);
  EXPECT_EQ(phase[49 + 95], 48u);
  EXPECT_EQ(phase[49 + 96], 47u);
  EXPECT_EQ(phase[49 + 96 + 47], 0u);
  EXPECT_EQ(phase[193], 0u);  // the next pass starts at 0 again
  EXPECT_EQ(out.progress_events, 384);
}

TEST_F(JtagReadSim, DfeMeasurementNeverReady) {
  Start("nw2_100p", R"({"ready_never":true})");
  const Outcome out = RunRead(new JtagReadThread("DFE", 0, 10, 0, QString()));
  EXPECT_EQ(out.errors, QStringList{"jtag error"});
  EXPECT_TRUE(out.table.empty());
  // 40 000 reads of 0x18C after the scan's set-up, none after.
  EXPECT_GE(out.accesses_at_end, 40000u);
  EXPECT_LT(out.accesses_at_end, 40400u);
}

TEST_F(JtagReadSim, StopMidScanEndsSilentlyWithNoFurtherAccess) {
  Start("nw2_100p", R"({"seed":2})");
  const Outcome out = RunRead(new JtagReadThread("DFE", 0, 17, 0x1000, QString()), 2);
  ASSERT_TRUE(out.stopped);
  EXPECT_TRUE(out.errors.isEmpty());
  EXPECT_TRUE(out.table.empty());
  // At most the access under way when Stop came (a bit write is two).
  EXPECT_LE(out.accesses_at_end - out.accesses_at_stop, 2u);
  const size_t lines = ScanLog().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ScanLog().size(), lines);
  // Lane 1: its own phase register walked left before the scan stopped.
  ExpectLeftWalk(Writes(0x12E0));
  EXPECT_TRUE(Writes(0x2E0).empty());
}

}  // namespace
