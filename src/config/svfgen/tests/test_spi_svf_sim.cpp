// The SPI-flash SVF of svfgen played by program_svf and by openocd (remote
// bit-bang) into probehost's SPI NOR flash: the flash dump must then hold
// the image where the mode puts it (and the jump header of a golden image),
// the verify SVF must pass, and it must fail once one flash byte reads
// flipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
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
  opts.timeout_ms = 180000;
  opts.stdin_text = script;
  return qn_test::RunProgram(qn_test::StageBin("qn_commands_prompt"), {"-log", (dir / "run.log").string()}, opts);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// probehost with a chain file; the flash's bytes land in dump.bin when a
// client leaves.
class Sim {
 public:
  Sim(const fs::path& dir, const std::string& chain, const std::string& tag, const std::vector<std::string>& extra = {})
      : dump_(dir / (tag + "_dump.bin")) {
    const fs::path file = dir / (tag + ".json");
    qn_test::WriteFile(file, chain);
    port_ = 0;
    std::vector<std::string> args = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                     std::to_string(port_), "--chain", file.string(), "--flash-dump", dump_.string(),
                                     "--max-seconds", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE((port_ = qn_test::StartProbehost(ph_, args)) != 0);
    EXPECT_TRUE(qn_test::WaitListening(port_));
  }
  ~Sim() {
    ph_.Kill(9);
    ph_.Wait(5000);
  }
  int port() const { return port_; }
  // The dump after the last client left (waits for it to appear anew).
  // The server writes one each time a client leaves, the check that it
  // listens among them, and under load the last can come late: with
  // `expect`, wait (up to 20 s) for the dump to begin with it.
  std::string Dump(const std::string& expect = "") const {
    for (int i = 0; i < 100 && !fs::exists(dump_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string dump = qn_test::ReadFile(dump_);
    for (int i = 0; i < 200 && !expect.empty() && dump.compare(0, expect.size(), expect) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      dump = qn_test::ReadFile(dump_);
    }
    return dump;
  }

 private:
  fs::path dump_;
  int port_ = 0;
  qn_platform::ChildProcess ph_;
};

// program_svf of each file in one session; true per file that passed.
std::vector<bool> PlayProgram(const fs::path& dir, int port, const std::vector<std::string>& files) {
  std::string script = "connect_cable -host_name 127.0.0.1:" + std::to_string(port) + "\n";
  for (const std::string& f : files) script += "puts \"rc=[catch {program_svf -svf " + f + "}]\"\n";
  auto r = Shell(dir, script);
  std::vector<bool> out;
  for (size_t at = 0; (at = r.out.find("rc=", at)) != std::string::npos; at += 3) out.push_back(r.out[at + 3] == '0');
  return out;
}

// The server options of an openocd play: openocd's remote bit-bang breaks
// off a long RUNTEST when the server's socket cannot take a write at once,
// which a loaded machine makes likely; a deep receive buffer takes them.
std::vector<std::string> OpenocdServer(std::vector<std::string> extra = {}) {
  extra.insert(extra.end(), {"--recv-buffer", "268435456"});
  return extra;
}

// openocd's svf command over remote bit-bang, one run per file; taps given
// from TDI to TDO.
std::vector<bool> PlayOpenocd(const fs::path& dir, int port, const std::vector<std::string>& files,
                              const std::vector<uint32_t>& ids) {
  std::string setup =
      "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
      "remote_bitbang host 127.0.0.1; remote_bitbang port " +
      std::to_string(port) + "; adapter speed 1000; transport select jtag; ";
  for (size_t i = ids.size(); i-- > 0;) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", ids[i]);
    setup += "jtag newtap d" + std::to_string(i) + " tap -irlen 8 -expected-id " + id + "; ";
  }
  std::vector<bool> out;
  for (const std::string& f : files) {
    qn_test::RunOptions opts;
    opts.cwd = dir;
    opts.timeout_ms = 240000;
    auto r = qn_test::RunProgram("/usr/bin/openocd", {"-c", setup, "-c", "init", "-c", "svf -quiet " + f, "-c", "shutdown"},
                                 opts);
    const bool ok = r.exit_code == 0 && r.err.find("0 errors") != std::string::npos;
    if (!ok) std::cerr << "openocd on " << f << " (exit " << r.exit_code << "):\n" << r.err.substr(0, 3000) << "\n";
    out.push_back(ok);
  }
  return out;
}

constexpr const char* kFastBusy =
    "\"busy\":{\"page\":\"100\",\"sector\":\"200\",\"block\":\"400\",\"chip\":\"2000\",\"status\":\"100\"}";

struct Tap {
  std::string json;  // the device object without its closing brace
  uint32_t idcode;
};

Tap Other(int i) {
  const uint32_t id = 0x0BADC0DFu + static_cast<uint32_t>(i) * 0x100000u;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", id);
  return {std::string("{\"device\":\"other") + std::to_string(i) + "\",\"idcode\":\"" + hex + "\"", id};
}

// One row of the play table.  The files p.svf (programming) and v.svf
// (verify; p.svf itself when the mode verifies inside) are made by the
// svfgen lines, with app.bin (random bytes) and the row's other inputs.
struct Row {
  const char* name;
  std::vector<Tap> chain;  // from TDI; the target's json holds "TARGET"
  std::string prog;        // svfgen line writing p.svf (chain options added)
  std::string verify;      // svfgen line writing v.svf; empty: p.svf verifies
  std::vector<std::pair<uint32_t, std::string>> expect;  // flash contents after p.svf
  uint32_t flip_at;        // a byte the verify must see
  std::string flash_extra = {};  // more keys of the target's flash
  std::string also_play = {};    // an svfgen line writing x.svf that must pass after p.svf
  uint32_t jump_at = 0;          // where the jump block of a golden image starts (0: none)
  uint32_t golden = 0;           // its golden address
  std::string initial = {};      // the flash's bytes before p.svf
  std::string riscv_hex = {};    // the text of riscv.hex
  std::string busy = kFastBusy;  // the flash's busy times
};

std::string ChainJson(const Row& r, const std::string& flash_image) {
  std::string s = "{\"devices\":[";
  for (size_t i = 0; i < r.chain.size(); ++i) {
    std::string d = r.chain[i].json;
    const size_t at = d.find("TARGET");
    if (at != std::string::npos) {
      std::string flash = "\"flash\":{" + r.busy + r.flash_extra;
      if (!flash_image.empty()) flash += ",\"image\":\"" + flash_image + "\"";
      flash += "}";
      d.replace(at, 6, flash);
    }
    s += (i ? "," : "") + d + "}";
  }
  return s + "]}";
}

int Level(const Row& r) {
  for (size_t i = 0; i < r.chain.size(); ++i)
    if (r.chain[i].json.find("TARGET") != std::string::npos) return static_cast<int>(i) + 1;
  return 1;
}

void CheckJumpBlock(const std::string& flash, uint32_t at, uint32_t golden, const fs::path& dir) {
  const std::string sync("\xCC\x55\xAA\x33", 4);
  const size_t s = flash.find(sync, at);
  ASSERT_NE(s, std::string::npos);
  ASSERT_LT(s - at, 64u) << "sync word not at the block's start";
  EXPECT_EQ(flash.substr(s - 8, 8), std::string(8, '\xFF'));
  const std::string j = flash.substr(s + 4, 8);
  EXPECT_EQ(j.substr(0, 5), std::string("\xC9\x00\x00\x06\x03", 5));
  EXPECT_EQ(static_cast<uint8_t>(j[5]), (golden >> 16) & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(j[6]), (golden >> 8) & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(j[7]), golden & 0xFF);
  // The CRC is taken over the bits, each group of eight a byte whose first
  // bit is bit 0; its 16 bits follow, bit 0 first.
  std::string hex;
  for (char c : j) {
    uint8_t b = static_cast<uint8_t>(c), r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", r);
    hex += buf;
  }
  qn_test::RunOptions opts;
  opts.cwd = dir;
  auto py = qn_test::RunProgram("/usr/bin/python3",
                                {"-c",
                                 "import sys, crcmod.predefined as p\n"
                                 "print('%04x' % p.mkCrcFun('crc-16')(bytes.fromhex(sys.argv[1])))\n",
                                 hex},
                                opts);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const unsigned crc = static_cast<unsigned>(std::stoul(py.out, nullptr, 16));
  std::string want_bits, got_bits;
  for (int i = 0; i < 16; ++i) want_bits += ((crc >> i) & 1) ? '1' : '0';
  for (int k = 0; k < 2; ++k)
    for (int b = 7; b >= 0; --b) got_bits += (static_cast<uint8_t>(flash[s + 12 + k]) >> b) & 1 ? '1' : '0';
  EXPECT_EQ(got_bits, want_bits);
  EXPECT_EQ(flash.substr(s + 14, 8), std::string(8, '\xFF'));
}

void RunRow(const Row& r) {
  SCOPED_TRACE(r.name);
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "app.bin", RandomBytes(5000, 18));
  if (!r.riscv_hex.empty()) qn_test::WriteFile(dir / "riscv.hex", r.riscv_hex);
  std::string chain_opts;
  if (r.chain.size() > 1)
    chain_opts = " -level " + std::to_string(Level(r)) + " -total " + std::to_string(r.chain.size());
  std::string script = "puts rc=[catch {" + r.prog + chain_opts + "}]\n";
  if (!r.verify.empty()) script += "puts rc=[catch {" + r.verify + chain_opts + "}]\n";
  std::vector<std::string> after = {"p.svf"};
  const std::string v = r.verify.empty() ? "p.svf" : "v.svf";
  if (!r.verify.empty()) after.push_back("v.svf");
  if (!r.also_play.empty()) {
    script += "puts rc=[catch {" + r.also_play + chain_opts + "}]\n";
    after.push_back("x.svf");
  }
  auto gen = Shell(dir.path(), script);
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  for (const std::string& f : after) ASSERT_TRUE(fs::exists(dir / f)) << f << "\n" << gen.out;
  std::vector<uint32_t> ids;
  for (const Tap& t : r.chain) ids.push_back(t.idcode);
  const bool have_openocd = fs::exists("/usr/bin/openocd");
  std::string initial;
  if (!r.initial.empty()) {
    qn_test::WriteFile(dir / "initial.bin", r.initial);
    initial = (dir / "initial.bin").string();
  }

  auto check_flash = [&](const std::string& flash, const char* player) {
    SCOPED_TRACE(player);
    for (const auto& [at, bytes] : r.expect) {
      ASSERT_GE(flash.size(), at + bytes.size());
      EXPECT_TRUE(flash.compare(at, bytes.size(), bytes) == 0) << "flash differs in the region at " << at;
    }
    if (r.jump_at) CheckJumpBlock(flash, r.jump_at, r.golden, dir.path());
  };

  std::string programmed;
  {
    Sim sim(dir.path(), ChainJson(r, initial), "good");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), after), std::vector<bool>(after.size(), true));
    programmed = sim.Dump();
    check_flash(programmed, "program_svf");
  }
  if (have_openocd) {
    Sim sim(dir.path(), ChainJson(r, initial), "ocd", OpenocdServer());
    std::vector<std::string> files = {"p.svf"};
    if (!r.verify.empty()) files.push_back("v.svf");
    EXPECT_EQ(PlayOpenocd(dir.path(), sim.port(), files, ids), std::vector<bool>(files.size(), true));
    check_flash(sim.Dump(), "openocd");
  }
  // The programmed flash, then the same with one byte read flipped.
  qn_test::WriteFile(dir / "programmed.bin", programmed);
  const std::string loaded = ChainJson(r, (dir / "programmed.bin").string());
  const std::vector<std::string> flip = {"--flash-flip-byte", std::to_string(r.flip_at)};
  if (!r.verify.empty()) {
    Sim sim(dir.path(), loaded, "same");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {v}), std::vector<bool>{true});
  }
  {
    Sim sim(dir.path(), loaded, "flip", flip);
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {v}), std::vector<bool>{false});
  }
  if (have_openocd) {
    Sim sim(dir.path(), loaded, "ocd_flip", OpenocdServer(flip));
    EXPECT_EQ(PlayOpenocd(dir.path(), sim.port(), {v}, ids), std::vector<bool>{false});
  }
}

Tap Target(const std::string& device, uint32_t id) { return {"{\"device\":\"" + device + "\",TARGET", id}; }

const std::string kApp = RandomBytes(5000, 18);

// The image at `at`, then '\xFF' up to 64 KiB past its last page.
std::vector<std::pair<uint32_t, std::string>> ImageAt(uint32_t at, const std::string& image) {
  const size_t end = (image.size() + 255) / 256 * 256;
  return {{at, image}, {at + static_cast<uint32_t>(image.size()), std::string(end - image.size() + 0x10000, '\xFF')}};
}

std::string SpiLines(const std::string& mode, const std::string& file, const std::string& options) {
  return "svfgen -scan_mode " + mode + " -bin app.bin -svf " + file + " -freq 100KHz " + options;
}

Row SpiRow(const char* name, std::vector<Tap> chain, const std::string& options, uint32_t at) {
  return {name, std::move(chain), SpiLines("prog_spi", "p.svf", options), SpiLines("verify_spi", "v.svf", options),
          ImageAt(at, kApp), at + 2500};
}

TEST(SpiSvfPlay, Mz5Alone) {
  RunRow(SpiRow("MZ5 alone", {Target("mz5_6", arch_const::kIdcodeMz5_6)}, "-chip mz5_6 -flash GD25Q80C -verify", 0));
}

TEST(SpiSvfPlay, Qv3DirectSecondOfThree) {
  RunRow(SpiRow("QV3 at level 2 of 3, direct form",
                {Other(0), Target("varkel_20", arch_const::kIdcodeVarkel20), Other(1)},
                "-chip varkel_20 -flash GD25Q80C -verify", 0));
}

TEST(SpiSvfPlay, Tr6GoldenLock) {
  Row r = SpiRow("TR6 golden lock", {Target("tr6_4", arch_const::kIdcodeTr6_4)},
                 "-chip tr6_4 -flash GD25Q80C -golden_lock", 0);
  r.flash_extra = ",\"size\":\"0x100000\",\"protect_by_status\":true";
  r.also_play = "svfgen -scan_mode check_status_lock -chip tr6_4 -svf x.svf";
  RunRow(r);
}

// The dies' own flashes by the names the CPLD map gives them, into the
// simulated die's own flash (4 Mbit on TR6, 16 Mbit on TR9LF0).
TEST(SpiSvfPlay, Tr6InternalFlashByItsMapName) {
  RunRow(SpiRow("TR6 own flash", {Target("tr6_4", arch_const::kIdcodeTr6_4)}, "-chip tr6_4 -flash TR6_4M -verify", 0));
}

TEST(SpiSvfPlay, Tr9lf0InternalFlashByItsMapName) {
  RunRow(SpiRow("TR9LF0 own flash", {Target("tr9l150", arch_const::kIdcodeTr9l150)},
                "-chip tr9l150 -flash TR9LF0_16M -verify", 0));
}

TEST(SpiSvfPlay, Tr7GoldenImage) {
  Row r = SpiRow("TR7 golden at 0x80000", {Target("tr7_4", arch_const::kIdcodeTr7_4)},
                 "-chip tr7_4 -flash GD25Q80C -start_addr 0x80000 -verify", 0x80000);
  r.jump_at = 0x60000;
  r.golden = 0x80000;
  RunRow(r);
}

// -using_64k_erase on a flash-group part erases 64 KB blocks: the wait after
// each is the flash's block erase time, not its sector erase time, or the
// pages written while the flash is still erasing are lost.
TEST(SpiSvfPlay, BlockEraseWaitsTheBlockEraseTime) {
  Row r = SpiRow("TR7 with 64 KB block erase", {Target("tr7_4", arch_const::kIdcodeTr7_4)},
                 "-chip tr7_4 -flash GD25Q80C -using_64k_erase -verify", 0);
  // Longer than the sector erase wait, shorter than the block erase wait.
  r.busy = "\"busy\":{\"page\":\"100\",\"sector\":\"200\",\"block\":\"100000\",\"chip\":\"2000\",\"status\":\"100\"}";
  RunRow(r);
}

TEST(SpiSvfPlay, Tr9lf0PagesDescending) {
  RunRow(SpiRow("TR9LF0", {Target("tr9l150", arch_const::kIdcodeTr9l150)}, "-chip tr9l150 -flash GD25Q16C -verify",
                0));
}

TEST(SpiSvfPlay, Nw2a400FourByteAddresses) {
  Row r = SpiRow("NW2A400, 256 Mbit flash", {Target("nw2_400", arch_const::kIdcodeNw2_400)},
                 "-chip nw2_400 -flash W25Q256JV -verify", 0);
  r.flash_extra = ",\"size\":\"0x2000000\",\"guarded\":true";
  RunRow(r);
}

TEST(SpiSvfPlay, UserDataAt0x10000) {
  const std::string u = "svfgen -scan_mode prog_usrbin -chip tr7_4 -usrdata app.bin -freq 100KHz -flash GD25Q80C "
                        "-usrdata_addr 0x10000 -svf ";
  RunRow({"prog_usrbin at 0x10000", {Target("tr7_4", arch_const::kIdcodeTr7_4)}, u + "p.svf",
          u + "v.svf -flow verify", ImageAt(0x10000, kApp), 0x10000 + 4000});
}

// An Intel HEX image of `bytes` at `at`, records of 16 bytes.
std::string IntelHex(const std::string& bytes, uint32_t at) {
  std::string out;
  auto record = [&](uint8_t type, uint16_t offset, const std::string& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(data.size()), offset, type);
    out += buf;
    for (char c : data) {
      sum += static_cast<uint8_t>(c);
      std::snprintf(buf, sizeof buf, "%02X", static_cast<uint8_t>(c));
      out += buf;
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += buf;
  };
  uint32_t base = UINT32_MAX;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    const uint32_t a = at + static_cast<uint32_t>(i);
    if ((a >> 16) != base) {
      base = a >> 16;
      record(4, 0, std::string{static_cast<char>(base >> 8), static_cast<char>(base & 0xFF)});
    }
    record(0, static_cast<uint16_t>(a & 0xFFFF), bytes.substr(i, 16));
  }
  record(1, 0, "");
  return out;
}

TEST(SpiSvfPlay, RiscvImageOnTr7) {
  // The program image from an Intel HEX file: its first address is where
  // it goes; the bitstream goes to 0.
  const std::string program = RandomBytes(3000, 5);
  Row r{"prog_riscv with an Intel HEX image on TR7",
        {Target("tr7_4", arch_const::kIdcodeTr7_4)},
        "svfgen -scan_mode prog_riscv -chip tr7_4 -bin app.bin -hex2 riscv.hex -freq 100KHz "
        "-verify -svf p.svf",
        "",
        {{0, kApp}, {0xE0000, program}},
        0xE0000 + 100};
  r.riscv_hex = IntelHex(program, 0xE0000);
  RunRow(r);
}

// The RISC-V road reaches the flash the way every other SPI road of the die
// does: through the bridge on KV7000 and NW2P100 too.
TEST(SpiSvfPlay, RiscvImageThroughTheBridge) {
  const std::string program = RandomBytes(3000, 5);
  for (const auto& [device, idcode] : std::vector<std::pair<std::string, uint32_t>>{
           {"nw3_106", arch_const::kIdcodeNw3_106}, {"nw2_100p", arch_const::kIdcodeNw2_100p}}) {
    Row r{"prog_riscv through the bridge", {Target(device, idcode)},
          "svfgen -scan_mode prog_riscv -chip " + device + " -bin app.bin -hex2 riscv.hex -freq 100KHz -verify -svf p.svf",
          "",
          {{0, kApp}, {0xE0000, program}},
          0xE0000 + 100};
    r.riscv_hex = IntelHex(program, 0xE0000);
    SCOPED_TRACE(device);
    RunRow(r);
  }
}

TEST(SpiSvfPlay, GoldenAreaEraseOnTr7) {
  // The flash starts full of data; the golden area alone is erased.
  std::string initial = RandomBytes(0x100000, 9);
  Row r{"sector_erase_4k -erase_area golden -verify on TR7",
        {Target("tr7_4", arch_const::kIdcodeTr7_4)},
        "exec [file join $::env(ZR_ROOT) bin sim_bit] -device tr7_4 -o t.bit; "
        "svfgen -scan_mode sector_erase_4k -bit t.bit -erase_area golden -verify -flash GD25Q80C -freq 100KHz "
        "-svf p.svf",
        "",
        {{0, initial.substr(0, 0x60000)}, {0x60000, std::string(0xA0000, '\xFF')}},
        0x70000};
  r.initial = initial;
  RunRow(r);
}

// -verify_sram_only against the frames that prog_sram loaded: it passes,
// and fails once one frame bit reads back flipped.
TEST(SpiSvfPlay, VerifySramOnlyChecksTheLoadedFrames) {
  qn_test::TempDir dir;
  auto sim_bit = qn_test::RunProgram(qn_test::StageBin("sim_bit"),
                                     {"-device", "tr6_4", "-o", (dir / "t.bit").string(), "-seed", "7"});
  ASSERT_EQ(sim_bit.exit_code, 0) << sim_bit.err;
  auto gen = Shell(dir.path(),
                   "puts rc=[catch {svfgen -scan_mode prog_sram -bit t.bit -svf load.svf}]\n"
                   "puts rc=[catch {svfgen -scan_mode prog_sram -bit t.bit -svf vo.svf -verify_sram_only}]\n");
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  const std::vector<uint32_t> ids = {arch_const::kIdcodeTr6_4};
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "one frame bit flipped" : "as loaded");
    const std::string chain = std::string("{\"devices\":[{\"device\":\"tr6_4\"") +
                              (flip ? ",\"flip_frame_bit\":{\"frame\":3,\"bit\":100}" : "") + "}]}";
    {
      Sim sim(dir.path(), chain, flip ? "f" : "g");
      EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"load.svf", "vo.svf"}), (std::vector<bool>{true, !flip}));
    }
    if (fs::exists("/usr/bin/openocd")) {
      Sim sim(dir.path(), chain, flip ? "of" : "og", OpenocdServer());
      EXPECT_EQ(PlayOpenocd(dir.path(), sim.port(), {"load.svf", "vo.svf"}, ids), (std::vector<bool>{true, !flip}));
    }
  }
}

// -bg_prog_sram leaves "dump.txt" only while the download-debug switch is
// on: each named row of the bitstream, then its hex; the SVF is the same.
TEST(SpiSvfPlay, BackgroundLoadDumpsItsRowsInDebugOnly) {
  qn_test::TempDir dir;
  auto sim_bit = qn_test::RunProgram(qn_test::StageBin("sim_bit"),
                                     {"-device", "tr6_4", "-o", (dir / "t.bit").string(), "-seed", "7"});
  ASSERT_EQ(sim_bit.exit_code, 0) << sim_bit.err;
  auto gen = Shell(dir.path(),
                   "puts rc=[catch {svfgen -scan_mode prog_sram -bit t.bit -svf a.svf -bg_prog_sram}]\n"
                   "puts dump=[file exists dump.txt]\n"
                   "set_gui_param download_debug 1\n"
                   "puts rc=[catch {svfgen -scan_mode prog_sram -bit t.bit -svf b.svf -bg_prog_sram}]\n");
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  EXPECT_NE(gen.out.find("dump=0"), std::string::npos) << gen.out;
  EXPECT_EQ(qn_test::ReadFile(dir / "a.svf"), qn_test::ReadFile(dir / "b.svf"));
  const auto lines = qn_test::SplitLines(qn_test::ReadFile(dir / "dump.txt"));
  ASSERT_GE(lines.size(), 8u);
  ASSERT_EQ(lines.size() % 2, 0u);
  for (size_t i = 1; i < lines.size(); i += 2)
    EXPECT_EQ(lines[i].find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << lines[i];
  // The sync word is named by its own bits; the IDCODE check carries the
  // part's IDCODE after its command word.
  char id[16];
  std::snprintf(id, sizeof id, "%08x", arch_const::kIdcodeTr6_4);
  bool sync = false, idcode = false;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    sync = sync || (lines[i] == "11001100" && lines[i + 1] == "cc55aa33");
    idcode = idcode || (lines[i] == "VERIFY_IDCODE" && lines[i + 1].rfind(std::string("f0000006") + id, 0) == 0);
  }
  EXPECT_TRUE(sync);
  EXPECT_TRUE(idcode);
}

// -enable_loop: busy polls in place of the fixed waits.  Each family's
// file, played by program_svf into a flash that reads busy at the first
// polls after every write, repeats its polls until the flash is ready and
// leaves the flash written, with no error line; a flash that never gets
// ready runs every loop out, which fails the play.
TEST(SpiSvfPlay, EnableLoopPollsUntilTheFlashIsReady) {
  struct Family {
    const char* chip;
    const char* flash;
    const char* flash_json;  // the simulated flash's busy model and more keys
  };
  // Busy for two status reads after each write.  The status writes before
  // the image (quad enable, NW2) and TR9's feature code after it wait a
  // fixed time, as the generator writes them, so those flashes are busy
  // for a time instead, one that outlasts the first polls.
  const char* const polls = "\"busy_polls\":\"2\"";
  const char* const timed = "\"busy\":{\"page\":\"400\",\"sector\":\"800\",\"block\":\"800\",\"status\":\"100\"}";
  const std::vector<Family> families = {
      {"mz5_6", "GD25Q80C", polls},
      {"varkel_20", "GD25Q80C", polls},
      {"tr6_4", "GD25Q80C", polls},
      {"tr7_4", "GD25Q80C", polls},
      {"tr9l150", "GD25Q16C", timed},
      {"nw2_400", "W25Q256JV", "\"busy\":{\"page\":\"400\",\"block\":\"800\",\"status\":\"100\"},"
                               "\"size\":\"0x2000000\",\"guarded\":true"},
  };
  const std::string image = RandomBytes(3000, 4);
  for (const Family& f : families) {
    SCOPED_TRACE(f.chip);
    qn_test::TempDir dir;
    qn_test::WriteFile(dir / "app.bin", image);
    auto gen = Shell(dir.path(), std::string("puts rc=[catch {svfgen -scan_mode prog_spi -chip ") + f.chip +
                                     " -bin app.bin -flash " + f.flash + " -verify -enable_loop -freq 100KHz -svf p.svf}]\n");
    ASSERT_NE(gen.out.find("rc=0"), std::string::npos) << gen.out;
    const std::string svf = qn_test::ReadFile(dir / "p.svf");
    ASSERT_NE(svf.find("LOOP 100 ;"), std::string::npos);
    const std::string chain = std::string("{\"devices\":[{\"device\":\"") + f.chip +
                              "\",\"flash\":{" + f.flash_json + "}}]}";
    const std::string play = "puts \"rc=[catch {program_svf -svf p.svf}]\"\n";
    {
      Sim sim(dir.path(), chain, "ready");
      auto r = Shell(dir.path(), "connect_cable -host_name 127.0.0.1:" + std::to_string(sim.port()) + "\n" + play);
      EXPECT_NE(r.out.find("rc=0"), std::string::npos) << r.out << r.err;
      for (const char* line : {"PRG-9507", "PRG-9512", "Total error line", "PRG-9010"})
        EXPECT_EQ((r.out + r.err).find(line), std::string::npos) << line << "\n" << r.out << r.err;
      const std::string flash = sim.Dump(image);
      ASSERT_GE(flash.size(), image.size());
      EXPECT_TRUE(flash.compare(0, image.size(), image) == 0);
    }
    {
      Sim sim(dir.path(), chain, "never", {"--flash-busy-forever"});
      auto r = Shell(dir.path(), "connect_cable -host_name 127.0.0.1:" + std::to_string(sim.port()) + "\n" + play);
      EXPECT_NE(r.out.find("rc=1"), std::string::npos) << r.out << r.err;
      EXPECT_NE((r.out + r.err).find("Total error line"), std::string::npos) << r.out << r.err;
    }
  }
}

}  // namespace

namespace {

// The first listed default standard part of each die of the device table.
std::vector<std::pair<std::string, std::string>> FamilyParts() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const DeviceRecord& r : GetStaticDeviceRecords()) {
    if (r.kind != 0 || !r.listed || !r.is_default) continue;
    const ChipType chip(r.device_name);
    bool seen = chip.die_name.empty();
    for (const auto& f : out) seen = seen || f.first == chip.die_name;
    if (!seen) out.emplace_back(chip.die_name, r.device_name);
  }
  return out;
}

// svfgen's SPI programming and verify SVF for the default part of every
// family, played by program_svf into probehost with that part's chain: the
// flash then holds the image and the verify passes.  The cells are printed.
TEST(SpiSvfPlay, EveryFamilyProgramsAndVerifies) {
  const auto parts = FamilyParts();
  ASSERT_GT(parts.size(), 8u);
  for (const auto& [die, device] : parts) {
    SCOPED_TRACE(device + " (" + die + ")");
    qn_test::TempDir dir;
    qn_test::WriteFile(dir / "app.bin", kApp);
    Sim sim(dir.path(),
            "{\"devices\":[{\"device\":\"" + device + "\",\"flash\":{" + kFastBusy +
                ",\"jedec_id\":\"0xC84014\",\"size\":\"0x100000\"}}]}",
            "family");
    const std::string options = " -chip " + device + " -flash GD25Q80C -verify";
    if (ChipType(device).is_kv9000_group) {
      // svfgen has no SPI flash modes for these dies: refused, nothing written.
      const auto run = Shell(dir.path(), "puts rc=[catch {" + SpiLines("prog_spi", "p.svf", options) + "}]\n");
      const std::string refusal = "Device : " + device + ", doesn`t support current mode: prog_spi";
      EXPECT_NE(run.out.find("PRG-8001 ERROR: SvfGen: " + refusal), std::string::npos) << run.out.substr(0, 4000);
      EXPECT_NE(run.out.find("rc=1"), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "p.svf"));
      std::printf("[cell] svfgen prog_spi/verify_spi x %s (%s): skipped, refused: %s\n", device.c_str(), die.c_str(),
                  refusal.c_str());
      continue;
    }
    const std::string script = "connect_cable -host_name 127.0.0.1:" + std::to_string(sim.port()) +
                               "\nputs rc=[catch {" + SpiLines("prog_spi", "p.svf", options) + "}]\nputs rc=[catch {" +
                               SpiLines("verify_spi", "v.svf", options) +
                               "}]\nputs rc=[catch {program_svf -svf p.svf}]\nputs rc=[catch {program_svf -svf v.svf}]\n";
    const auto run = Shell(dir.path(), script);
    EXPECT_EQ(run.out.find("rc=1"), std::string::npos) << run.out.substr(0, 4000);
    size_t passed = 0;
    for (size_t at = 0; (at = run.out.find("rc=0", at)) != std::string::npos; at += 4) ++passed;
    EXPECT_EQ(passed, 4u) << run.out.substr(0, 4000);
    const std::string flash = sim.Dump(kApp);
    ASSERT_GE(flash.size(), kApp.size());
    EXPECT_TRUE(flash.compare(0, kApp.size(), kApp) == 0) << "the flash does not hold the image";
    std::printf("[cell] svfgen prog_spi/verify_spi x %s (%s): ran\n", device.c_str(), die.c_str());
  }
}

}  // namespace
