// The configuration engine of the simulated older-family device, driven pin
// by pin in this process: burst loads, DONE and the status words, frame
// read-back, and the scan log of long scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "jtag_chain.h"
#include "sim_bit.h"
#include "tap_driver.h"
#include "test_support.h"

namespace {

using probehost::ConfigEngine;
using probehost::JtagChain;
using qn_test::Tap;

constexpr uint32_t kDone = 1u << ConfigEngine::kDoneBit;
constexpr uint32_t kError = 1u << ConfigEngine::kLoadErrorBit;

// The stream for device i of the chain, from the engine's own IDCODE and
// geometry.
simbit::BurstSpec SpecOf(JtagChain& chain, size_t i, uint32_t seed = 7) {
  simbit::BurstSpec spec;
  spec.device = chain.devices()[i].name;
  spec.idcode = chain.config(i)->idcode();
  spec.frame_bits = chain.config(i)->geometry().frame_bits;
  spec.frames = chain.config(i)->geometry().frames;
  spec.seed = seed;
  return spec;
}

// The bits of a frame as shifted out, character 0 first.
std::vector<uint8_t> FrameBits(const std::string& bytes, uint32_t n) {
  std::vector<uint8_t> bits(n);
  for (uint32_t k = 0; k < n; ++k) bits[k] = (static_cast<uint8_t>(bytes[k / 8]) >> (7 - k % 8)) & 1u;
  return bits;
}

// How a per-command load departs from the sound one.
struct PerCommandLoad {
  uint32_t idcode = 0;          // the IDCODE word (0: the device's)
  size_t idcode_bits = 32;      // length of the IDCODE scan (0: none)
  long frames = -1;             // frames sent (-1: the die's count)
  long frame_bytes_delta = 0;   // bytes added to (or taken from) each frame scan
  bool sync = true;             // frame scans begin with the sync word
  bool prog_done = true;        // IR 0x34 sent
};

// The per-command load: IR 0x30; the IDCODE word under the IDCODE
// instruction; RST_ADDR (0x35); WRITE_CTRL (0x11) to the BYPASS of the
// engine; IR 0x37 and one scan per frame, the sync word shifted first, then
// byte 0, byte 1, ... each from its last character; IR 0x34; IR 0x3D.
void LoadPerCommand(Tap& tap, const simbit::BurstSpec& spec, const PerCommandLoad& how = {}) {
  const uint32_t id = how.idcode ? how.idcode : spec.idcode;
  tap.Ir(ConfigEngine::kIrEnable);
  if (how.idcode_bits) {
    tap.Ir(0x06);
    tap.Dr(how.idcode_bits, [&](size_t i) { return i < 32 && ((id >> i) & 1u); });
  }
  tap.Ir(ConfigEngine::kIrResetAddr);
  tap.Ir(0x11);
  tap.Dr(32, [&](size_t i) { return (spec.ctrl >> i) & 1u; });
  tap.Ir(ConfigEngine::kIrWriteFrame);
  const long frames = how.frames < 0 ? long(spec.frames) : how.frames;
  for (long f = 0; f < frames; ++f) {
    const std::string frame = simbit::FrameBytes(spec, static_cast<uint32_t>(f % spec.frames));
    const size_t bytes = static_cast<size_t>(long(frame.size()) + how.frame_bytes_delta);
    tap.Dr(32 + 8 * bytes, [&](size_t i) {
      if (i < 32) return how.sync ? ((ConfigEngine::kSyncWord >> i) & 1u) != 0 : (i % 3 == 0);
      const size_t k = i - 32;
      return k / 8 < frame.size() && ((static_cast<uint8_t>(frame[k / 8]) >> (k % 8)) & 1u);
    });
  }
  if (how.prog_done) tap.Ir(ConfigEngine::kIrProgDone);
  tap.Ir(0xFF);
  tap.Ir(ConfigEngine::kIrDone);
  tap.Ir(0x1F);
}

// Reads every frame back under IR 0x31, 0x35, 0x38 and compares it with
// the stream's; the number of frames that differ.
int FramesDiffering(Tap& tap, const simbit::BurstSpec& spec) {
  tap.Ir(ConfigEngine::kIrReadEnable);
  tap.Ir(ConfigEngine::kIrResetAddr);
  tap.Ir(ConfigEngine::kIrReadFrame);
  int differ = 0;
  for (uint32_t i = 0; i < spec.frames; ++i)
    if (tap.DrZeros(spec.frame_bits) != FrameBits(simbit::FrameBytes(spec, i), spec.frame_bits)) ++differ;
  return differ;
}

TEST(ConfigEngine, GeometryTableOfTheOlderDies) {
  struct Case {
    const char* device;
    uint32_t bits, frames;
  } cases[] = {{"varkel_20", 3904, 1259}, {"tr6_4", 1632, 765},  {"tr7_1", 1632, 765},  {"tr7_5", 2616, 1198},
               {"tr7_4", 2288, 1046},     {"tr8_9", 2288, 1046}, {"mz5_6", 1648, 952},  {"tr9l25", 1424, 486},
               {"tr9l150", 2944, 1350},   {"nw2_100", 0, 0}};
  for (const Case& c : cases) {
    const auto g = probehost::OlderFamilyGeometry(c.device);
    EXPECT_EQ(g.frame_bits, c.bits) << c.device;
    EXPECT_EQ(g.frames, c.frames) << c.device;
  }
  // A part number finds its device's engine, a newer family has none.
  JtagChain chain;
  chain.SetSingle("TR6L45BG256B");
  ASSERT_NE(chain.config(0), nullptr);
  EXPECT_EQ(chain.config(0)->geometry().frames, 765u);
  chain.SetSingle("nw2_100");
  EXPECT_EQ(chain.config(0), nullptr);
}

TEST(ConfigEngine, CompleteLoadRaisesDoneAndReadsBack) {
  for (const char* device : {"tr6_4", "varkel_20", "tr7_5", "tr8_9", "mz5_6", "tr9l25", "tr9l150"}) {
    JtagChain chain;
    chain.SetSingle(device);
    Tap tap{chain};
    tap.Reset();
    const simbit::BurstSpec spec = SpecOf(chain, 0);
    EXPECT_EQ(tap.Status(), 0u) << device;
    tap.Load(simbit::BurstData(spec));
    EXPECT_EQ(tap.Status(), kDone) << device;
    EXPECT_EQ(chain.config(0)->frames_loaded(), spec.frames) << device;
    EXPECT_EQ(FramesDiffering(tap, spec), 0) << device;
  }
}

// Padding rows after the stream's end make it as long as asked (to the
// next whole row) and load the same frames; a size below the bare stream's
// adds none.  The header's CRC covers the rows.
TEST(ConfigEngine, PaddedStreamsLoadTheSameFrames) {
  JtagChain chain;
  chain.SetSingle("tr6_4");
  simbit::BurstSpec spec = SpecOf(chain, 0, 3);
  const std::string bare = simbit::BurstData(spec);
  for (const uint64_t asked : {uint64_t{0}, uint64_t{100}, uint64_t(bare.size()), uint64_t(bare.size()) + 1,
                               uint64_t(bare.size()) + 5000}) {
    spec.min_bytes = asked;
    const std::string data = simbit::BurstData(spec);
    ASSERT_GE(data.size(), bare.size()) << asked;
    EXPECT_EQ(data.compare(0, bare.size(), bare), 0) << asked;
    EXPECT_GE(data.size(), asked) << asked;
    EXPECT_LT(data.size(), std::max<uint64_t>(asked, bare.size()) + 16) << asked;
    EXPECT_EQ((data.size() - bare.size()) % 16, 0u) << asked;
    for (size_t i = bare.size(); i < data.size(); ++i) ASSERT_EQ(data[i], '\xEE') << asked << " byte " << i;
    const std::string bit = simbit::BurstBit(spec);
    EXPECT_NE(bit.find("#Bitstream CRC: " + simbit::Crc16BitText(simbit::BytesToBits(data)) + "\n"),
              std::string::npos)
        << asked;
    Tap tap{chain};
    tap.Reset();
    tap.Load(data);
    EXPECT_EQ(tap.Status(), kDone) << asked;
    EXPECT_EQ(chain.config(0)->frames_loaded(), spec.frames) << asked;
    EXPECT_EQ(FramesDiffering(tap, spec), 0) << asked;
  }
}

TEST(ConfigEngine, DoneAndFramesOutliveTapResetsAndEmptyOpens) {
  JtagChain chain;
  chain.SetSingle("tr6_4");
  Tap tap{chain};
  tap.Reset();
  const simbit::BurstSpec spec = SpecOf(chain, 0, 11);
  tap.Load(simbit::BurstData(spec));
  ASSERT_EQ(tap.Status(), kDone);
  chain.Reset();  // TRST
  tap.Reset();
  EXPECT_EQ(tap.Status(), kDone);
  // Configuration opened and DONE asked again without new data: no change.
  tap.Ir(ConfigEngine::kIrEnable);
  tap.Ir(ConfigEngine::kIrBurst);
  tap.Ir(ConfigEngine::kIrDisable);
  tap.Ir(ConfigEngine::kIrDone);
  EXPECT_EQ(tap.Status(), kDone);
  EXPECT_EQ(FramesDiffering(tap, spec), 0);
  // Read-back starts at frame 0 again after each IR 0x35.
  EXPECT_EQ(FramesDiffering(tap, spec), 0);
  // New data clears DONE; a cut load leaves it clear and sets the error bit.
  const std::string data = simbit::BurstData(spec);
  tap.Load(data.substr(0, data.size() / 2));
  EXPECT_EQ(tap.Status(), kError);
  tap.Load(data);
  EXPECT_EQ(tap.Status(), kDone);
}

TEST(ConfigEngine, CutAndForeignLoadsSetTheErrorBit) {
  JtagChain chain;
  chain.SetSingle("tr6_4");
  const simbit::BurstSpec good = SpecOf(chain, 0);
  const std::string data = simbit::BurstData(good);
  simbit::BurstSpec other = good;
  other.idcode ^= 0x10u;
  std::string foreign_command = data;
  foreign_command[16 + 4 + 10 + 8] = '\xF3';  // WRITE_CTRL's byte becomes WRITE_ADDR, not taken
  std::string no_sync = data;
  no_sync[16] = '\x00';
  struct Case {
    const char* name;
    std::string stream;
  } cases[] = {
      {"half", data.substr(0, data.size() / 2)},
      {"PROG_DONE cut", data.substr(0, data.size() - 12)},
      {"no close line", data.substr(0, data.size() - 16 - 15)},
      {"wrong IDCODE", simbit::BurstData(other)},
      {"command outside the table", foreign_command},
      {"no sync word", no_sync},
  };
  for (const Case& c : cases) {
    chain.SetSingle("tr6_4");
    Tap tap{chain};
    tap.Reset();
    tap.Load(c.stream);
    EXPECT_EQ(tap.Status(), kError) << c.name;
  }
  // Without IR 0x30 the burst DR is a one-bit BYPASS: nothing is loaded.
  chain.SetSingle("tr6_4");
  Tap tap{chain};
  tap.Reset();
  tap.Load(data, false);
  EXPECT_EQ(tap.Status(), 0u);
  EXPECT_EQ(chain.config(0)->frames_loaded(), 0u);
  // Trailing bits after PROG_DONE do not spoil a load.
  tap.Load(data + std::string(9, '\x5A'));
  EXPECT_EQ(tap.Status(), kDone);
}

TEST(ConfigEngine, PerCommandLoadRaisesDoneAndReadsBack) {
  for (const char* device : {"tr6_4", "varkel_20", "tr7_5", "tr8_9", "mz5_6", "tr9l25", "tr9l150"}) {
    JtagChain chain;
    chain.SetSingle(device);
    Tap tap{chain};
    tap.Reset();
    const simbit::BurstSpec spec = SpecOf(chain, 0, 13);
    LoadPerCommand(tap, spec);
    EXPECT_EQ(tap.Status(), kDone) << device;
    EXPECT_EQ(chain.config(0)->frames_loaded(), spec.frames) << device;
    EXPECT_EQ(FramesDiffering(tap, spec), 0) << device;
    // A chain scan afterwards (zeros through the IDCODE register, gates still
    // open) is no word of the finished load.
    tap.Reset();
    EXPECT_EQ(tap.Word(0x06), chain.config(0)->idcode()) << device;
    EXPECT_EQ(tap.Status(), kDone) << device;
  }
}

TEST(ConfigEngine, PerCommandLoadsThatFail) {
  JtagChain chain;
  chain.SetSingle("tr6_4");
  const simbit::BurstSpec spec = SpecOf(chain, 0);
  struct Case {
    const char* name;
    PerCommandLoad how;
  } cases[] = {
      {"foreign IDCODE", {.idcode = spec.idcode ^ 0x00001000u}},
      {"IDCODE scan of 16 bits", {.idcode_bits = 16}},
      {"no IDCODE word", {.idcode_bits = 0}},
      {"a frame short", {.frames = long(spec.frames) - 1}},
      {"a frame too many", {.frames = long(spec.frames) + 1}},
      {"frame scan a byte short", {.frame_bytes_delta = -1}},
      {"frame scan a byte long", {.frame_bytes_delta = 1}},
      {"no sync word", {.sync = false}},
      {"no IR 0x34", {.prog_done = false}},
  };
  for (const Case& c : cases) {
    chain.SetSingle("tr6_4");
    Tap tap{chain};
    tap.Reset();
    LoadPerCommand(tap, SpecOf(chain, 0, 3));  // DONE from an earlier load
    ASSERT_EQ(tap.Status(), kDone) << c.name;
    LoadPerCommand(tap, spec, c.how);
    EXPECT_EQ(tap.Status(), kError) << c.name;
  }
  // A foreign IDCODE word fails the load at once; the frames after it change nothing.
  chain.SetSingle("tr6_4");
  Tap tap{chain};
  tap.Reset();
  tap.Ir(ConfigEngine::kIrEnable);
  tap.Ir(0x06);
  tap.Dr(32, [&](size_t i) { return ((spec.idcode ^ 0x10u) >> i) & 1u; });
  EXPECT_EQ(tap.Status(), kError);
  // Without IR 0x30 the frame instruction is a one-bit BYPASS.
  chain.SetSingle("tr6_4");
  Tap closed{chain};
  closed.Reset();
  closed.Ir(ConfigEngine::kIrWriteFrame);
  closed.Dr(32 + spec.frame_bits, [](size_t) { return true; });
  EXPECT_EQ(chain.config(0)->frames_loaded(), 0u);
  EXPECT_EQ(closed.Status(), 0u);
}

TEST(ConfigEngine, LoadsAtEitherEndOfAChain) {
  qn_test::TempDir dir;
  for (const bool first : {true, false}) {
    const std::string tr6 = R"({"device":"tr6_4"})", other = R"({"device":"x","idcode":"0x1234567f"})";
    qn_test::WriteFile(dir / "chain.json",
                       std::string(R"({"devices":[)") + (first ? tr6 : other) + "," + (first ? other : tr6) + "]}");
    JtagChain chain;
    std::string error;
    ASSERT_TRUE(chain.LoadJson((dir / "chain.json").string(), error)) << error;
    Tap tap{chain};
    tap.target = first ? 0 : 1;
    tap.Reset();
    const simbit::BurstSpec spec = SpecOf(chain, tap.target);
    tap.Load(simbit::BurstData(spec));
    EXPECT_EQ(tap.Status(), kDone) << first;
    EXPECT_EQ(FramesDiffering(tap, spec), 0) << first;
    const simbit::BurstSpec again = SpecOf(chain, tap.target, 21);
    LoadPerCommand(tap, again);
    EXPECT_EQ(tap.Status(), kDone) << first;
    EXPECT_EQ(FramesDiffering(tap, again), 0) << first;
  }
}

TEST(ConfigEngine, ChainFileGivesCrcErrorAndGeometry) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "chain.json",
                     R"({"devices":[{"device":"tr6_4","crc_error":true},)"
                     R"({"device":"y","idcode":"0x0badc0df","frame_bits":64,"frames":3}]})");
  JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJson((dir / "chain.json").string(), error)) << error;
  Tap tap{chain};
  tap.Reset();
  EXPECT_EQ(tap.Word(ConfigEngine::kIrStatus1), 1u << ConfigEngine::kCrcErrorBit);
  tap.target = 1;
  EXPECT_EQ(tap.Word(ConfigEngine::kIrStatus1), 0u);
  const simbit::BurstSpec spec = SpecOf(chain, 1);
  EXPECT_EQ(spec.frames, 3u);
  tap.Load(simbit::BurstData(spec));
  EXPECT_EQ(tap.Status(), kDone);
  EXPECT_EQ(FramesDiffering(tap, spec), 0);

  for (const char* bad : {R"({"devices":[{"device":"tr6_4","frames":0}]})",
                          R"({"devices":[{"device":"y","idcode":"0x1","frame_bits":64}]})",
                          R"({"devices":[{"device":"y","idcode":"0x1","frame_bits":64,"frames":100000}]})"}) {
    qn_test::WriteFile(dir / "bad.json", bad);
    EXPECT_FALSE(chain.LoadJson((dir / "bad.json").string(), error)) << bad;
  }
}

// CRC-32 as zlib computes it, bit by bit.
uint32_t PlainCrc32(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

TEST(ConfigEngine, ScanLogGivesLengthAndCrcOfLongScans) {
  qn_test::TempDir dir;
  const std::string log_path = (dir / "scan.log").string();
  FILE* log = fopen(log_path.c_str(), "w");
  ASSERT_NE(log, nullptr);
  JtagChain chain;
  chain.SetSingle("x");  // no engine
  Tap tap{chain};
  tap.Reset();
  tap.Ir(0xFF);  // BYPASS: TDO is TDI one clock late
  chain.SetScanLog(log);
  const uint64_t limit = probehost::kScanLogHexBits;
  auto pattern = [](size_t i) { return ((i * 2654435761u) >> 7) & 1u; };
  for (const uint64_t n : {limit, limit + 1, limit + 4096 * 8 + 3}) tap.Dr(n, pattern);
  fclose(log);
  const auto lines = qn_test::SplitLines(qn_test::ReadFile(log_path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("DR " + std::to_string(limit) + " TDI ", 0), 0u);
  EXPECT_EQ(lines[0].size(), 3 + 7 + 5 + limit / 4 + 5 + limit / 4);
  for (size_t k = 1; k < 3; ++k) {
    const uint64_t n = k == 1 ? limit + 1 : limit + 4096 * 8 + 3;
    std::vector<uint8_t> tdi((n + 7) / 8, 0), tdo((n + 7) / 8, 0);
    for (uint64_t i = 0; i < n; ++i) {
      if (pattern(i)) tdi[i / 8] |= uint8_t(1u << (i % 8));
      if (i > 0 && pattern(i - 1)) tdo[i / 8] |= uint8_t(1u << (i % 8));
    }
    char expected[96];
    snprintf(expected, sizeof expected, "DR %llu TDI crc32 %08x TDO crc32 %08x", static_cast<unsigned long long>(n),
             PlainCrc32(tdi), PlainCrc32(tdo));
    EXPECT_EQ(lines[k], expected);
  }
}

TEST(SimBit, RecordFileCarriesTheStream) {
  simbit::BurstSpec spec;
  spec.device = "tr6_4";
  spec.part = "TR6L45BG256B";
  spec.idcode = 0x12345678u;
  spec.frame_bits = 1632;
  spec.frames = 765;
  const std::string file = simbit::BurstBit(spec);
  const std::string data = simbit::BurstData(spec);
  EXPECT_EQ(data.size() * 8, 128u + 32 + 80 + 64 + 80 + 32 + 765u * (1632 + 48) + 120 + 64 + 64);
  const std::string header = "# Configuration bitstream\n#Architecture: tr6_4\n#Package: TR6L45BG256B\n"
                             "#Bitstream CRC: " + simbit::Crc16BitText(simbit::BytesToBits(data)) + "\n\n";
  ASSERT_EQ(file.rfind(header, 0), 0u);
  // Records: a big-endian bit count, then the bytes; together the data.
  std::string joined;
  size_t pos = header.size(), records = 0;
  while (pos + 2 <= file.size()) {
    const size_t bits = (static_cast<uint8_t>(file[pos]) << 8) | static_cast<uint8_t>(file[pos + 1]);
    joined += file.substr(pos + 2, bits / 8);
    pos += 2 + bits / 8;
    ++records;
  }
  EXPECT_EQ(pos, file.size());
  EXPECT_EQ(records, 765u + 9);
  EXPECT_EQ(joined, data);
  EXPECT_NE(simbit::FrameBytes(spec, 0), simbit::FrameBytes(spec, 1));
  spec.seed = 2;
  EXPECT_NE(simbit::BurstData(spec), data);
}

TEST(SimBit, ProgramWritesTheDevicesStream) {
  const auto program = qn_test::StageBin("sim_bit");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "sim_bit not built";
  qn_test::TempDir dir;
  JtagChain chain;
  chain.SetSingle("tr6_4");
  simbit::BurstSpec spec = SpecOf(chain, 0, 3);
  spec.part = "TR6L45BG256B";
  auto r = qn_test::RunProgram(program, {"-device", "TR6L45BG256B", "-o", (dir / "a.bit").string(), "-seed", "3"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(qn_test::ReadFile(dir / "a.bit"), simbit::BurstBit(spec));
  spec.idcode = 0x0ABCDEF1u;
  r = qn_test::RunProgram(program, {"-device", "TR6L45BG256B", "-o", (dir / "b.bit").string(), "-seed", "3",
                                    "-idcode", "0x0abcdef1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(qn_test::ReadFile(dir / "b.bit"), simbit::BurstBit(spec));
  // Not an older family, a bad number, a folder that takes no file: 1 and no file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-device", "nw2_100", "-o", (dir / "c.bit").string()},
        std::vector<std::string>{"-device", "tr6_4", "-o", (dir / "c.bit").string(), "-seed", "x"},
        std::vector<std::string>{"-device", "tr6_4", "-o", (dir / "no" / "c.bit").string()}}) {
    r = qn_test::RunProgram(program, args);
    EXPECT_EQ(r.exit_code, 1) << args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "c.bit"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST(SimBit, APartNameStartIsTakenAndAnUnknownNameListsTheNamesTaken) {
  const auto program = qn_test::StageBin("sim_bit");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "sim_bit not built";
  qn_test::TempDir dir;
  // The start of a part number users know: the file names that part's die.
  auto r = qn_test::RunProgram(program, {"-device", "QV3A20", "-o", (dir / "a.bit").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string file = qn_test::ReadFile(dir / "a.bit");
  EXPECT_NE(file.find("varkel_20"), std::string::npos);
  EXPECT_NE(file.find("QV3A20"), std::string::npos);
  // A newer-family part, a name of nothing: the refusal lists what -device takes.
  for (const char* name : {"nw2_100", "QV9", "-"}) {
    r = qn_test::RunProgram(program, {"-device", name, "-o", (dir / "b.bit").string()});
    EXPECT_EQ(r.exit_code, 1) << name;
    EXPECT_NE(r.err.find(std::string("sim_bit: ") + name + " is not a device of the older families"), std::string::npos)
        << r.err;
    for (const char* taken : {"varkel_15", "varkel_20", "tr6_4", "tr7_10e", "mz5_6", "tr9l150", "QV3A20"})
      EXPECT_NE(r.err.find(taken), std::string::npos) << taken << " in: " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "b.bit"));
}

}  // namespace

// A burst load interrupted by per-command frame writes that reach the last
// frame, then continued: the burst's next frame bits have no frame to go to,
// so the load is foreign (they used to be written past the memory's end).
TEST(ConfigEngine, BurstGoingOnPastPerCommandFramesIsForeign) {
  probehost::FrameGeometry g;
  g.frame_bits = 8;
  g.frames = 1;
  probehost::ConfigEngine e(0x12345678u, g);
  auto word = [&](uint32_t w) {
    for (int k = 31; k >= 0; --k) e.Feed((w >> k) & 1u);
  };
  e.Instruction(0x30);
  e.Instruction(0x3B);
  e.ScanStart();
  word(probehost::ConfigEngine::kSyncWord);
  word(0x6Cu << 24);  // WRITE_INCR: frame bits follow
  e.ScanEnd();
  e.Instruction(probehost::ConfigEngine::kIrWriteFrame);
  e.ScanStart();
  for (int j = 0; j < 32; ++j) e.Feed((probehost::ConfigEngine::kSyncWord >> j) & 1u);
  for (int j = 0; j < 8; ++j) e.Feed(j & 1);
  e.ScanEnd();
  ASSERT_FALSE(e.load_error());
  e.Instruction(0x3B);
  e.ScanStart();
  for (int j = 0; j < 8; ++j) e.Feed(true);
  e.ScanEnd();
  EXPECT_TRUE(e.load_error());
}

// One-frame rewrites on a configured device: IR 0x30, 0x14 with DR 1, 0x35,
// 0x3A whose Shift-DR clocks step the frame address, one 0x37 frame scan
// (sync word first), then 0x3D: that frame changes, DONE stays.
TEST(ConfigEngine, OneFrameRewriteKeepsDone) {
  for (const char* device : {"tr6_4", "tr7_4"}) {
    for (uint32_t target : {0u, 1u, 200u}) {
      SCOPED_TRACE(std::string(device) + " frame " + std::to_string(target));
      JtagChain chain;
      chain.SetSingle(device);
      Tap tap{chain};
      tap.Reset();
      const simbit::BurstSpec spec = SpecOf(chain, 0);
      tap.Load(simbit::BurstData(spec));
      ASSERT_EQ(tap.Status(), kDone);
      std::string frame = simbit::FrameBytes(spec, target);
      frame[3] = static_cast<char>(frame[3] ^ 0x10);
      tap.Ir(ConfigEngine::kIrEnable);
      tap.Ir(ConfigEngine::kIrRewrite);
      tap.Dr(32, [](size_t i) { return i == 0; });
      tap.Ir(ConfigEngine::kIrResetAddr);
      if (target != 0) {
        tap.Ir(ConfigEngine::kIrFrameStep);
        tap.DrZeros(target);
      }
      tap.Ir(ConfigEngine::kIrWriteFrame);
      tap.Dr(32 + 8 * frame.size(), [&](size_t i) {
        if (i < 32) return ((ConfigEngine::kSyncWord >> i) & 1u) != 0;
        const size_t k = i - 32;
        return ((static_cast<uint8_t>(frame[k / 8]) >> (k % 8)) & 1u) != 0;
      });
      tap.Ir(ConfigEngine::kIrDone);
      EXPECT_EQ(tap.Status(), kDone);
      EXPECT_EQ(chain.config(0)->Frame(target), std::vector<uint8_t>(frame.begin(), frame.end()));
      EXPECT_EQ(FramesDiffering(tap, spec), 1);
    }
  }
  // Without the 0x14 word a 0x37 scan after 0x30 is a load of its own, which fails.
  JtagChain chain;
  chain.SetSingle("tr6_4");
  Tap tap{chain};
  tap.Reset();
  const simbit::BurstSpec spec = SpecOf(chain, 0);
  tap.Load(simbit::BurstData(spec));
  tap.Ir(ConfigEngine::kIrEnable);
  tap.Ir(ConfigEngine::kIrResetAddr);
  tap.Ir(ConfigEngine::kIrWriteFrame);
  tap.DrZeros(32 + 1632);
  tap.Ir(ConfigEngine::kIrDone);
  EXPECT_EQ(tap.Status() & kDone, 0u);
}

// The chain file's status bits stay through a load; DONE comes from the load.
TEST(ConfigEngine, StatusKeepsTheChainFileBitsWithDoneFromTheLoad) {
  JtagChain chain;
  std::string error;
  ASSERT_TRUE(chain.LoadJsonText(R"({"devices":[{"device":"tr7_4","registers":{"status":"0x00000310"}}]})", error))
      << error;
  Tap tap{chain};
  tap.Reset();
  EXPECT_EQ(tap.Status(), 0x310u);
  tap.Load(simbit::BurstData(SpecOf(chain, 0)));
  EXPECT_EQ(tap.Status(), 0x310u | kDone);
}
