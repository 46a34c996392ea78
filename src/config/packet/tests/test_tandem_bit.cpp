// gen_tandem_bit: register-value and AXIS-value files to a two-stage stream.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <map>

#include "config/packet/packet_commands.h"
#include "config/packet/tests/bit_writer.h"
#include "reader_test_util.h"
#include "test_support.h"

// Bytes asked of operator new while counting is on: the cost of building a
// stream is measured by what it allocates, not by the clock.
namespace {
std::atomic<bool> g_count_allocations{false};
std::atomic<size_t> g_allocated_bytes{0};
}  // namespace

// Every plain, array and nothrow form is replaced, so that each block is
// freed by the family that allocated it (also under a sanitizer's own).
void* operator new(std::size_t n) {
  if (g_count_allocations.load(std::memory_order_relaxed)) g_allocated_bytes += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using W = std::vector<uint32_t>;

struct RunOut {
  int code;
  std::string printed;
};

RunOut RunTandem(const std::vector<std::string>& words) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  std::vector<Tcl_Obj*> objv;
  objv.push_back(Tcl_NewStringObj("gen_tandem_bit", -1));
  for (const auto& w : words) objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
  for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
  RunOut r{};
  r.printed = bitw_test::Printed([&] { r.code = GenTandemBitCmd(interp, static_cast<int>(objv.size()), objv.data()); });
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp);
  return r;
}

W ReadWords(const std::filesystem::path& p) {
  std::string b = qn_test::ReadFile(p);
  W w;
  for (size_t i = 0; i + 3 < b.size(); i += 4) {
    w.push_back((uint32_t{static_cast<unsigned char>(b[i])} << 24) |
                (uint32_t{static_cast<unsigned char>(b[i + 1])} << 16) |
                (uint32_t{static_cast<unsigned char>(b[i + 2])} << 8) | uint32_t{static_cast<unsigned char>(b[i + 3])});
  }
  return w;
}

// The stream the command must write, built independently with the fixture writer.
W Expected(int stage, const std::map<std::string, uint32_t>& regs, const std::vector<std::array<uint32_t, 3>>& axis,
           bool done, int noops) {
  bitw::WordStream s;
  s.Fill().Word(0xDDBB6622u).Word(regs.at("FEATURE"));
  s.Fill(stage == 2 ? 258 : 2).Word(0xAA).Word(0x11220044u).Fill(2).Fill().Sync().Noop(2);
  uint32_t ctrl0 = regs.at("CTRL0"), ctrl1 = regs.at("CTRL1");
  if (stage == 1) {
    ctrl0 |= 0x2000;
    ctrl1 = (ctrl1 | 0x1000) & ~0x2000u;
  } else {
    ctrl1 = (ctrl1 | 0x2000) & ~0x1000u;
  }
  s.Reg(14, {regs.at("IDCODE")}).Noop().Reg(11, {ctrl0}).Noop().Cmd(4).Noop().Noop(4);
  s.Reg(12, {ctrl1}).Noop().Reg(13, {regs.at("CTRL2")}).Noop();
  s.Reg(23, {regs.at("TRIM0_MASK")}).Noop().Reg(20, {regs.at("TRIM0")}).Noop();
  s.Reg(23, {regs.at("TRIM1_MASK")}).Noop().Reg(21, {regs.at("TRIM1")}).Noop();
  s.Reg(23, {regs.at("TRIM2_MASK")}).Noop().Reg(22, {regs.at("TRIM2")}).Noop();
  s.Reg(18, {regs.at("STARTUP0")}).Noop().Reg(19, {regs.at("STARTUP1")}).Noop();
  for (const auto& a : axis) {
    s.Axis(a[0], {a[1], a[2]});
    if (noops > 0) s.Noop(noops);
  }
  if (done) s.Cmd(5).Noop();
  s.Noop(2000);
  s.Noop(static_cast<int>(16 - s.size() % 16));
  return s.words();
}

const std::map<std::string, uint32_t> kDefaults = {
    {"FEATURE", 0xFFFFFF00u}, {"IDCODE", 0x406430F1u}, {"CTRL0", 0x020F8000u}, {"CTRL1", 0x00100030u},
    {"CTRL2", 0x00F81800u},   {"TRIM0_MASK", 0},       {"TRIM0", 0x00000F20u}, {"TRIM1_MASK", 0},
    {"TRIM1", 0},             {"TRIM2_MASK", 0},       {"TRIM2", 0},           {"STARTUP0", 0x00344D50u},
    {"STARTUP1", 0},
};

TEST(GenTandemBit, StageOneWithDefaultsAndOneAxisWrite) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "a.txt", "# slaves\n1234\n10 = 55\n");
  auto bin = dir / "t.bin";
  RunOut r = RunTandem({"-bin", bin.string(), "-stage", "1", "-axis", (dir / "a.txt").string()});
  ASSERT_EQ(r.code, TCL_OK) << r.printed;
  W got = ReadWords(bin);
  EXPECT_EQ(got, Expected(1, kDefaults, {{0x3234u, 0x10u, 0x55u}}, true, 20));
  EXPECT_EQ(got.size() % 16, 0u);
  // The row of the AXIS write, its CRC word, and the done command.
  const W axis_row = {0x91B00004u, 0x00003234u, 0x00000010u, 0x00000055u};
  auto it = std::search(got.begin(), got.end(), axis_row.begin(), axis_row.end());
  ASSERT_NE(it, got.end());
  EXPECT_EQ(*(it + 4), bitw::WordsCrc32(axis_row));
  const W done = {0x90300002u, 0x00000005u, 0x1655E833u, 0x80000000u};
  EXPECT_NE(std::search(got.begin(), got.end(), done.begin(), done.end()), got.end());
  EXPECT_FALSE(std::filesystem::exists(bin.string() + ".tmp"));
}

TEST(GenTandemBit, RegisterFileStagesSkipDoneAndNoopCount) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "r.txt",
                     "// registers\n# comment\n\nidcode = 0x12345678\nCTRL0=1\nctrl1 = ABC\nbad line\nTRIM0 = 1 = 2\n"
                     "UNKNOWN = 5\nctrl0 = 0x00000300\r\n");
  qn_test::WriteFile(dir / "a.txt", "// none\n");
  std::map<std::string, uint32_t> regs = kDefaults;
  regs["IDCODE"] = 0x12345678u;
  regs["CTRL0"] = 0x300u;
  regs["CTRL1"] = 0xABCu;
  for (int stage : {1, 2}) {
    SCOPED_TRACE(stage);
    auto bin = dir / ("s" + std::to_string(stage) + ".bin");
    RunOut r = RunTandem({"-cfg", (dir / "r.txt").string(), "-axis", (dir / "a.txt").string(), "-bin", bin.string(),
                    "-stage", std::to_string(stage), "-skip_done", "-noop", "0"});
    ASSERT_EQ(r.code, TCL_OK) << r.printed;
    EXPECT_EQ(ReadWords(bin), Expected(stage, regs, {}, false, 0));
  }
  // Stage 2 is 256 words longer for the same files (before the padding).
  EXPECT_EQ(ReadWords(dir / "s2.bin").size() - ReadWords(dir / "s1.bin").size(), 256u);

  // Address lines, comments at the end of lines, a NOOP count of 0.
  qn_test::WriteFile(dir / "b.txt", "600 # first slave\n4 = 8 // write\n1 = 2 = 3\n7FF\n0x20=0x30\n");
  RunOut r = RunTandem({"-axis", (dir / "b.txt").string(), "-bin", (dir / "b.bin").string(), "-stage", "2", "-noop", "0"});
  ASSERT_EQ(r.code, TCL_OK) << r.printed;
  EXPECT_EQ(ReadWords(dir / "b.bin"), Expected(2, kDefaults, {{0x2600u, 4, 8}, {0x27FFu, 0x20, 0x30}}, true, 0));
  EXPECT_NE(r.printed.find("PRG-1000 :  is empty, using default value instead."), std::string::npos) << r.printed;
}

TEST(GenTandemBit, RefusalsWriteNothing) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "a.txt", "1 = 2\n");
  const std::string axis = (dir / "a.txt").string();
  const std::string bin = (dir / "o.bin").string();
  struct Case {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{"-bin", bin, "-stage", "3", "-axis", axis}, "PRG-8000 ERROR: Input stage is: 3, only support 1/2"},
      {{"-stage", "1", "-axis", axis}, "PRG-8000 ERROR: please using -bin parameter to specify output file."},
      {{"-bin", bin, "-axis", axis}, "PRG-8000 ERROR: -stage is a necessary parameter."},
      {{"-bin", bin, "-stage", "1", "-axis", (dir / "missing.txt").string()},
       "PRG-8001 ERROR: read file error: " + (dir / "missing.txt").string()},
      {{"-bin", bin, "-stage", "1"}, "PRG-8001 ERROR: read file error: "},
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-cfg", (dir / "nocfg.txt").string()},
       "PRG-8001 ERROR: read file error: " + (dir / "nocfg.txt").string()},
      // NOOP counts below 0 or beyond the flash are refused before any work.
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-noop", "-1"},
       "PRG-8000 ERROR: Input noop count is: -1, only support 0 to 4194304"},
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-noop", "4194305"},
       "PRG-8000 ERROR: Input noop count is: 4194305, only support 0 to 4194304"},
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-noop", "2000000000"},
       "PRG-8000 ERROR: Input noop count is: 2000000000, only support 0 to 4194304"},
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-noop", "99999999999"},
       "PRG-8000 ERROR: Input noop count is: 99999999999, only support 0 to 4194304"},
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-noop", "x"},
       "PRG-8000 ERROR: Input noop count is: x, only support 0 to 4194304"},
      // A count that fits alone, but not with the rest of the stream.
      {{"-bin", bin, "-stage", "1", "-axis", axis, "-noop", "4194304"},
       "PRG-8000 ERROR: The tandem stream of 4194378 words is bigger than the flash of 4194304 words."},
      // An output that cannot be created is an error, not a silent success.
      {{"-bin", (dir / "no" / "such" / "o.bin").string(), "-stage", "1", "-axis", axis},
       "PRG-8002 ERROR: Cannot open file " + (dir / "no" / "such" / "o.bin").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunOut r = RunTandem(c.words);
    EXPECT_EQ(r.code, TCL_ERROR);
    EXPECT_NE(r.printed.find(c.message), std::string::npos) << r.printed;
    EXPECT_FALSE(std::filesystem::exists(bin));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left behind";

  // An output naming one of the inputs is refused and the input stays.
  qn_test::WriteFile(dir / "r.txt", "CTRL0 = 1\n");
  for (const std::string& victim : {axis, (dir / "r.txt").string()}) {
    const std::string before = qn_test::ReadFile(victim);
    RunOut r = RunTandem({"-bin", victim, "-stage", "1", "-axis", axis, "-cfg", (dir / "r.txt").string()});
    EXPECT_EQ(r.code, TCL_ERROR);
    EXPECT_NE(r.printed.find("PRG-8002 ERROR: Cannot open file " + victim), std::string::npos) << r.printed;
    EXPECT_EQ(qn_test::ReadFile(victim), before);
  }
}

// The largest stream that fits the flash is written whole; two writes of
// half the flash in NOOPs each make too much.
TEST(GenTandemBit, StreamUpToTheFlashSize) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "two.txt", "1 = 2\n3 = 4\n");
  qn_test::WriteFile(dir / "one.txt", "1 = 2\n");
  const std::string bin = (dir / "o.bin").string();
  RunOut r = RunTandem({"-bin", bin, "-stage", "1", "-axis", (dir / "two.txt").string(), "-noop", "2097152"});
  EXPECT_EQ(r.code, TCL_ERROR);
  EXPECT_NE(r.printed.find("is bigger than the flash of 4194304 words."), std::string::npos) << r.printed;
  EXPECT_FALSE(std::filesystem::exists(bin));

  // Rows 1-21 of stage 1 hold 69 words, the AXIS row 5, the done row 4 and
  // the delay 2000; with this count the padding is 16 and the stream ends
  // exactly at the flash size.
  const int noops = 4194304 - 69 - 5 - 4 - 2000 - 16;
  r = RunTandem({"-bin", bin, "-stage", "1", "-axis", (dir / "one.txt").string(), "-noop", std::to_string(noops)});
  ASSERT_EQ(r.code, TCL_OK) << r.printed;
  const W w = ReadWords(bin);
  EXPECT_EQ(w, Expected(1, kDefaults, {{0x600u, 1, 2}}, true, noops));
  EXPECT_EQ(w.size(), 4194304u);
}

// Many AXIS writes cost memory in proportion to the stream: the rows are
// not copied once per row on the way out.
TEST(GenTandemBit, ManyAxisLinesCostLinearMemory) {
  qn_test::TempDir dir;
  const int kLines = 20000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text += std::to_string(i) + " = " + std::to_string(i + 1) + "\n";
  qn_test::WriteFile(dir / "many.txt", text);
  const std::string bin = (dir / "many.bin").string();
  g_allocated_bytes = 0;
  g_count_allocations = true;
  RunOut r = RunTandem({"-bin", bin, "-stage", "1", "-axis", (dir / "many.txt").string(), "-noop", "0"});
  g_count_allocations = false;
  ASSERT_EQ(r.code, TCL_OK) << r.printed;
  const size_t out_bytes = qn_test::ReadFile(bin).size();
  EXPECT_EQ(out_bytes / 4, ((69u + 5u * kLines + 4u + 2000u) / 16 + 1) * 16);
  const size_t allocated = g_allocated_bytes;
  std::printf("allocated %zu bytes for a %zu byte stream\n", allocated, out_bytes);
  EXPECT_LT(allocated, 64 * out_bytes);
}

}  // namespace
