// download's NW road into the simulated target: the SPI flash modes of an
// NW2A400 (read-back, programming with and without 4-byte addresses, dual
// boot) through probehost on a loopback port; the nested lines from the
// diagnostic log, the flash's side from probehost's scan log and dump.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "bit_writer.h"
#include "commands/command_handlers.h"
#include "commands/download/download_cmd.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "log/log.h"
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
std::string Lines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string s;
  for (const auto& l : g_lines) s += l + "\n";
  return s;
}
void NoSleep(int) {}

class DownloadNw2Sim : public ::testing::Test {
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
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lines.clear();
    }
    ResetMessageRepeat();
    SetDownloadSleep(NoSleep);
    SetLogVerbosity(4);
    ClearLogQueue();
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    SetDownloadSleep(nullptr);
    SetLogVerbosity(0);
    ClearLogQueue();
    SetLogHook(nullptr);
    ClearServerHost();
    unsetenv("QN_PROBEHOST_ARGS");
  }
  // One device (NW2A400 unless named) with a guarded flash of `size` bytes
  // holding `image`; `extra`: further probehost options.
  void Start(const std::string& image, uint64_t size, const std::string& device = "nw2_400",
             const std::string& extra = "") {
    const std::string flash_image = image.empty() ? "" : ",\"image\":\"" + (dir_ / image).string() + "\"";
    qn_test::WriteFile(dir_ / "chain.json", "{\"devices\":[{\"device\":\"" + device +
                                                "\",\"flash\":{\"guarded\":true,\"mfg_plain\":false,"
                                                "\"size\":\"" + std::to_string(size) + "\"" + flash_image + "}}]}");
    setenv("QN_PROBEHOST_ARGS", ("--flash-dump " + (dir_ / "dump.bin").string() + " " + extra).c_str(), 1);
    front_ = std::make_unique<qn_test::ProbehostFront>(dir_ / "chain.json", dir_ / "scan.log");
    ASSERT_TRUE(front_->listening());
  }
  // A bitstream of the NW2A400 package: header lines, then the stream with
  // `fill` bytes of pattern (an all-ones page in the middle).
  std::string WriteBit(const std::string& name, size_t pages, const std::string& package = "NW2A400FBG900",
                       uint32_t idcode = arch_const::kIdcodeNw2_400) {
    bitw::WordStream s;
    s.Fill(2).Sync().Idcode(idcode);
    std::vector<uint32_t> words = s.words();
    uint32_t x = static_cast<uint32_t>(name.size()) * 7919u;
    while (words.size() * 4 < pages * 256) {
      x = x * 1103515245u + 12345u;
      words.push_back(x);
    }
    // Page 1 erased: never programmed.
    if (pages > 2)
      for (size_t i = 64; i < 128; ++i) words[i] = 0xFFFFFFFFu;
    bitw::WriteBytes(dir_ / name, bitw::EncodeBit({"# Package: " + package}, words));
    std::string bytes;
    for (uint32_t w : words)
      for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>(w >> (8 * k)));
    return bytes;
  }
  int Eval(const std::string& script) { return Tcl_Eval(GetThreadInterp(), script.c_str()); }
  std::vector<std::string> Nested() {
    std::vector<std::string> out;
    for (const auto& r : SnapshotLogQueue())
      if (r.module == "Download" && r.text.rfind("evaluate: ", 0) == 0) out.push_back(r.text.substr(10));
    return out;
  }
  std::vector<std::string> Spi() {
    std::vector<std::string> out;
    for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(dir_ / "scan.log")))
      if (l.rfind("SPI ", 0) == 0) out.push_back(l);
    return out;
  }
  // The flash as probehost wrote it when the last client left. probehost
  // writes it after the client is gone, so under load it can come late:
  // wait (up to 20 s) for it to begin with `expect`.
  std::string Dump(const std::string& expect) {
    std::string dump;
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::error_code ec;
      if (!std::filesystem::exists(dir_ / "dump.bin", ec)) continue;
      dump = qn_test::ReadFile(dir_ / "dump.bin");
      if (dump.size() >= expect.size() && dump.compare(0, expect.size(), expect) == 0) break;
    }
    return dump;
  }

  qn_test::TempDir dir_;
  std::filesystem::path old_cwd_;
  std::unique_ptr<qn_test::ProbehostFront> front_;
};

// probehost's default chain (one NW2A100, its flash as the NW line has it):
// the image lands in the flash; a flash that is not there, or a bridge that
// passes the guarded transactions through unopened (no transaction reaches
// the flash as a command), fails the road instead of passing for written.
TEST_F(DownloadNw2Sim, DefaultChainProgramsTheFlashAndAFlashThatTakesNothingFails) {
  const std::string bytes = WriteBit("nw.bit", 3, "NW2A100BG256", arch_const::kIdcodeNw2_100);
  const std::string dump = "--flash-dump " + (dir_ / "dump.bin").string();
  {
    setenv("QN_PROBEHOST_ARGS", dump.c_str(), 1);
    front_ = std::make_unique<qn_test::ProbehostFront>("", dir_ / "scan.log");
    ASSERT_TRUE(front_->listening());
    ASSERT_EQ(Eval("download -bit nw.bit -mode program_spi -v"), TCL_OK) << Lines();
    const std::string flash = Dump(bytes);
    ASSERT_GE(flash.size(), bytes.size());
    EXPECT_TRUE(flash.compare(0, bytes.size(), bytes) == 0);
    // The read-back gives the flash's bytes, not the zeros of a flash that
    // heard no command.
    ASSERT_EQ(Eval("download -mode rdbk_spi -start_addr 0 -data_length 64 -rdbk r.bin"), TCL_OK) << Lines();
    EXPECT_EQ(qn_test::ReadFile(dir_ / "r.bin"), bytes.substr(0, 64));
    front_.reset();
  }
  struct Case {
    const char* what;
    bool chain_file;  // an unguarded bridge in a chain file, else the default chain
    std::string extra;
    const char* message;
  } cases[] = {
      {"flash absent", false, " --flash-absent", "Get Flash ID error, please check connect."},
      {"unguarded bridge", true, "", "PRG-9550 ERROR: SPI flash write enable: the flash did not take the write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "dump.bin");
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_lines.clear();
    }
    if (c.chain_file)
      qn_test::WriteFile(dir_ / "chain.json", R"({"devices":[{"device":"nw2_100","flash":{"guarded":false}}]})");
    setenv("QN_PROBEHOST_ARGS", (dump + c.extra).c_str(), 1);
    front_ = std::make_unique<qn_test::ProbehostFront>(c.chain_file ? dir_ / "chain.json" : std::filesystem::path(),
                                                       dir_ / "scan.log");
    ASSERT_TRUE(front_->listening());
    EXPECT_EQ(Eval("download -bit nw.bit -mode program_spi -v"), TCL_ERROR) << Lines();
    EXPECT_NE(Lines().find(c.message), std::string::npos) << Lines();
    front_.reset();
  }
}

TEST_F(DownloadNw2Sim, FlashReadbackGivesTheFlashBytes) {
  std::string image(4096, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 37 + 11);
  bitw::WriteBytes(dir_ / "img.bin", image);
  Start("img.bin", 1 << 24);
  ASSERT_EQ(Eval("download -mode rdbk_spi -start_addr 0x100 -data_length 12 -rdbk r.bin"), TCL_OK) << Lines();
  EXPECT_EQ(qn_test::ReadFile(dir_ / "r.bin"), image.substr(0x100, 12));
  const std::vector<std::string> nested = Nested();
  // A read of no byte is refused, naming the option, and writes no file.
  for (const char* line : {"download -mode rdbk_spi -start_addr 0 -rdbk e.bin",
                           "download -mode rdbk_spi -start_addr 0 -data_length 0 -rdbk e.bin"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Eval(line), TCL_ERROR);
    EXPECT_NE(Lines().find("rdbk_spi needs the option -data_length"), std::string::npos) << Lines();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "e.bin"));
  }
  ASSERT_EQ(nested.size(), 2u) << Lines();
  EXPECT_EQ(nested[0],
            "bit_to_vec -chip NW2A400 -total_dev 1 -cur_dev 1 -bypass 11111111 -cable 0 -freq 3.000000 -m "
            "rdbk_spi -start_addr 0x100 -data_length 12");
  EXPECT_EQ(nested[1], "program -mode svf -p -spd 6 -cable 0");
  // A value that Tcl would substitute stays one word of the generator line.
  ClearLogQueue();
  ASSERT_EQ(Tcl_Eval(GetThreadInterp(), "download -mode rdbk_spi -start_addr {0x100 [exit 3]} -data_length 4 -rdbk q.bin"),
            TCL_OK)
      << Lines();
  EXPECT_NE(Nested().at(0).find(" -start_addr {0x100 [exit 3]} -data_length 4"), std::string::npos) << Nested().at(0);
  EXPECT_EQ(qn_test::ReadFile(dir_ / "q.bin"), image.substr(0x100, 4));
}

TEST_F(DownloadNw2Sim, ProgramWithFourByteAddressesSkipsErasedPagesAndVerifies) {
  Start("", 32u << 20);
  const std::string bytes = WriteBit("x.bit", 300);
  ASSERT_EQ(Eval("download -bit x.bit -mode program_spi -v -flashsize 256"), TCL_OK) << Lines();
  const std::vector<std::string> spi = Spi();
  size_t enter = spi.size(), first_erase = spi.size(), last_page = 0, exit = spi.size();
  size_t pages = 0;
  for (size_t i = 0; i < spi.size(); ++i) {
    const std::string& l = spi[i];
    if (l.rfind("SPI b7", 0) == 0 && enter == spi.size()) enter = i;
    if (l.rfind("SPI d8", 0) == 0 && first_erase == spi.size()) first_erase = i;
    if (l.rfind("SPI 02", 0) == 0) {
      last_page = i;
      ++pages;
    }
    if (l.rfind("SPI e9", 0) == 0) exit = i;
  }
  ASSERT_LT(enter, first_erase) << qn_test::ReadFile(dir_ / "scan.log").substr(0, 4000);
  EXPECT_LT(last_page, exit);
  EXPECT_NE(exit, spi.size());
  EXPECT_EQ(pages, 299u);  // the erased page is not written
  const std::string dump = Dump(bytes);
  ASSERT_GE(dump.size(), bytes.size());
  EXPECT_TRUE(dump.compare(0, bytes.size(), bytes) == 0);
}

TEST_F(DownloadNw2Sim, DualBootPlacesPrimaryJumpAndGolden) {
  Start("", 32u << 20);
  const std::string primary = WriteBit("p.bit", 3);
  const std::string golden = WriteBit("g.bit", 2);
  WriteBit("o.bit", 2, "NW2A400SFG676");
  EXPECT_EQ(Eval("download -bit p.bit -mode dual_boot -bit2 o.bit -flashsize 256"), TCL_ERROR);
  EXPECT_NE(Lines().find("PRG-8000 ERROR: Dual boot used different device bitstreams"), std::string::npos) << Lines();
  ClearLogQueue();
  ASSERT_EQ(Eval("download -bit p.bit -mode dual_boot -bit2 g.bit -flashsize 256"), TCL_OK) << Lines();
  const std::vector<std::string> nested = Nested();
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0].rfind("bit_to_vec -cable 0 -freq 3.000000 -m dual_boot -flashsize 256 -bit \"p.bit\" -bit2 g.bit "
                            "-chip NW2A400FBG900",
                            0),
            0u)
      << nested[0];
  const std::string dump = Dump(primary);
  EXPECT_TRUE(dump.compare(0, primary.size(), primary) == 0);
  // The golden image at the die's golden address, the jump image at its
  // jump address: both written, neither erased flash.
  const std::vector<std::string> spi = Spi();
  std::vector<uint64_t> page_addresses;
  for (const std::string& l : spi) {
    if (l.rfind("SPI 02 addr ", 0) != 0) continue;
    page_addresses.push_back(std::stoull(l.substr(12), nullptr, 16));
  }
  ASSERT_GE(page_addresses.size(), 4u);
  EXPECT_EQ(page_addresses.front(), 0u);
  const uint64_t golden_at = page_addresses.back() - 256 * ((golden.size() - 1) / 256);
  EXPECT_TRUE(dump.compare(golden_at, golden.size(), golden) == 0) << golden_at;
  bool jump_between = false;
  for (uint64_t a : page_addresses) jump_between = jump_between || (a >= 0x1000 && a < golden_at);
  EXPECT_TRUE(jump_between);
}

// A configuration stream of frames at row 0, sector 0, column 0, minors
// 0, 1, 2 (CRC-closed), then the start command.
struct ConfigStream {
  std::vector<uint32_t> words;
  std::vector<std::vector<uint32_t>> frames;
};
ConfigStream MakeConfig(uint32_t idcode, bool bad_crc = false) {
  ConfigStream c;
  for (uint32_t k = 0; k < 3; ++k) c.frames.push_back(bitw::PatternFrame(k + 1));
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(idcode).Asr(0).Frames(c.frames, 1);
  c.words = s.words();
  if (bad_crc) c.words.back() ^= 1;  // the frame packet's closing CRC word
  bitw::WordStream tail;
  tail.Cmd(5).Noop(4);
  c.words.insert(c.words.end(), tail.words().begin(), tail.words().end());
  return c;
}

// A frame as save_sram writes it: the captured bits in shift order (word 0
// first, low bit first), four to a hex digit.
std::string CapturedHex(const std::vector<uint32_t>& frame) {
  std::string bits;
  for (uint32_t w : frame)
    for (int b = 0; b < 32; ++b) bits += (w >> b) & 1 ? '1' : '0';
  std::string hex;
  for (size_t at = 0; at < bits.size(); at += 4)
    hex += "0123456789ABCDEF"[std::stoi(bits.substr(at, 4), nullptr, 2)];
  return hex;
}

TEST_F(DownloadNw2Sim, JtagDownloadConfiguresTheModelAndReadsItBack) {
  Start("", 1 << 22, "mz6_1");
  const ConfigStream c = MakeConfig(arch_const::kIdcodeMz6_1);
  bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Package: MZ6L10CG256"}, c.words));
  ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
  const std::vector<std::string> nested = Nested();
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0],
            "bit_to_vec -chip MZ6L10CG256 -total_dev 1 -cur_dev 1 -bypass 11111111 -cable 0 -freq 3.000000 -m jtag -bit "
            "\"x.bit\"");
  EXPECT_EQ(nested[1], "program -mode svf -p -spd 6 -cable 0");
  ASSERT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_OK) << Lines();
  ASSERT_EQ(Eval("download -bit x.bit -mode save_sram -rdbk s.txt"), TCL_OK) << Lines();
  const std::vector<std::string> lines = qn_test::SplitLines(qn_test::ReadFile(dir_ / "s.txt"));
  ASSERT_EQ(lines.size(), 2u * 524);
  EXPECT_EQ(lines[0], "00000000 //row 0, sec 0, col 0, mif 0");
  EXPECT_EQ(lines[2], "00000001 //row 0, sec 0, col 0, mif 1");
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(lines[2 * k + 1], CapturedHex(c.frames[k])) << k;
  EXPECT_EQ(lines[7], std::string(648, '0'));
}

// The SVF that bit_to_vec records for the configuration, played by
// openocd's svf over its remote bit-bang driver: the model takes the load
// and the recorded DONE check passes; the program's read-back then agrees.
TEST_F(DownloadNw2Sim, RecordedConfigurationPlaysInOpenocd) {
  if (!std::filesystem::exists("/usr/bin/openocd")) GTEST_SKIP() << "openocd not installed";
  const ConfigStream c = MakeConfig(arch_const::kIdcodeMz6_1);
  bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Package: MZ6L10CG256"}, c.words));
  ASSERT_EQ(Eval("debug_mode ON"), TCL_OK);
  ASSERT_EQ(Eval("bit_to_vec -chip MZ6L10CG256 -m jtag -bit x.bit"), TCL_OK) << Lines();
  ASSERT_EQ(Eval("export_program_log -svf load.svf"), TCL_OK) << Lines();
  Eval("debug_mode OFF");
  Start("", 1 << 22, "mz6_1");
  const std::string port = std::to_string(GetServerPort());
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", arch_const::kIdcodeMz6_1);
  const std::string setup =
      "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
      "remote_bitbang host 127.0.0.1; remote_bitbang port " + port +
      "; adapter speed 1000; transport select jtag; jtag newtap d0 tap -irlen 8 -expected-id " + id + "; ";
  qn_test::RunOptions opts;
  opts.cwd = dir_.path();
  opts.timeout_ms = 120000;
  qn_test::RunResult r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = qn_test::RunProgram("/usr/bin/openocd", {"-c", setup, "-c", "init", "-c", "svf -quiet load.svf", "-c", "shutdown"},
                            opts);
    // openocd's driver gives up on a socket that cannot take a write at once.
    if (r.err.find("Resource temporarily unavailable") == std::string::npos) break;
  }
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 4000);
  EXPECT_NE(r.err.find("0 errors"), std::string::npos) << r.err.substr(0, 4000);
  ASSERT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_OK) << Lines();
}

TEST_F(DownloadNw2Sim, ABadCrcWordFailsTheDownload) {
  Start("", 1 << 22, "mz6_1");
  bitw::WriteBytes(dir_ / "x.bit",
                   bitw::EncodeBit({"# Package: MZ6L10CG256"}, MakeConfig(arch_const::kIdcodeMz6_1, true).words));
  EXPECT_EQ(Eval("download -bit x.bit"), TCL_ERROR) << Lines();
}

TEST_F(DownloadNw2Sim, AFlippedFrameBitFailsTheReadbackVerify) {
  Start("", 1 << 22, "mz6_1", "--frame-flip 1:40:7");
  const ConfigStream c = MakeConfig(arch_const::kIdcodeMz6_1);
  bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Package: MZ6L10CG256"}, c.words));
  ASSERT_EQ(Eval("download -bit x.bit"), TCL_OK) << Lines();
  EXPECT_EQ(Eval("download -bit x.bit -mode x_rdbk"), TCL_ERROR);
  EXPECT_NE(Lines().find("PRG-9507 ERROR:"), std::string::npos) << Lines();
}

// The processing-system accesses that download made, from the scan log.
std::vector<std::string> ApbLines(const std::filesystem::path& log) {
  std::vector<std::string> out;
  for (const auto& l : qn_test::SplitLines(qn_test::ReadFile(log)))
    if (l.rfind("PSTAP ", 0) == 0) out.push_back(l);
  return out;
}

TEST_F(DownloadNw2Sim, Kv9000IsolationIsOpenedAroundTheRoadAndClosedAlsoOnFailure) {
  const std::string kv9000 = R"({"device":"kd4_90"})";
  const std::string port =
      R"({"device":"dap","idcode":"0x5BA00477","ir_length":4,"ps_tap":{}},)"
      R"({"device":"mcu","idcode":"0x0710156B","ir_length":4},{"device":"mcu2","idcode":"0x1C900A6D","ir_length":5})";
  const ConfigStream good = MakeConfig(arch_const::kIdcodeKd4_90);
  bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Package: KD4A90BG484"}, good.words));
  bitw::WriteBytes(dir_ / "bad.bit",
                   bitw::EncodeBit({"# Package: KD4A90BG484"}, MakeConfig(arch_const::kIdcodeKd4_90, true).words));
  const std::vector<std::string> around = {
      "PSTAP 1 read f8801450 = 00000000", "PSTAP 1 write f8801450 = 00000000", "PSTAP 1 read f8806180 = 00000000",
      "PSTAP 1 write f8801450 = 00000080"};
  // bit_to_vec is told the chain the scan found: the die's four TAPs, or
  // its main TAP alone.
  const std::string quad(21, '1');
  struct Case {
    std::string chain;
    const char* file;
    int rc;
    std::vector<std::string> apb;
    std::string bypass;
  } cases[] = {
      {kv9000 + "," + port, "x.bit", TCL_OK, around, quad},
      {kv9000 + "," + port, "bad.bit", TCL_ERROR, around, quad},
      {kv9000, "x.bit", TCL_OK, {}, "11111111"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain + " " + c.file);
    const std::filesystem::path chain = dir_ / ("chain" + std::to_string(n) + ".json");
    const std::filesystem::path log = dir_ / ("scan" + std::to_string(n++) + ".log");
    qn_test::WriteFile(chain, "{\"devices\":[" + c.chain + "]}");
    qn_test::ProbehostFront front(chain, log);
    ASSERT_TRUE(front.listening());
    ClearLogQueue();
    EXPECT_EQ(Eval(std::string("download -bit ") + c.file), c.rc) << Lines();
    EXPECT_EQ(ApbLines(log), c.apb);
    const std::vector<std::string> nested = Nested();
    ASSERT_FALSE(nested.empty());
    EXPECT_EQ(nested[0].rfind("bit_to_vec -chip KD4A90 -total_dev 1 -cur_dev 1 -bypass " + c.bypass + " -cable 0", 0),
              0u)
        << nested[0];
  }
}

// A KV9000 with its debug port on a chain of two devices: without -bypass
// every device takes the default instruction, as with the list written out,
// the processing-system accesses find the die's own TAPs among them, and
// bit_to_vec is told the die's four TAPs in the target's entry.
TEST_F(DownloadNw2Sim, Kv9000InAChainWithoutBypassPlaysAsWithTheDefaultsWrittenOut) {
  const std::string chain_json =
      R"({"devices":[{"device":"varkel_20"},{"device":"kd4_90"},)"
      R"({"device":"dap","idcode":"0x5BA00477","ir_length":4,"ps_tap":{}},)"
      R"({"device":"mcu","idcode":"0x0710156B","ir_length":4},{"device":"mcu2","idcode":"0x1C900A6D","ir_length":5}]})";
  bitw::WriteBytes(dir_ / "x.bit",
                   bitw::EncodeBit({"# Package: KD4A90BG484"}, MakeConfig(arch_const::kIdcodeKd4_90).words));
  const std::vector<std::string> around = {
      "PSTAP 2 read f8801450 = 00000000", "PSTAP 2 write f8801450 = 00000000", "PSTAP 2 read f8806180 = 00000000",
      "PSTAP 2 write f8801450 = 00000080"};
  const struct {
    const char* words;
    const char* bypass;
  } cases[] = {
      {"", "11111111_111111111111111111111"},
      {" -bypass 11111111_11111111", "11111111_111111111111111111111"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const std::filesystem::path chain = dir_ / ("chain" + std::to_string(n) + ".json");
    const std::filesystem::path log = dir_ / ("scan" + std::to_string(n++) + ".log");
    qn_test::WriteFile(chain, chain_json);
    qn_test::ProbehostFront front(chain, log);
    ASSERT_TRUE(front.listening());
    ClearLogQueue();
    EXPECT_EQ(Eval(std::string("download -bit x.bit -total_dev 2 -cur_dev 2") + c.words), TCL_OK) << Lines();
    EXPECT_EQ(ApbLines(log), around);
    const std::vector<std::string> nested = Nested();
    ASSERT_FALSE(nested.empty());
    const std::string head = std::string("bit_to_vec -chip KD4A90 -total_dev 2 -cur_dev 2 -bypass ") + c.bypass;
    EXPECT_EQ(nested[0].rfind(head + " -cable 0", 0), 0u) << nested[0];
  }
}

}  // namespace
