// svfgen's target and inputs: the IDCODE check of a part named with -chip,
// the family of a bitstream whose header names only its architecture, the
// feature row written through the bridge, and prog_riscv's refusals of an
// output over its inputs, of images past the flash and of broken Intel HEX.
// The SVF is played by program_svf (and openocd where it is installed) into
// probehost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "loopback_wait.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

qn_test::RunResult Shell(const fs::path& dir, const std::string& script) {
  qn_test::RunOptions opts;
  opts.cwd = dir;
  opts.env["ZR_ROOT"] = qn_test::StageDir().string();
  opts.env["HOME"] = dir.string();
  opts.timeout_ms = 120000;
  opts.stdin_text = script;
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", (dir / "run.log").string()}, opts);
}

void SimBit(const fs::path& dir, const std::string& device, const std::string& file) {
  auto r = qn_test::RunProgram(qn_test::StageBin("sim_bit"), {"-device", device, "-o", (dir / file).string(), "-seed", "7"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// probehost with a chain file; with `dump` the flash's bytes land there
// when a client leaves.
class Sim {
 public:
  Sim(const fs::path& dir, const std::string& chain, const std::string& tag, bool dump = false)
      : dump_(dir / (tag + "_dump.bin")) {
    const fs::path file = dir / (tag + ".json");
    qn_test::WriteFile(file, chain);
    port_ = 0;
    std::vector<std::string> args = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                     std::to_string(port_), "--chain", file.string(), "--max-seconds", "240",
                                     "--recv-buffer", "33554432"};
    if (dump) args.insert(args.end(), {"--flash-dump", dump_.string()});
    EXPECT_TRUE((port_ = qn_test::StartProbehost(ph_, args)) != 0);
    EXPECT_TRUE(qn_test::WaitListening(port_));
    if (dump) {
      // The connections that found the port listening left a dump of the
      // blank flash behind: it goes, so that Dump() waits for the one the
      // play's session leaves.
      for (int i = 0; i < 100 && !fs::exists(dump_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::error_code ec;
      fs::remove(dump_, ec);
    }
  }
  ~Sim() {
    ph_.Kill(9);
    ph_.Wait(5000);
  }
  int port() const { return port_; }
  // The dump written when the last client left (through a temporary name,
  // so a file that exists is whole).
  std::string Dump() const {
    for (int i = 0; i < 400 && !fs::exists(dump_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return qn_test::ReadFile(dump_);
  }

 private:
  fs::path dump_;
  int port_ = 0;
  qn_platform::ChildProcess ph_;
};

// program_svf of each file in one session; true per file that passed.  A
// play that fails must fail by a TDO compare (PRG-9507).
std::vector<bool> PlayProgram(const fs::path& dir, int port, const std::vector<std::string>& files) {
  std::string script = "connect_cable -host_name 127.0.0.1:" + std::to_string(port) + "\n";
  for (const std::string& f : files) script += "puts \"rc=[catch {program_svf -svf " + f + "}]\"\n";
  auto r = Shell(dir, script);
  std::vector<bool> out;
  for (size_t at = 0; (at = r.out.find("rc=", at)) != std::string::npos; at += 3) out.push_back(r.out[at + 3] == '0');
  for (bool passed : out) {
    if (!passed) {
      EXPECT_NE(r.out.find("PRG-9507 ERROR: line "), std::string::npos) << r.out;
    }
  }
  return out;
}

// openocd (remote bit-bang) plays the files in turn into one session; one
// result per file, or none when openocd is not installed or its socket
// write was refused (a receive buffer this user cannot raise).
std::vector<bool> PlayOpenocd(const fs::path& dir, int port, const std::vector<std::string>& files, uint32_t id) {
  if (!fs::exists("/usr/bin/openocd")) return {};
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", id);
  const std::string setup =
      "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
      "remote_bitbang host 127.0.0.1; remote_bitbang port " +
      std::to_string(port) + "; adapter speed 1000; transport select jtag; jtag newtap d0 tap -irlen 8 -expected-id " +
      hex + "; ";
  std::vector<bool> out;
  for (const std::string& f : files) {
    qn_test::RunOptions opts;
    opts.cwd = dir;
    opts.timeout_ms = 200000;
    auto r = qn_test::RunProgram("/usr/bin/openocd",
                                 {"-c", setup, "-c", "init", "-c", "svf -quiet " + f, "-c", "shutdown"}, opts);
    if (r.err.find("Error on socket") != std::string::npos) return {};
    const bool ok = r.exit_code == 0 && r.err.find("0 errors") != std::string::npos;
    if (!ok) {
      EXPECT_NE(r.err.find("tdo check error"), std::string::npos) << f << "\n" << r.err.substr(0, 3000);
    }
    out.push_back(ok);
  }
  return out;
}

std::string One(const std::string& device) { return "{\"devices\":[{\"device\":\"" + device + "\"}]}"; }

// The ID check of -chip carries the named part's IDCODE, whether the part
// is named by part number or by device name: each file passes on its own
// part and fails on the others.
TEST(SvfgenTargets, IdCheckCarriesTheNamedPart) {
  qn_test::TempDir dir;
  struct Part {
    std::string name;    // as given to -chip
    std::string device;  // probehost's device
  };
  const std::vector<Part> parts = {{"TR6L45BG256B", "tr6_4"}, {"varkel_20", "varkel_20"}, {"NW2A400FBG900", "nw2_400"}};
  std::string script;
  for (size_t i = 0; i < parts.size(); ++i)
    script += "puts rc=[catch {svfgen -scan_mode id -chip " + parts[i].name + " -svf id" + std::to_string(i) + ".svf}]\n";
  script += "puts rc=[catch {svfgen -scan_mode id -chip QV9Z99 -svf none.svf}]\n";
  auto gen = Shell(dir.path(), script);
  EXPECT_EQ(gen.out.find("rc=1"), gen.out.rfind("rc=1")) << gen.out;
  EXPECT_NE(gen.out.find("PRG-8001 ERROR: SvfGen: Can`t get id from bit file, please check bit file package item."),
            std::string::npos)
      << gen.out;
  EXPECT_FALSE(fs::exists(dir / "none.svf"));
  std::vector<std::string> files;
  for (size_t i = 0; i < parts.size(); ++i) files.push_back("id" + std::to_string(i) + ".svf");
  for (size_t chain = 0; chain < parts.size(); ++chain) {
    SCOPED_TRACE(parts[chain].device);
    Sim sim(dir.path(), One(parts[chain].device), "c" + std::to_string(chain));
    std::vector<bool> want(parts.size(), false);
    want[chain] = true;
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), files), want);
  }
}

// A QV3 bitstream whose header names its architecture but no package is a
// QV3 to svfgen: its DONE check is the QV3 status read (instruction 0x20,
// bit 26), which passes after the load and fails on a device never loaded.
// A header that names no device of this build is refused.
TEST(SvfgenTargets, ArchitectureOnlyHeaderKeepsTheFamily) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "varkel_20", "full.bit");
  std::string bit = qn_test::ReadFile(dir / "full.bit");
  const size_t at = bit.find("#Package: ");
  ASSERT_NE(at, std::string::npos);
  bit.erase(at, bit.find('\n', at) + 1 - at);
  ASSERT_EQ(bit.find("Package"), std::string::npos);
  qn_test::WriteFile(dir / "q.bit", bit);
  qn_test::WriteFile(dir / "unknown.bit", "#Architecture: nothing_known\n\n");
  // The architecture given as the start of a part number.
  SimBit(dir.path(), "tr6_4", "t6.bit");
  std::string t6 = qn_test::ReadFile(dir / "t6.bit");
  const size_t a6 = t6.find("#Architecture: tr6_4\n#Package: TR6L45BG256B\n");
  ASSERT_NE(a6, std::string::npos);
  t6.replace(a6, 44, "#Architecture: TR6L45\n");
  qn_test::WriteFile(dir / "t6.bit", t6);
  auto gen = Shell(dir.path(),
                   "puts rc=[catch {svfgen -scan_mode prog_sram -bit q.bit -svf load.svf}]\n"
                   "puts rc=[catch {svfgen -scan_mode check_status_done -bit q.bit -svf done.svf}]\n"
                   "puts rc=[catch {svfgen -scan_mode check_status_done -bit unknown.bit -svf bad.svf}]\n"
                   "puts rc=[catch {svfgen -scan_mode id -bit t6.bit -svf id6.svf}]\n");
  EXPECT_EQ(gen.out.find("rc=1"), gen.out.rfind("rc=1")) << gen.out;
  EXPECT_NE(gen.out.find("Can`t get id from bit file"), std::string::npos) << gen.out;
  EXPECT_FALSE(fs::exists(dir / "bad.svf"));
  const std::string done = qn_test::ReadFile(dir / "done.svf");
  EXPECT_NE(done.find("SIR 8 TDI (20) ;\nSDR 32 TDI (00000000) TDO (04000000) MASK (04000000) ;"), std::string::npos)
      << done;
  EXPECT_EQ(done.find("SIR 8 TDI (46)"), std::string::npos) << done;
  {
    Sim sim(dir.path(), One("varkel_20"), "loaded");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"load.svf", "done.svf"}), (std::vector<bool>{true, true}));
  }
  {
    Sim sim(dir.path(), One("varkel_20"), "blank");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"done.svf"}), std::vector<bool>{false});
  }
  {
    Sim sim(dir.path(), One("tr6_4"), "tr6");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"id6.svf"}), std::vector<bool>{true});
  }
  const uint32_t id = arch_const::kIdcodeVarkel20;
  {
    Sim sim(dir.path(), One("varkel_20"), "ocd_loaded");
    const auto got = PlayOpenocd(dir.path(), sim.port(), {"load.svf", "done.svf"}, id);
    if (!got.empty()) {
      EXPECT_EQ(got, (std::vector<bool>{true, true}));
    }
  }
  {
    Sim sim(dir.path(), One("varkel_20"), "ocd_blank");
    const auto got = PlayOpenocd(dir.path(), sim.port(), {"done.svf"}, id);
    if (!got.empty()) {
      EXPECT_EQ(got, std::vector<bool>{false});
    }
  }
}

// prog_feature on its own enters the bridge before its flash transfers:
// the feature row lands in the feature sector, and its read-back passes.
TEST(SvfgenTargets, FeatureModeWritesTheFeatureSector) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr7_5", "k.bit");
  auto gen = Shell(dir.path(), "puts rc=[catch {svfgen -scan_mode prog_feature -bit k.bit -svf f.svf -verify}]\n");
  ASSERT_NE(gen.out.find("rc=0"), std::string::npos) << gen.out;
  const std::string svf = qn_test::ReadFile(dir / "f.svf");
  const size_t bridge = svf.find("SIR 8 TDI (39) ;");
  ASSERT_NE(bridge, std::string::npos) << svf;
  EXPECT_LT(bridge, svf.find("SDR 16 TDI (")) << svf;
  const std::string chain =
      "{\"devices\":[{\"device\":\"tr7_5\",\"flash\":{\"busy\":{\"page\":\"100\",\"sector\":\"200\",\"block\":"
      "\"400\",\"chip\":\"2000\",\"status\":\"100\"}}}]}";
  Sim sim(dir.path(), chain, "feature", true);
  EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"f.svf"}), std::vector<bool>{true});
  // A connection of the start-up may still leave a blank dump late: the
  // session's own dump is the one with the row (waited for up to 10 s).
  std::string flash, row;
  for (int i = 0; i < 100; ++i) {
    flash = sim.Dump();
    ASSERT_GE(flash.size(), 0xFF000u + 0x1000u);
    row = flash.substr(0xFF000, 16);
    if (row != std::string(16, '\xFF')) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(row, std::string(16, '\xFF')) << "the feature sector was not written";
  EXPECT_EQ(flash.substr(0xFF010, 0x1000 - 16), std::string(0x1000 - 16, '\xFF'));
  EXPECT_EQ(flash.substr(0, 0xFF000).find_first_not_of('\xFF'), std::string::npos) << "written outside the sector";
}

// An Intel HEX image of records given as (type, address, data bytes); each
// record's checksum is computed, `extra` is written between a record's data
// and its checksum.
std::string HexRecord(int type, int address, const std::string& data, const std::string& extra = "") {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  char buf[16];
  std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  std::string out = buf;
  for (char c : data) {
    sum += static_cast<uint8_t>(c);
    std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(c));
    out += buf;
  }
  out += extra;
  std::snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return out + buf;
}

// prog_riscv never writes its SVF over an input, refuses images that end
// beyond the flash, and refuses an Intel HEX image it cannot read whole;
// each refusal fails the command, writes nothing and leaves the inputs.
TEST(SvfgenTargets, RiscvRefusals) {
  qn_test::TempDir dir;
  SimBit(dir.path(), "tr7_4", "t.bit");
  const std::string bit = qn_test::ReadFile(dir / "t.bit");
  qn_test::WriteFile(dir / "rv.bin", std::string(4000, '\x5A'));
  const std::string data(16, '\x11');
  const std::string end = HexRecord(1, 0, "");
  const std::string base = HexRecord(4, 0, std::string("\x00\x0E", 2));
  qn_test::WriteFile(dir / "good.hex", base + HexRecord(0, 0, data) + end);
  qn_test::WriteFile(dir / "type.hex", base + HexRecord(0, 0, data) + HexRecord(6, 0, "") + end);
  qn_test::WriteFile(dir / "empty_data.hex", base + HexRecord(0, 0, data) + HexRecord(0, 0x10, "", "AB") + end);
  qn_test::WriteFile(dir / "no_end.hex", base + HexRecord(0, 0, data));
  qn_test::WriteFile(dir / "t.hex", base + HexRecord(0, 0, data) + end);
  const std::string rv = "svfgen -scan_mode prog_riscv -bit t.bit ";
  struct Case {
    std::string line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {rv + "-bin2 rv.bin -svf t.bit", "PRG-8003 ERROR: SvfGen:: the svf file(t.bit) is invalid"},
      {rv + "-bin2 rv.bin -svf ./rv.bin", "PRG-8003 ERROR: SvfGen:: the svf file(./rv.bin) is invalid"},
      {"svfgen -scan_mode prog_riscv -bit t.bit -hex2 t.svf", "PRG-8003 ERROR: SvfGen:: the svf file(t.svf) is invalid"},
      {rv + "-bin2 rv.bin -start_addr 0x100000 -svf o.svf", "Selected SPI flash space can`t contain all bit content"},
      {rv + "-bin2 rv.bin -start_addr 0x0FF800 -svf o.svf", "Selected SPI flash space can`t contain all bit content"},
      {rv + "-hex2 type.hex -svf o.svf", "PRG-8000 ERROR: Unknown Record Type Found."},
      {rv + "-hex2 empty_data.hex -svf o.svf", "Intel HEX line longer than its byte count"},
      {rv + "-hex2 no_end.hex -svf o.svf", "no_end.hex has no end record"},
  };
  // t.svf stands for an input when it is the -hex2 image itself.
  fs::copy_file(dir / "t.hex", dir / "t.svf");
  for (const Case& c : cases) {
    auto r = Shell(dir.path(), "puts rc=[catch {" + c.line + "}]\n");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.line << "\n" << r.out;
    EXPECT_NE(r.out.find("rc=1"), std::string::npos) << c.line << "\n" << r.out;
    EXPECT_FALSE(fs::exists(dir / "o.svf")) << c.line;
    EXPECT_EQ(qn_test::ReadFile(dir / "t.bit"), bit) << c.line;
    EXPECT_EQ(qn_test::ReadFile(dir / "rv.bin"), std::string(4000, '\x5A')) << c.line;
    EXPECT_EQ(qn_test::ReadFile(dir / "t.svf"), qn_test::ReadFile(dir / "t.hex")) << c.line;
  }
  auto ok = Shell(dir.path(), "puts rc=[catch {" + rv + "-hex2 good.hex -svf o.svf}]\n"
                              "puts rc=[catch {" + rv + "-bin2 rv.bin -start_addr 0x0F0000 -svf p.svf}]\n");
  EXPECT_EQ(ok.out.find("rc=1"), std::string::npos) << ok.out;
  EXPECT_TRUE(fs::exists(dir / "o.svf"));
  EXPECT_TRUE(fs::exists(dir / "p.svf"));
}

}  // namespace
