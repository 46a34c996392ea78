// bit_to_vec for the NW2 class, KV7000 and KV9000/KV9100 from the program's
// console: the parallel and serial files, the option refusals and the
// sequences the engine records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bit_writer.h"
#include "config/frame/frame_address.h"
#include "test_support.h"

namespace {

constexpr const char* kNw2A400 = "NW2A400FBG900";
constexpr const char* kNw2A100 = "NW2A100BG256";
constexpr const char* kMz6 = "MZ6L10CG256";

std::string ByteBits(uint8_t b) {
  std::string s;
  // The & binds tighter than the ?:, so the tested value is the single bit. The highest bit comes
  // first: 0xA5 gives "10100101".
  for (int k = 7; k >= 0; --k) s += (b >> k) & 1 ? '1' : '0';
  return s;
}

class Nw2BitToVec : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = qn_test::StageBin("qn_commands_prompt");
    // A skip in SetUp also keeps the test body from running, so a missing program does not show up
    // as failures.
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "program not built";
    opts_.cwd = dir_.path();
    opts_.env["ZR_ROOT"] = qn_test::StageDir().string();
    opts_.env["HOME"] = dir_.path().string();
  }
  // Each call starts a new process and feeds it the whole script on standard input. Settings, such
  // as debug_mode, and the recorded log last for one call, so commands that depend on each other
  // must share a script.
  qn_test::RunResult Shell(const std::string& input) {
    opts_.stdin_text = input;
    return qn_test::RunProgram(program_, {"-log", (dir_ / "run.log").string()}, opts_);
  }
  std::vector<std::string> Lines(const std::string& name) {
    return qn_test::SplitLines(qn_test::ReadFile(dir_ / name));
  }
  // A small configuration stream: sync, IDCODE, one frame packet at row 0,
  // then the done command when asked.
  std::vector<uint32_t> Stream(uint32_t idcode, bool done, std::vector<uint32_t> frame = bitw::PatternFrame(3)) {
    // The frame goes to address zero. Cmd(5) is the done command, whose presence decides whether a
    // read-back file gets the sync header.
    bitw::WordStream s;
    s.Fill(2).Sync().Noop().Idcode(idcode);
    s.Asr(cfg::FrameAddress(0, 0, 0, 0, 0).ToWord()).Frames({frame}, 1);
    if (done) s.Cmd(5);
    s.Noop(2);
    return s.words();
  }
  void WriteBit(const std::string& name, const std::vector<uint32_t>& words, const std::string& package) {
    bitw::WriteBytes(dir_ / name, bitw::EncodeBit({"# Package: " + package}, words));
  }
  // The data characters of the write-cycle rows (clock '1', chip select and
  // read/write '0') of a 32-bit parallel file, as words.
  std::vector<uint32_t> WrittenWords(const std::string& name) {
    std::vector<uint32_t> out;
    for (const std::string& l : Lines(name)) {
      // Four control characters and 32 data characters make 36. The filter has to come before the
      // conversion, because stoul in base 2 throws on a field that starts with anything but a
      // binary digit, such as H or L.
      if (l.size() < 36 || l[0] != '1' || l[1] != '0' || l[2] != '0') continue;
      out.push_back(static_cast<uint32_t>(std::stoul(l.substr(4, 32), nullptr, 2)));
    }
    return out;
  }
  std::string Svf() { return qn_test::ReadFile(dir_ / "log.svf"); }

  std::filesystem::path program_;
  qn_test::TempDir dir_;
  qn_test::RunOptions opts_;
};

TEST_F(Nw2BitToVec, ParallelDownloadSendsEachByteAsOneCycle) {
  const std::vector<uint32_t> words = Stream(arch_const::kIdcodeNw2_400, true);
  WriteBit("x.bit", words, kNw2A400);
  // The expected bus order is the most significant byte of each word first: 0x12345678 goes out as
  // 12, 34, 56, 78.
  std::string bytes;
  for (uint32_t w : words)
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>(w >> (8 * k)));
  // All three runs share one process, with the MZ6 part between two runs of the same NW2 part, so
  // a row layout kept from one run to the next would show in y.vec. The mode name is given in both
  // cases of letters.
  auto r = Shell(std::string("puts rc=[catch {bit_to_vec -chip ") + kNw2A400 +
                 " -m PCMX8 -bit x.bit -vec x.vec}]\n"
                 "puts rc=[catch {bit_to_vec -chip " + kMz6 + " -m pcmx8 -slt -bit x.bit -vec m.vec}]\n"
                 "puts rc=[catch {bit_to_vec -chip " + kNw2A400 + " -m pcmx8 -bit x.bit -vec y.vec}]\n");
  // Every run prints rc=0 or rc=1, so one search covers them all; the files read below show that
  // each run wrote its output.
  ASSERT_EQ(r.out.find("rc=1"), std::string::npos) << r.out;
  const std::vector<std::string> lines = Lines("x.vec");
  // One idle row pair opens the file, then each byte takes a row with the clock high and a row
  // with it low.
  ASSERT_EQ(lines.size(), 2 + 2 * bytes.size());
  // The second column is chip select: it is '1' in the idle pair and '0' in the data rows, so byte
  // 0xFF appears as "100111111111" and "000111111111".
  EXPECT_EQ(lines[0], "110100000000");
  EXPECT_EQ(lines[1], "010100000000");
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::string d = ByteBits(static_cast<uint8_t>(bytes[i]));
    ASSERT_EQ(lines[2 + 2 * i], "1001" + d) << i;
    ASSERT_EQ(lines[3 + 2 * i], "0001" + d) << i;
  }
  // MZ6 rows carry no control columns: -slt keeps the 8 characters after
  // the clock of each clock-'1' row.
  const std::vector<std::string> slt = Lines("m.vec");
  // Dropping the clock-'0' rows leaves one row for the idle cycle and one for each byte.
  ASSERT_EQ(slt.size(), 1 + bytes.size());
  EXPECT_EQ(slt[0], "00000000");
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(slt[1 + i], ByteBits(static_cast<uint8_t>(bytes[i]))) << i;
  // The next device of another die has its control columns again.
  EXPECT_EQ(Lines("y.vec"), lines);
}

TEST_F(Nw2BitToVec, ParallelReadbackWithoutDoneHasNoSyncHeaderAndEndsWithTheDoneTrailer) {
  // The two streams differ in the done command alone, so any difference at the head of the vector
  // files comes from it.
  WriteBit("n.bit", Stream(arch_const::kIdcodeNw2_400, false), kNw2A400);
  WriteBit("d.bit", Stream(arch_const::kIdcodeNw2_400, true), kNw2A400);
  // NW2A60C reads under the 7 x 2 default, more than its frame table has.
  WriteBit("c.bit", Stream(arch_const::kIdcodeNw2_60, true), "NW2A60CSG324");
  auto r = Shell(std::string("puts rc=[catch {bit_to_vec -chip ") + kNw2A400 +
                 " -m pcmx32 -verify -bit n.bit -vec n.vec}]\n"
                 "puts rc=[catch {bit_to_vec -chip " + kNw2A400 + " -m pcmx32 -verify -bit d.bit -vec d.vec}]\n"
                 "puts rc=[catch {bit_to_vec -chip NW2A60CSG324 -m pcmx8 -verify -cont -bit c.bit -vec c.vec}]\n");
  ASSERT_EQ(r.out.find("rc=1"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "c.vec"));
  EXPECT_NE(r.out.find("PRG-1000 : Find done frame in bitstream, will add sync word at header"), std::string::npos);
  // The CRC covers the command's header word and its value. Comparing it with a fixed number as
  // well keeps an error in the test's own CRC helper from passing unseen.
  const uint32_t crc = bitw::WordsCrc32({0x90300002u, 0x00000005u});
  EXPECT_EQ(crc, 0x1655E833u);
  const uint32_t sync_header[] = {0xFFFFFFFFu, 0x000000AAu, 0x11220044u, 0xFFFFFFFFu,
                                  0xFFFFFFFFu, 0xFFFFFFFFu, 0xCC55AA33u};
  for (const char* name : {"n.vec", "d.vec"}) {
    SCOPED_TRACE(name);
    const std::vector<uint32_t> w = WrittenWords(name);
    // The trailer takes 403 words, so this bound keeps the subtraction below from wrapping and
    // leaves words in front of it.
    ASSERT_GT(w.size(), 406u);
    // The first words after the idle cycles and the turn to writing.
    size_t at = 0;
    while (at < w.size() && w[at] == 0) ++at;
    if (std::string(name) == "d.vec") {
      // Moves `at` past the seven header words, so the NOOP checks that follow hold for both
      // files: at once in n.vec, after the header in d.vec.
      for (uint32_t s : sync_header) ASSERT_EQ(w[at++], s);
    }
    EXPECT_EQ(w[at], 0x80000000u);
    EXPECT_EQ(w[at + 1], 0x80000000u);
    // Trailer: 200 NOOPs, the done command with its CRC, 200 NOOPs.
    const size_t t = w.size() - 403;
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(w[t + i], 0x80000000u) << i;
    EXPECT_EQ(w[t + 200], 0x90300002u);
    EXPECT_EQ(w[t + 201], 0x00000005u);
    EXPECT_EQ(w[t + 202], crc);
    for (size_t i = 203; i < 403; ++i) ASSERT_EQ(w[t + i], 0x80000000u) << i;
  }
  // The frame is expected word by word: each word of the pattern frame
  // appears as H/L characters in a read row.
  const std::string text = qn_test::ReadFile(dir_ / "n.vec");
  const std::vector<uint32_t> frame = bitw::PatternFrame(3);
  // The first, a middle and the last word of the 81-word frame. The search shows that they are
  // present, not where they stand.
  for (size_t i : {size_t{0}, size_t{40}, size_t{80}}) {
    std::string hl;
    for (int b = 31; b >= 0; --b) hl += (frame[i] >> b) & 1 ? 'H' : 'L';
    EXPECT_NE(text.find(hl), std::string::npos) << i;
  }
}

TEST_F(Nw2BitToVec, SerialFileHasTwoRowsPerBit) {
  bitw::WriteBytes(dir_ / "s.bin", std::string("\xA5\x0F\x81", 3));
  auto r = Shell(std::string("puts rc=[catch {bit_to_vec -chip ") + kNw2A100 + " -m scm -bin s.bin -vec s.vec}]\n");
  ASSERT_NE(r.out.find("rc=0"), std::string::npos) << r.out;
  const std::vector<std::string> lines = Lines("s.vec");
  const std::string bits = ByteBits(0xA5) + ByteBits(0x0F) + ByteBits(0x81);
  // Three bytes of eight bits with two rows each.
  ASSERT_EQ(lines.size(), 48u);
  for (size_t i = 0; i < 24; ++i) {
    // The clock comes first and the data second. The bit is already there while the clock is low
    // and stays through the high row: a first bit of 1 gives "01", then "11".
    EXPECT_EQ(lines[2 * i], std::string("0") + bits[i]);
    EXPECT_EQ(lines[2 * i + 1], std::string("1") + bits[i]);
  }
}

TEST_F(Nw2BitToVec, RefusedOptionsAndModes) {
  // The stream's IDCODE belongs to the chip named in the commands, so a device mismatch is not
  // what the cases run into.
  WriteBit("x.bit", Stream(arch_const::kIdcodeNw2_100, true), kNw2A100);
  const std::string chip = std::string(" -chip ") + kNw2A100;
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"-m x_rdbk -bit x.bit -row 1 -sec 0 -column 2", "PRG-8000 ERROR: row, sec, column, minor all need setting value"},
      {"-m x_rdbk -bit x.bit -sec 0", "PRG-8000 ERROR: row, sec, column, minor all need setting value"},
      {"-m jtag -bit x.bit -total_dev 1 -cur_dev 2", "PRG-8000 ERROR: total_dev less than cur_dev"},
      {"-m jtag -bit x.bit -vec d.txt", "PRG-8003 ERROR: nw2 BitToVec: the vec file(d.txt) is invalid"},
      {"-m verify_spi -bit x.bit -vec d.txt", "PRG-8003 ERROR: nw2 BitToVec: the vec file(d.txt) is invalid"},
      {"-m rdbk_spi -flashsize 128 -start_addr 16777215 -data_length 2",
       "PRG-8000 ERROR: Operation will exceed SPI flash size"},
      {"-m rdbk_spi -data_length -4", "PRG-8000 ERROR: Operation will exceed SPI flash size"},
      {"-m no_such_mode -bit x.bit -vec z.vec", "PRG-9026 ERROR: Invalid mode type: no_such_mode"},
      {"-m pcmx8 -verify -bit x.bit -delay -10 -vec p.vec", "PRG-8000 ERROR: Invalid read-back delay"},
      {"-m dual_boot -bit x.bit -bit2 g.bin", "PRG-9527 ERROR: No golden bit file, or file name error: g.bin"},
      // The engine's file that cannot be written fails the command.
      {"-m reset_flash -vec no/such/dir/r.vec", "PRG-8002 ERROR: Cannot open file no/such/dir/r.vec"},
  };
  std::string script;
  for (const Case& c : cases) script += "puts rc=[catch {bit_to_vec" + chip + " " + c.args + "}]\n";
  // A 128 Mbit flash holds 16777216 bytes, so one byte at 16777215 is the last that fits. The
  // refused case above asks for two bytes from the same address.
  script += "puts ok=[catch {bit_to_vec" + chip + " -m rdbk_spi -flashsize 128 -start_addr 16777215 -data_length 1}]\n";
  auto r = Shell(script);
  size_t at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Searching from the previous result keeps the cases in order; the first two expect the same
    // text, and one print of it must not count for both.
    const size_t m = r.out.find(c.message, at);
    ASSERT_NE(m, std::string::npos) << r.out.substr(at);
    // The result is printed after catch returns, so the first "rc=" behind the message belongs to
    // the same case.
    const size_t rc = r.out.find("rc=", m);
    ASSERT_NE(rc, std::string::npos);
    EXPECT_EQ(r.out.substr(rc, 4), "rc=1");
    at = rc;
  }
  // The accepted run prints "ok=" instead of "rc=", which keeps it apart from the refused ones.
  EXPECT_NE(r.out.find("ok=0"), std::string::npos) << r.out;
  // Nothing written for a refused run.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "z.vec"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.vec"));
}

TEST_F(Nw2BitToVec, JtagConfigurationRecordsItsTitleAndFrequencyWaits) {
  // The upper-case extension is deliberate input: the command has to accept it as a bit file.
  WriteBit("design.BIT", Stream(arch_const::kIdcodeNw2_100, true), kNw2A100);
  auto r = Shell(std::string("debug_mode ON\nputs rc=[catch {bit_to_vec -chip ") + kNw2A100 +
                 " -m jtag -bit design.BIT -freq 2 -vec d.vec}]\nexport_program_log -svf log.svf\n");
  ASSERT_NE(r.out.find("rc=0"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "d.vec"));
  const std::string svf = Svf();
  // A reverse search limited to position 0 tests that the text starts with the title. In this mode
  // the title gives the chip as NW2, not as the full part name.
  EXPECT_EQ(svf.rfind("//bit_to_vec -chip NW2 -bit design.BIT\n", 0), 0u) << svf.substr(0, 200);
  EXPECT_NE(svf.find("SIR 8 TDI (39) ;\nRUNTEST 160000 TCK ;\nSIR 8 TDI (30) ;"), std::string::npos) << svf;
  // One data scan of the whole file after BURST, then the DONE check.
  const size_t burst = svf.find("SIR 8 TDI (3b) ;");
  ASSERT_NE(burst, std::string::npos);
  // The scan length counts the stream's words at 32 bits each, without the text header of the bit
  // file. The search starts at BURST, so an earlier scan of equal length does not count.
  const size_t bits = 32 * Stream(arch_const::kIdcodeNw2_100, true).size();
  EXPECT_NE(svf.find("SDR " + std::to_string(bits) + " TDI (", burst), std::string::npos);
  // The mask leaves bit 31 as the one bit compared; the others may read as anything.
  EXPECT_NE(svf.find("SIR 8 TDI (46) ;\nSDR 32 TDI (00000000) TDO (80000000) MASK (80000000) ;"), std::string::npos);
}

TEST_F(Nw2BitToVec, FlashReadScansByFlashSize) {
  struct Case {
    int mbit;
    const char* args;
    const char* expect;
  } cases[] = {
      // 24-bit addresses: 41 bits before the data, 2 bytes captured.
      {128, "-start_addr 0x100 -data_length 2", "SDR 57 TDI (0000000000100C0A5) RMASK (0FFFF0000000000000)"},
      {256, "-start_addr 0x100 -data_length 2", "SDR 16 TDI (EDA5) ;"},
  };
  std::string script = "debug_mode ON\n";
  for (const Case& c : cases) {
    // The log is exported after each read under a name that carries the flash size, so the two
    // reads can be examined apart.
    script += std::string("bit_to_vec -chip ") + kNw2A400 + " -m rdbk_spi -flashsize " + std::to_string(c.mbit) +
              " " + c.args + "\nexport_program_log -svf f" + std::to_string(c.mbit) + ".svf\n";
  }
  auto r = Shell(script);
  const std::string f128 = qn_test::ReadFile(dir_ / "f128.svf");
  const std::string f256 = qn_test::ReadFile(dir_ / "f256.svf");
  // The title prints the address in decimal, 0x100 as 256, and with no space after the option
  // name; the text must match it exactly.
  EXPECT_NE(f128.find("//bit_to_vec -chip NW2A400FBG900 -m rdbk_spi -start_addr256 -data_length 2"),
            std::string::npos)
      << f128.substr(0, 300);
  EXPECT_EQ(f128.find("EDA5"), std::string::npos);
  EXPECT_NE(f128.find("SDR 57 TDI ("), std::string::npos) << f128;
  // 57 bits are 41 before the data and 16 of data. The mask selects the data bits: 0xFFFF shifted
  // up by 41 is 1fffe0000000000.
  EXPECT_NE(f128.find("RMASK (1fffe0000000000)"), std::string::npos) << f128;
  // 32-bit addresses: entered and left around the read, data from bit 49.
  const size_t enter = f256.find("SDR 16 TDI (EDA5) ;");
  const size_t read = f256.find("SDR 65 TDI (");
  const size_t exit = f256.find("SDR 16 TDI (97A5) ;");
  ASSERT_NE(enter, std::string::npos) << f256;
  ASSERT_NE(read, std::string::npos) << f256;
  ASSERT_NE(exit, std::string::npos) << f256;
  EXPECT_LT(enter, read);
  EXPECT_LT(read, exit);
  // Eight more address bits move the data up by eight, so the scan has 49 + 16 = 65 bits and the
  // mask is 0xFFFF shifted up by 49.
  EXPECT_NE(f256.find("RMASK (1fffe000000000000)"), std::string::npos) << f256;
}

TEST_F(Nw2BitToVec, FrameReadbackScansByGeneration) {
  // Two words that are not zero in a frame of zeros make the order of words in the scan visible.
  std::vector<uint32_t> two(81, 0);
  two[0] = 0x11111111u;
  two[1] = 0x2222ABCDu;
  WriteBit("x.bit", Stream(arch_const::kIdcodeNw2_400, true, two), kNw2A400);
  auto r = Shell(std::string("debug_mode ON\nbit_to_vec -chip ") + kNw2A400 +
                 " -m x_rdbk -bit x.bit -rst_crc\nexport_program_log -svf x.svf\n"
                 "bit_to_vec -chip " + kNw2A400 + " -m save_sram\nexport_program_log -svf s.svf\n"
                 "bit_to_vec -chip NW3A106FG676 -m save_sram -xrdbk_using_isc_enable\nexport_program_log -svf k.svf\n");
  const std::string x = qn_test::ReadFile(dir_ / "x.svf");
  EXPECT_NE(x.find("//bit_to_vec -chip NW2A400FBG900 -m x_rdbk -bit x.bit"), std::string::npos) << x.substr(0, 200);
  EXPECT_NE(x.find("SIR 8 TDI (30) ;\nRUNTEST 1000 TCK ;\nSIR 8 TDI (61) ;\nRUNTEST 1000 TCK ;"), std::string::npos);
  // The frame's words last first, w1 then w0 at the end of the text.
  EXPECT_NE(x.find("SDR 2592 TDI (" + std::string(648, '0') + ") TDO (" + std::string(632, '0') + "2222abcd11111111)"),
            std::string::npos)
      << x;
  const std::string s = qn_test::ReadFile(dir_ / "s.svf");
  const std::string k = qn_test::ReadFile(dir_ / "k.svf");
  // The two parts differ in the instruction expected, in the length of the short scan, 23 bits
  // against 25, and in the frame scan: 2592 bits are 81 words, while 2922 are 91 words and 10 bits
  // more.
  EXPECT_NE(s.find("SIR 8 TDI (31) ;"), std::string::npos);
  EXPECT_NE(s.find("SDR 23 TDI ("), std::string::npos);
  EXPECT_NE(s.find("SDR 2592 TDI ("), std::string::npos);
  EXPECT_NE(k.find("SIR 8 TDI (30) ;"), std::string::npos) << k.substr(0, 400);
  EXPECT_NE(k.find("SDR 25 TDI ("), std::string::npos);
  EXPECT_NE(k.find("SDR 2922 TDI ("), std::string::npos);
}


// The JTAG download's steps of each NW-series die, from the program log:
// KV7000's MFG gate and its wait after REFRESH, the KV9000 line's long
// waits after the closing ISC_DISABLE and BYPASS.
TEST_F(Nw2BitToVec, JtagDownloadStepsOfEachDie) {
  struct Die {
    const char* die;
    const char* part;
    uint32_t idcode;
    uint32_t frame_words;  // words of a configuration frame
    bool mfg_gate;  // MFG 0x10 before the download, MFG 0x00 after it
    bool refresh_wait;  // a wait after REFRESH
    int end_wait;   // clocks after the closing ISC_DISABLE and BYPASS
  };
  // Part and die names do not always agree: NW2P50FBG484 belongs to NW2P55_DIE, and NW2C60LQ144
  // shares its IDCODE with the NW2A60 part.
  const std::vector<Die> dies = {
      {"NW2A100_DIE", kNw2A100, arch_const::kIdcodeNw2_100, 81, false, false, 15},
      {"NW2A400_DIE", kNw2A400, arch_const::kIdcodeNw2_400, 81, false, false, 15},
      {"NW2A180_DIE", "NW2A180SBG484", arch_const::kIdcodeNw2_180, 81, false, false, 15},
      {"NW2A90_DIE", "NW2A90CSG324", arch_const::kIdcodeNw2_90, 81, false, false, 15},
      {"NW2A60_DIE", "NW2A60CSG324", arch_const::kIdcodeNw2_60, 81, false, false, 15},
      {"NW2A60C_DIE", "NW2C60LQ144", arch_const::kIdcodeNw2_60, 81, false, false, 15},
      {"NW2P100_DIE", "NW2P100FBG484", arch_const::kIdcodeNw2_100p, 81, false, false, 15},
      {"NW2P35_DIE", "NW2P35FBG484", arch_const::kIdcodeNw2_35p, 81, false, false, 15},
      {"NW2P55_DIE", "NW2P50FBG484", arch_const::kIdcodeNw2_50p, 81, false, false, 15},
      {"MZ6_DIE", kMz6, arch_const::kIdcodeMz6_1, 81, false, false, 15},
      {"KV7000_DIE", "NW3A106FG676", arch_const::kIdcodeNw3_106, 91, true, true, 15},
      {"KV9000_DIE", "KD4A90BG484", arch_const::kIdcodeKd4_90, 81, false, false, 1000},
      {"KV9100_DIE", "KD4B300FBG676", arch_const::kIdcodeKd4_300p, 81, false, false, 1000},
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const Die& d : dies) {
    SCOPED_TRACE(d.part);
    // Checked before the program runs, so a part that maps to another die fails here and not as a
    // puzzling difference in the log.
    ASSERT_EQ(ChipType(d.part).die_name, d.die);
    // The frame length follows the die: 91 words for KV7000 and 81 for the others.
    WriteBit("x.bit", Stream(d.idcode, true, bitw::PatternFrame(3, d.frame_words)), d.part);
    // Every die exports to the same name; without the removal a failed export would leave the
    // previous die's log to be read.
    std::filesystem::remove(dir_ / "log.svf");
    auto r = Shell(std::string("debug_mode ON\nputs rc=[catch {bit_to_vec -chip ") + d.part +
                   " -m jtag -bit x.bit -vec d.vec}]\nexport_program_log -svf log.svf\n");
    ASSERT_NE(r.out.find("rc=0"), std::string::npos) << r.out;
    const std::string svf = Svf();
    EXPECT_EQ(count(svf, "SIR 8 TDI (80) ;"), d.mfg_gate ? 2u : 0u) << svf.substr(0, 400);
    if (d.mfg_gate) {
      // The first gate scan must carry 64 bits of data and come before BURST.
      const std::string open = "SIR 8 TDI (80) ;\nSDR 64 TDI (";
      const size_t at = svf.find(open);
      ASSERT_NE(at, std::string::npos);
      EXPECT_LT(at, svf.find("SIR 8 TDI (3b) ;"));
    }
    // Comparing the two truth values checks both ways: the wait must be there for KV7000 and must
    // be absent for the other dies.
    EXPECT_EQ(svf.find("SIR 8 TDI (01) ;\nRUNTEST ") != std::string::npos, d.refresh_wait) << svf.substr(0, 600);
    // The same wait is expected twice, after instruction 32 and after ff, while the one after 31
    // is 1000 clocks for every die.
    const std::string w = "RUNTEST " + std::to_string(d.end_wait) + " TCK ;\n";
    EXPECT_NE(svf.find("SIR 8 TDI (31) ;\nRUNTEST 1000 TCK ;\nSIR 8 TDI (32) ;\n" + w + "SIR 8 TDI (ff) ;\n" + w),
              std::string::npos)
        << svf;
  }
}

}  // namespace
