// Failing vector lines and PCM cycles placed in frames and ERAM words, on
// .vec files that the engine wrote from SVF and on PCM words built here.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/tests/message_capture.h"
#include "commands/analysis/failing_locations.h"
#include "commands/analysis/vec_replay.h"
#include "commands/command_handlers.h"
#include "config/frame/frames2data.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/svf/vec_svf.h"
#include "sim_bit.h"
#include "analysis_fixture.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace analysis;

namespace {

using analysis_test::Crlf;

class Locations : public analysis_test::Folder {
 protected:

  // Writes the .vec of the SVF statements and gives the line numbers of
  // every scan's bits (as the replay numbers them).
  std::vector<cfg::StreamShift> WriteVec(const std::string& name, const std::vector<std::string>& svf) {
    cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
    engine->Reset("");
    std::vector<std::string> all = {"STATE RESET;", "STATE IDLE;"};
    all.insert(all.end(), svf.begin(), svf.end());
    EXPECT_TRUE(GenVector(engine, all, false)) << messages_.text();
    messages_.clear();
    EXPECT_TRUE(engine->WriteVecFile(name, false));
    struct Sink : cfg::VecShiftSink {
      std::vector<cfg::StreamShift> shifts;
      void OnShift(const cfg::StreamShift& s) override { shifts.push_back(s); }
    } sink;
    cfg::VecSvfStream walker(sink);
    VecLineSource source;
    EXPECT_TRUE(source.Open(name));
    EXPECT_TRUE(ReplayClockHigh(source, walker));
    return sink.shifts;
  }
};

TEST_F(Locations, FrameBitsOfAnSramDevice) {
  const ChipType chip("NW2A400FBG900");
  const auto frames = cfg::CreateFrames2Data(chip);
  ASSERT_TRUE(frames);
  // Scan 2 carries the frame address 0x1A0505 (23 bits), scan 4 the frame.
  const auto shifts = WriteVec("f.vec", {"SIR 8 TDI (02);", "SIR 8 TDI (21);", "SDR 23 TDI (1A0505);",
                                         "SIR 8 TDI (22);", "SDR 64 TDI (0000000000000000) TDO (0F0F0F0F0F0F0F0F) MASK (FFFFFFFFFFFFFFFF);"});
  ASSERT_EQ(shifts.size(), 5u);
  qn_test::WriteFile("crlf.vec", Crlf(qn_test::ReadFile("f.vec")));
  const int bit10 = shifts[4].lines.At(10);
  const int first_ir = shifts[0].lines.At(0);
  const int between = shifts[4].lines.At(0) - 1;  // after scan 3, before scan 4
  for (const std::string vec : {"f.vec", "crlf.vec"}) {
    messages_.clear();
    const std::vector<std::string> lines = {std::to_string(bit10), std::to_string(between), std::to_string(bit10),
                                            "999999"};
    EXPECT_EQ(ReportVecErrorLocations(vec, lines, frames.get(), chip, {}), 0) << messages_.text();
    uint32_t wl = 0, bl = 0;
    frames->FrameAddrToFuse(0x1A0505, 10, wl, bl);
    EXPECT_EQ(wl, 3143u);
    EXPECT_EQ(bl, 7786u);
    EXPECT_EQ(messages_.lines(),
              (std::vector<std::string>{
                  "PRG-1000 : error line " + std::to_string(between) + " is not in Matrix Array or Eram",
                  "PRG-1000 : error line " + std::to_string(bit10) + " : wl = 3143, bl = 7786",
                  "PRG-1000 : error line 999999 is not in Matrix Array or Eram"}))
        << messages_.text();
  }
  // A line in one of the first two scans has no address scan before it.
  messages_.clear();
  EXPECT_EQ(ReportVecErrorLocations("f.vec", {std::to_string(first_ir)}, frames.get(), chip, {}), 1);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: error line " + std::to_string(first_ir) + " lies in scan 1"));
  messages_.clear();
  EXPECT_EQ(ReportVecErrorLocations("missing.vec", {"1"}, frames.get(), chip, {}), 1);
  EXPECT_TRUE(messages_.Contains("Can`t open input vector file, please check"));
}

// ERAM reads: the address scan names the block, the data scan the word.
TEST_F(Locations, EramWordsOfNwDevices) {
  // Expected TDO: bit k is H when k mod 3 == 0 (first shifted bit first).
  std::string tdo_bits;
  for (int k = 0; k < 128; ++k) tdo_bits.push_back(k % 3 == 0 ? 'H' : 'L');
  std::string hex;
  for (int nib = 31; nib >= 0; --nib) {
    int v = 0;
    for (int b = 3; b >= 0; --b) v = v * 2 + (tdo_bits[nib * 4 + b] == 'H');
    hex.push_back("0123456789ABCDEF"[v]);
  }
  const std::string read = "SDR 128 TDI (" + std::string(32, '0') + ") TDO (" + hex + ") MASK (" + std::string(32, 'F') + ");";
  struct Case {
    std::string chip;
    std::string block_scan;
    int n;
    std::string address;
    size_t word_start;  // in the data text X
  };
  const std::vector<Case> cases = {
      // NW2A100: the data are the TDO bits themselves; n = 45 is word 2.
      {"NW2A100BG256", "SDR 14 TDI (0001);", 45, "0000000010", 40},
      // NW2A400 with (B AND 0x3E00) = 0x0C00: seven bits dropped after 32; n = 40 is word 1, bit 1.
      {"NW2A400FBG900", "SDR 14 TDI (0C01);", 40, "0000000001", 20},
  };
  for (const Case& c : cases) {
    const ChipType chip(c.chip);
    const auto frames = cfg::CreateFrames2Data(chip);
    ASSERT_TRUE(frames) << c.chip;
    const auto shifts = WriteVec("e.vec", {"SIR 8 TDI (02);", "SIR 8 TDI (02);", c.block_scan, "SIR 8 TDI (23);", read});
    ASSERT_EQ(shifts.size(), 5u);
    const int line = shifts[4].lines.At(static_cast<size_t>(c.n));
    messages_.clear();
    EramNameLookup names = [](const ChipType&, std::map<uint32_t, std::string>& m) {
      m[1] = "eram_x1";
      m[0xC01] = "eram_xc01";
      return true;
    };
    EXPECT_EQ(ReportVecErrorLocations("e.vec", {std::to_string(line)}, frames.get(), chip, {}, names), 0)
        << messages_.text();
    // X as the rule builds it from the reversed TDO text.
    const std::string d(shifts[4].tdo.rbegin(), shifts[4].tdo.rend());
    std::string x;
    if (chip.is_nw2a100) {
      x = d;
    } else {
      const std::string y = d.substr(0, 32) + d.substr(39);
      for (size_t at = 0; at < y.size(); at += 32) x += y.substr(at, 20);
    }
    std::string expected = x.substr(c.word_start, 20);
    std::string real = expected;
    const size_t bit = chip.is_nw2a100 ? 45 % 20 : 1;
    real[bit] = real[bit] == 'H' ? 'L' : 'H';
    const std::string t = "PRG-1000 : error line " + std::to_string(line) + " : ";
    EXPECT_EQ(messages_.lines(),
              (std::vector<std::string>{
                  t + "Inst = " + (chip.is_nw2a100 ? "eram_x1" : "eram_xc01"),
                  t + "address[9:0] = " + c.address + " expected data[19:0] = " + std::string(expected.rbegin(), expected.rend()),
                  t + "address[9:0] = " + c.address + "     real data[19:0] = " + std::string(real.rbegin(), real.rend())}))
        << c.chip;
  }
}

// get_bit_info -vec names the ERAM slice from the device's table.
TEST_F(Locations, GetBitInfoNamesTheEramSlice) {
  const auto shifts = WriteVec("n.vec", {"SIR 8 TDI (02);", "SIR 8 TDI (02);", "SDR 14 TDI (0C06);", "SIR 8 TDI (23);",
                                         "SDR 64 TDI (0000000000000000) TDO (0F0F0F0F0F0F0F0F) MASK (FFFFFFFFFFFFFFFF);"});
  ASSERT_EQ(shifts.size(), 5u);
  Tcl_Interp* interp = Tcl_CreateInterp();
  const std::vector<std::string> words = {"get_bit_info", "-chip", "NW2A400FBG900", "-vec", "n.vec", "-error",
                                          std::to_string(shifts[4].lines.At(3))};
  std::vector<Tcl_Obj*> objv;
  for (const std::string& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  messages_.clear();
  EXPECT_EQ(GetBitInfoCmd(interp, static_cast<int>(objv.size()), objv.data()), TCL_OK) << messages_.text();
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp);
  EXPECT_TRUE(messages_.Contains(" : Inst = eram_slice_x114y12_0")) << messages_.text();
  EXPECT_TRUE(messages_.Contains(" : address[9:0] = 0000000000 expected data[19:0] = ")) << messages_.text();
}

TEST_F(Locations, EramWordsOfOtherDevices) {
  const ChipType chip("CTR6L25BG256");
  // An 11-bit address scan 0x123, a 36-bit read: bit 13 is word 1, bit 4.
  const auto shifts = WriteVec("o.vec", {"SIR 8 TDI (02);", "SIR 8 TDI (02);", "SDR 11 TDI (123);", "SIR 8 TDI (23);",
                                         "SDR 36 TDI (000000000) TDO (F00FF00FF) MASK (FFFFFFFFF);", "SIR 8 TDI (02);",
                                         "SDR 10 TDI (000) TDO (3FF) MASK (3FF);"});
  const int line = shifts[4].lines.At(13);
  const int wrong = shifts[6].lines.At(0);  // its address scan has 8 bits
  EXPECT_EQ(ReportVecErrorLocations("o.vec", {std::to_string(line)}, nullptr, chip, {}), 0) << messages_.text();
  const std::string f(shifts[4].tdo.rbegin(), shifts[4].tdo.rend());
  std::string expected = f.substr(9, 9);
  std::string real = expected;
  real[4] = real[4] == 'H' ? 'L' : 'H';
  const std::string t = "PRG-1000 : error line " + std::to_string(line) + " : ";
  EXPECT_EQ(messages_.lines(),
            (std::vector<std::string>{t + "WID  = 123",
                                      t + "address[9:0] = 0000000001 expected data[8:0] = " +
                                          std::string(expected.rbegin(), expected.rend()),
                                      t + "address[9:0] = 0000000001     real data[8:0] = " +
                                          std::string(real.rbegin(), real.rend())}));
  messages_.clear();
  EXPECT_EQ(ReportVecErrorLocations("o.vec", {std::to_string(wrong)}, nullptr, chip, {}), 1);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: Not find eram error"));
}

// get_bit_info -vec -bit of a QV3 names the ERAM block by the location its
// bitstream's frames give the WID that the address scan carries.
TEST_F(Locations, GetBitInfoNamesTheEramLocationFromTheBitstream) {
  simbit::BurstSpec spec;
  spec.device = "varkel_20";
  spec.part = "QV3X20BG256";
  spec.idcode = 0x12345678;
  spec.frame_bits = 3904;
  spec.frames = 1259;
  std::vector<std::string> records = simbit::BurstRecords(spec);
  const auto first = std::find(records.begin(), records.end(), simbit::FrameBytes(spec, 0) + std::string(6, '\0'));
  ASSERT_NE(first, records.end());
  const size_t f0 = static_cast<size_t>(first - records.begin());
  // The frames that hold the WID fields: empty, but WID 5 (least
  // significant bit first) at the field of x8y18_0 in frame 274.
  for (size_t frame : {274u, 766u, 1012u}) records[f0 + frame].assign(spec.frame_bits / 8 + 6, '\0');
  std::string& f274 = records[f0 + 274];
  for (size_t bit : {2910u, 2912u}) f274[bit / 8] = static_cast<char>(f274[bit / 8] | (0x80 >> (bit % 8)));
  // One ERAM block, so that the bitstream carries ERAM contents.
  std::string bits = "11101101" + std::string(13, '0') + "00000000101" + std::string(9216, '1') + std::string(48, '0');
  std::string eram(bits.size() / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') eram[i / 8] = static_cast<char>(eram[i / 8] | (0x80 >> (i % 8)));
  records.insert(records.end() - 2, eram);
  qn_test::WriteFile("q.bit", simbit::EncodeRecordBit({"# Configuration bitstream", "#Architecture: varkel_20",
                                                       "#Package: QV3X20BG256"},
                                                      records));
  std::vector<std::string> no_eram = records;
  no_eram.erase(no_eram.end() - 3);
  qn_test::WriteFile("n.bit", simbit::EncodeRecordBit({"#Architecture: varkel_20", "#Package: QV3X20BG256"}, no_eram));

  // QV3's 12-bit address scan 0x500: shifted first bit first
  // "000000001010", whose first eleven bits read 5.
  const auto shifts = WriteVec("q.vec", {"SIR 8 TDI (02);", "SIR 8 TDI (02);", "SDR 12 TDI (500);", "SIR 8 TDI (23);",
                                         "SDR 36 TDI (000000000) TDO (F00FF00FF) MASK (FFFFFFFFF);"});
  ASSERT_EQ(shifts.size(), 5u);
  const std::string line = std::to_string(shifts[4].lines.At(13));
  auto run = [](const std::vector<std::string>& words) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    const int rc = GetBitInfoCmd(interp, static_cast<int>(objv.size()), objv.data());
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    Tcl_DeleteInterp(interp);
    return rc;
  };
  messages_.clear();
  EXPECT_EQ(run({"get_bit_info", "-vec", "q.vec", "-bit", "q.bit", "-error", line}), TCL_OK) << messages_.text();
  EXPECT_TRUE(messages_.Contains("PRG-1000 : error line " + line + " : Location  = x8y18_0")) << messages_.text();
  messages_.clear();
  EXPECT_EQ(run({"get_bit_info", "-vec", "q.vec", "-bit", "n.bit", "-error", line}), TCL_ERROR);
  EXPECT_TRUE(messages_.Contains("PRG-8000 ERROR: Input bitstream doesn`t contain eram value, please check"))
      << messages_.text();
  EXPECT_FALSE(messages_.Contains("Location")) << messages_.text();
}

TEST_F(Locations, PcmCyclesToFrameBits) {
  const ChipType chip("NW2A400FBG900");
  const auto frames = cfg::CreateFrames2Data(chip);
  ASSERT_TRUE(frames);
  // 32-bit bus: the ASR header at 10, the address 0x1A0505 at 11, writes up
  // to 15, reads from 16 on.
  PcmVecWords w32(32);
  for (int i = 0; i < 30; ++i) {
    PcmVecWord w{static_cast<uint8_t>(i < 16 ? 9 : 2), 0};
    if (i == 10) w.data = static_cast<int32_t>(0x90100002u);
    if (i == 11) w.data = 0x1A0505;
    w32.push_back(w);
  }
  const std::string e = "0010" + std::string(32, 'H');
  std::string r = e;
  r[4] = 'L';
  messages_.clear();
  EXPECT_EQ(ReportLogLineFuseErrors(*frames, w32, {{20, {e, r}}}, false), 0) << messages_.text();
  uint32_t wl = 0, bl = 0;
  frames->FrameAddrToFuse(0x1A0505, 127, wl, bl);
  const cfg::FrameAddress a = cfg::FrameAddress::Decode(0x1A0505, 0);
  char want[300];
  std::snprintf(want, sizeof want,
                "PRG-1000 : Line = 20, Addr = 0x001a0505, Row = %d, Sector = %d, Column = %d, mif = %d, wl = %u, "
                "bl = %u, ref = 1, rel = 0",
                a.row, a.sector, a.column, a.minor, wl, bl % 2592);
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{want});

  // 8-bit bus: the header cut into bytes, O = 8, so j = 4 is frame bit 23.
  PcmVecWords w8(8);
  const uint8_t bytes[] = {0x90, 0x10, 0x00, 0x02, 0x00, 0x1A, 0x05, 0x05};
  for (int i = 0; i < 12; ++i) w8.push_back({9, 0});
  for (uint8_t b : bytes) w8.push_back({9, b});
  for (int i = 0; i < 6; ++i) w8.push_back({2, 0});
  // The last write is index 19; cycle 22 gives O = (3 * 8 - 16) = 8.
  const std::string e8 = "0010HHHHHHHH";
  std::string r8 = e8;
  r8[4] = 'L';
  messages_.clear();
  EXPECT_EQ(ReportLogLineFuseErrors(*frames, w8, {{22, {e8, r8}}}, true), 0) << messages_.text();
  frames->FrameAddrToFuse(0x1A0505, 23, wl, bl);
  EXPECT_TRUE(messages_.Contains("wl = " + std::to_string(wl) + ", bl = " + std::to_string(bl) + ", ref = 1, rel = 0"))
      << messages_.text();

  // A cycle equal to the number of words is taken; one more stops.
  messages_.clear();
  EXPECT_EQ(ReportLogLineFuseErrors(*frames, w32, {{30, {e, e}}}, false), 0);
  EXPECT_EQ(ReportLogLineFuseErrors(*frames, w32, {{31, {e, r}}}, false), 1);
  EXPECT_TRUE(messages_.Contains("the log line number(31) is invalid, greater than the vec size(30)"));
  EXPECT_EQ(ReportLogLineFuseErrors(*frames, w32, {{1, {e, r}}}, false), 1);
  EXPECT_EQ(ReportLogLineFuseErrors(*frames, w32, {}, false), 0);
}

}  // namespace
