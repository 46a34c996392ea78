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

#include "arch/open_constants.h"
#include "loopback_wait.h"
#include "platform/process.h"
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
    port_ = qn_test::FreeLoopbackPort();
    std::vector<std::string> args = {qn_test::StageBin("probehost").string(), "-r", "-f", "1", "-s",
                                     std::to_string(port_), "--chain", file.string(), "--flash-dump", dump_.string(),
                                     "--max-seconds", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(ph_.Start(args));
    EXPECT_TRUE(qn_test::WaitListening(port_));
  }
  ~Sim() {
    ph_.Kill(9);
    ph_.Wait(5000);
  }
  int port() const { return port_; }
  // The dump after the last client left (waits for it to appear anew).
  std::string Dump() const {
    for (int i = 0; i < 100 && !fs::exists(dump_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return qn_test::ReadFile(dump_);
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

struct Row {
  const char* name;
  std::vector<Tap> chain;   // from TDI; the target is the one whose json holds "TARGET"
  int level;                // of the target (1-based)
  std::string svfgen;       // options of both svfgen lines beyond mode, input and file
  size_t image_bytes;
  uint32_t image_addr;      // where the image lands
  uint32_t jump_at;         // 0: no jump header to check; else where its block starts
  std::string flash_extra;  // more keys of the target's flash
  std::string also_play;    // an svfgen line whose SVF must pass after programming (empty: none)
};

std::string ChainJson(const Row& r, const std::string& flash_image) {
  std::string s = "{\"devices\":[";
  for (size_t i = 0; i < r.chain.size(); ++i) {
    std::string d = r.chain[i].json;
    const size_t at = d.find("TARGET");
    if (at != std::string::npos) {
      std::string flash = std::string("\"flash\":{") + kFastBusy + r.flash_extra;
      if (!flash_image.empty()) flash += ",\"image\":\"" + flash_image + "\"";
      flash += "}";
      d.replace(at, 6, flash);
    }
    s += (i ? "," : "") + d + "}";
  }
  return s + "]}";
}

// The jump block that a golden image's first pass writes: 64 '1' bits,
// the sync word, the jump word with the 24-bit golden address and the
// CRC-16 of those 64 bits (bit 0 first, checked with crcmod), 64 '1' bits.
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
  const std::string image = RandomBytes(r.image_bytes, 18);
  qn_test::WriteFile(dir / "app.bin", image);
  std::string chain_opts;
  if (r.chain.size() > 1)
    chain_opts = " -level " + std::to_string(r.level) + " -total " + std::to_string(r.chain.size());
  std::string script = "puts rc=[catch {svfgen -scan_mode prog_spi -bin app.bin -svf p.svf " + r.svfgen + chain_opts +
                       "}]\nputs rc=[catch {svfgen -scan_mode verify_spi -bin app.bin -svf v.svf " + r.svfgen +
                       chain_opts + "}]\n";
  std::vector<std::string> after = {"p.svf", "v.svf"};
  if (!r.also_play.empty()) {
    script += "puts rc=[catch {" + r.also_play + chain_opts + "}]\n";
    after.push_back("x.svf");
  }
  auto gen = Shell(dir.path(), script);
  ASSERT_EQ(gen.out.find("rc=1"), std::string::npos) << gen.out;
  std::vector<uint32_t> ids;
  for (const Tap& t : r.chain) ids.push_back(t.idcode);
  const bool have_openocd = fs::exists("/usr/bin/openocd");

  auto check_flash = [&](const std::string& flash, const char* player) {
    SCOPED_TRACE(player);
    ASSERT_GE(flash.size(), r.image_addr + image.size());
    EXPECT_TRUE(flash.compare(r.image_addr, image.size(), image) == 0) << "image not in the flash";
    // Beyond the image's last page nothing was written.
    const size_t end = r.image_addr + (image.size() + 255) / 256 * 256;
    const size_t tail = std::min<size_t>(flash.size(), end + 0x10000) - (r.image_addr + image.size());
    EXPECT_EQ(flash.substr(r.image_addr + image.size(), tail).find_first_not_of('\xFF'), std::string::npos);
    if (r.jump_at) CheckJumpBlock(flash, r.jump_at, r.image_addr, dir.path());
  };

  std::string programmed;
  {
    Sim sim(dir.path(), ChainJson(r, ""), "good");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), after), std::vector<bool>(after.size(), true));
    programmed = sim.Dump();
    check_flash(programmed, "program_svf");
  }
  if (have_openocd) {
    Sim sim(dir.path(), ChainJson(r, ""), "ocd");
    EXPECT_EQ(PlayOpenocd(dir.path(), sim.port(), {"p.svf", "v.svf"}, ids), (std::vector<bool>{true, true}));
    check_flash(sim.Dump(), "openocd");
  }
  // The programmed flash with one byte of the image read flipped.
  qn_test::WriteFile(dir / "programmed.bin", programmed);
  const std::string flipped = ChainJson(r, (dir / "programmed.bin").string());
  const std::vector<std::string> flip = {"--flash-flip-byte", std::to_string(r.image_addr + image.size() / 2)};
  {
    Sim sim(dir.path(), ChainJson(r, (dir / "programmed.bin").string()), "same");
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"v.svf"}), std::vector<bool>{true});
  }
  {
    Sim sim(dir.path(), flipped, "flip", flip);
    EXPECT_EQ(PlayProgram(dir.path(), sim.port(), {"v.svf"}), std::vector<bool>{false});
  }
  if (have_openocd) {
    Sim sim(dir.path(), flipped, "ocd_flip", flip);
    EXPECT_EQ(PlayOpenocd(dir.path(), sim.port(), {"v.svf"}, ids), std::vector<bool>{false});
  }
}

Tap Target(const std::string& device, uint32_t id) { return {"{\"device\":\"" + device + "\",TARGET", id}; }

const char* kSlow = " -freq 100KHz";

TEST(SpiSvfPlay, Mz5Alone) {
  RunRow({"MZ5 alone", {Target("mz5_6", arch_const::kIdcodeMz5_6)}, 1,
          std::string("-chip mz5_6 -flash GD25Q80C -verify") + kSlow, 5000, 0, 0, "", ""});
}

TEST(SpiSvfPlay, Qv3DirectSecondOfThree) {
  RunRow({"QV3 at level 2 of 3, direct form",
          {Other(0), Target("varkel_20", arch_const::kIdcodeVarkel20), Other(1)},
          2,
          std::string("-chip varkel_20 -flash GD25Q80C -verify") + kSlow,
          3000,
          0,
          0,
          "",
          ""});
}

TEST(SpiSvfPlay, Tr6GoldenLock) {
  RunRow({"TR6 golden lock", {Target("tr6_4", arch_const::kIdcodeTr6_4)}, 1,
          std::string("-chip tr6_4 -flash GD25Q80C -golden_lock") + kSlow, 2000, 0, 0,
          ",\"size\":\"0x100000\",\"protect_by_status\":true",
          "svfgen -scan_mode check_status_lock -chip tr6_4 -svf x.svf"});
}

TEST(SpiSvfPlay, Tr7GoldenImage) {
  RunRow({"TR7 golden at 0x80000", {Target("tr7_4", arch_const::kIdcodeTr7_4)}, 1,
          std::string("-chip tr7_4 -flash GD25Q80C -start_addr 0x80000 -verify") + kSlow, 1500, 0x80000, 0x60000, "",
          ""});
}

TEST(SpiSvfPlay, Tr9lf0PagesDescending) {
  RunRow({"TR9LF0", {Target("tr9l150", arch_const::kIdcodeTr9l150)}, 1,
          std::string("-chip tr9l150 -flash GD25Q16C -verify") + kSlow, 2500, 0, 0, "", ""});
}

TEST(SpiSvfPlay, Nw2a400FourByteAddresses) {
  RunRow({"NW2A400, 256 Mbit flash", {Target("nw2_400", arch_const::kIdcodeNw2_400)}, 1,
          std::string("-chip nw2_400 -flash W25Q256JV -verify") + kSlow, 3000, 0, 0,
          ",\"size\":\"0x2000000\",\"guarded\":true", ""});
}

}  // namespace
