// The configuration (SRAM) road on every family of the device table: for
// the default part of each family, a small bitstream the family's device
// takes is downloaded into probehost with that part alone on the chain
// (DONE, then the frames read back against the file), then the same load is
// written as SVF and played with program_svf into a fresh probehost, which
// must end in DONE as well.  Every cell run and every cell skipped is
// printed with its reason.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "bit_writer.h"
#include "commands/command_handlers.h"
#include "commands/download/download_cmd.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "nw_config_engine.h"
#include "sim_bit.h"
#include "svf_play.h"
#include "test_support.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;
void CaptureLine(const char* text, int, const char*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
}
void NoSleep(int) {}

std::string Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string s;
  for (const auto& l : g_lines) s += l + "\n";
  return s;
}
bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::any_of(g_lines.begin(), g_lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}
void ClearLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

// One family of the table and the part the matrix runs it on.
struct FamilyCell {
  std::string family;
  std::string device;
  std::string part;
};

// Every device of the table with its default part, grouped by family
// (the family's devices differ in geometry, frame width and flash), and the
// families whose rows are all variants of other parts (no default part).
std::vector<FamilyCell> Families() {
  const DeviceTable& table = DeviceTable::Instance();
  std::map<std::string, FamilyCell> by_device;
  std::set<std::string> families;
  for (const auto& [part, rec] : table.Parts()) {
    if (rec.kind != 0 || by_device.count(rec.device_name)) continue;
    const std::string def = table.GetDefaultPartName(rec.device_name);
    if (def.empty()) continue;
    by_device[rec.device_name] = {rec.family_name, rec.device_name, def};
    families.insert(rec.family_name);
  }
  std::vector<FamilyCell> out;
  for (auto& [d, c] : by_device) out.push_back(c);
  std::sort(out.begin(), out.end(),
            [](const FamilyCell& a, const FamilyCell& b) { return a.family + a.device < b.family + b.device; });
  for (const auto& [part, rec] : table.Parts())
    if (families.insert(rec.family_name).second) out.push_back({rec.family_name, rec.device_name, ""});
  return out;
}

class FamilyMatrixSim : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
  }
  void SetUp() override {
    if (!std::filesystem::exists(qn_test::StageBin("probehost"))) GTEST_SKIP() << "probehost not built";
    consoleEcho = false;
    SetLogHook(CaptureLine);
    ClearLines();
    ResetMessageRepeat();
    SetDownloadSleep(NoSleep);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetDownloadSleep(nullptr);
    SetLogHook(nullptr);
    ClearServerHost();
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  // A status register read (instruction `status_ir`) saw DONE (bit `done_bit`).
  // `quad`: the device's TAP stands with the 13 instruction bits and 3
  // bypass bits of its die's other TAPs nearer TDO (shifted first, so the
  // low end of the logged words).
  bool DoneSeen(const std::filesystem::path& log, uint32_t status_ir, int done_bit, bool quad = false) {
    const int ir_tail = quad ? 13 : 0, dr_tail = quad ? 3 : 0;
    char ir[48], dr[48];
    std::snprintf(ir, sizeof ir, "IR %d TDI %0*x ", 8 + ir_tail, (8 + ir_tail + 3) / 4,
                  (status_ir << ir_tail) | ((1u << ir_tail) - 1));
    std::snprintf(dr, sizeof dr, "DR %d TDI %s TDO ", 32 + dr_tail,
                  std::string(static_cast<size_t>((32 + dr_tail + 3) / 4), '0').c_str());
    const std::string dr_head = dr;
    bool status = false;
    for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(log))) {
      if (status && l.rfind(dr_head, 0) == 0 &&
          ((std::stoull(l.substr(dr_head.size()), nullptr, 16) >> dr_tail) & (1ull << done_bit)))
        return true;
      status = l.rfind(ir, 0) == 0;
    }
    return false;
  }
  // How a family's device is loaded and shows DONE.
  struct Road {
    bool modelled = false;  // probehost holds the device's configuration memory
    uint32_t status_ir = 0;
    int done_bit = 0;
  };
  // A small bitstream the device takes: the older families' burst stream
  // of the die's own geometry, or a newer-family packet stream of two
  // frames of the device's width and the start command.  `seed` varies the
  // frames' contents.
  Road WriteBit(const FamilyCell& c, const std::filesystem::path& file, uint32_t seed = 1) {
    probehost::JtagChain chain;
    chain.SetSingle(c.device);
    if (chain.config(0)) {
      simbit::BurstSpec spec;
      spec.device = c.device;
      spec.idcode = chain.config(0)->idcode();
      spec.frame_bits = chain.config(0)->geometry().frame_bits;
      spec.frames = chain.config(0)->geometry().frames;
      spec.seed = seed;
      std::string error;
      EXPECT_TRUE(simbit::WriteFileAtomic(file.string(), simbit::BurstBit(spec), error)) << error;
      return {true, 0x20, 26};
    }
    if (chain.nw(0)) {
      bitw::WordStream s;
      s.Fill(2).Sync().Idcode(chain.nw(0)->idcode()).Reg(11, {0}).Asr(0)
          .Frames({bitw::PatternFrame(seed, chain.nw(0)->words_per_frame()),
                   bitw::PatternFrame(seed + 1, chain.nw(0)->words_per_frame())},
                  2)
          .Cmd(5);
      bitw::WriteBytes(file, bitw::EncodeBit({"#Package: " + c.part}, s.words()));
      return {true, probehost::NwConfigEngine::kIrStatus0, probehost::NwConfigEngine::kDoneBit};
    }
    return {};
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
};

TEST_F(FamilyMatrixSim, SramDownloadReadBackAndItsSvfOnEveryFamily) {
  std::vector<std::string> ran, skipped;
  for (const FamilyCell& c : Families()) {
    const std::string cell = c.family + "/" + c.device + " (" + c.part + ")";
    if (c.part.empty()) {
      skipped.push_back("download -bit x " + c.family + ": no default part in the table (variant rows of other parts only)");
      continue;
    }
    const std::filesystem::path folder = dir_ / c.device;
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    const Road road = WriteBit(c, folder / "x.bit");
    if (!road.modelled) {
      skipped.push_back("download -bit x " + cell + ": no frame model of this device in probehost");
      continue;
    }
    // A KV9000/KV9100 part stands on the cable with the TAPs its die
    // brings, nearer TDO: processing system, debug port and MCU.
    const bool quad = ChipType(c.device).is_kv9000_group;
    const std::string die_taps =
        quad ? R"(,{"device":"kd4_ps","ir_length":4,"idcode":"0x0710156B","idcode_instr":"0xE","ps_tap":{}},)"
               R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)"
               R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"})"
             : "";
    qn_test::WriteFile(folder / "chain.json", "{\"devices\":[{\"device\":\"" + c.device + "\"}" + die_taps + "]}");
    {
      SCOPED_TRACE(cell);
      ClearLines();
      qn_test::ProbehostFront front(folder / "chain.json", folder / "scan.log");
      ASSERT_TRUE(front.listening());
      EXPECT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
      EXPECT_TRUE(DoneSeen(folder / "scan.log", road.status_ir, road.done_bit, quad)) << cell;
      ran.push_back("download -bit x " + cell);
      ClearLines();
      EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_OK) << Lines();
      EXPECT_FALSE(Logged("ERROR")) << Lines();
      // The read-back compares: a file of other frames fails against the device.
      WriteBit(c, folder / "other.bit", 7);
      ClearLines();
      EXPECT_EQ(Eval("download -bit other.bit -mode x_rdbk"), TCL_ERROR) << Lines();
      EXPECT_TRUE(Logged("ERROR")) << Lines();
      ran.push_back("download -bit x -mode x_rdbk " + cell);
    }
    {
      SCOPED_TRACE(cell + " svf");
      ClearLines();
      EXPECT_EQ(Eval("svfgen -scan_mode prog_sram -bit x.bit -svf load.svf"), TCL_OK) << Lines();
      // The status register must show DONE: played before the load it fails.
      char done_svf[160];
      std::snprintf(done_svf, sizeof done_svf, "%sSIR 8 TDI (%02X);\nSDR 32 TDI (00000000) TDO (%08X) MASK (%08X);\n",
                    quad ? "HIR 13 TDI (1FFF);\nHDR 3 TDI (0);\n" : "", road.status_ir, 1u << road.done_bit,
                    1u << road.done_bit);
      qn_test::WriteFile(folder / "done.svf", done_svf);
      qn_test::ProbehostFront fresh(folder / "chain.json", folder / "svf_scan.log");
      ASSERT_TRUE(fresh.listening());
      EXPECT_EQ(Eval("program_svf -svf done.svf"), TCL_ERROR) << Lines();
      EXPECT_FALSE(DoneSeen(folder / "svf_scan.log", road.status_ir, road.done_bit, quad)) << cell;
      EXPECT_EQ(Eval("program_svf -svf load.svf"), TCL_OK) << Lines();
      ClearLines();
      EXPECT_EQ(Eval("program_svf -svf done.svf"), TCL_OK) << Lines();
      EXPECT_TRUE(DoneSeen(folder / "svf_scan.log", road.status_ir, road.done_bit, quad)) << cell;
      ClearLines();
      EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_OK) << Lines();
      EXPECT_FALSE(Logged("ERROR")) << Lines();
      ran.push_back("svfgen -scan_mode prog_sram + program_svf " + cell);
    }
  }
  std::filesystem::current_path(dir_.path());
  std::string report = "cells run:\n";
  for (const auto& r : ran) report += "  " + r + "\n";
  report += "cells skipped:\n";
  for (const auto& s : skipped) report += "  " + s + "\n";
  printf("%s", report.c_str());
  EXPECT_FALSE(ran.empty());
}

}  // namespace
