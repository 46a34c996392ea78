// The newer families' generators on their own: the SRAM packet walk, the
// frame and ERAM read-back statements, and the ERAM bodies of every die.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "arch/chip_type.h"
#include "bit_writer.h"
#include "bits/tests/message_capture.h"
#include "config/frame/frame_address.h"
#include "config/packet/axis_packet.h"
#include "config/svfgen/bit_content.h"
#include "config/svf/svf_interp.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/spi_svf_sram.h"
#include "config/svfgen/svf_file_gen.h"
#include "reader_test_util.h"
#include "test_support.h"

namespace {

using W = std::vector<uint32_t>;

// Builds the expected scan text of one frame. The words go last first, as the head of a scan holds
// the bits shifted last, and each takes eight upper-case digits. The default head fits an 81-word
// frame: 81 * 32 = 2592 bits, plus 32 for the CC55AA33 that ends the value, is 2624. Other frame
// sizes need their own head.
std::string FrameLine(const W& words, const char* head = "SDR 2624 TDI (") {
  std::string s = head;
  char buf[16];
  // The index is unsigned, so the test decrements it: the body sees size - 1 down to 0, and an
  // empty frame skips the loop without wrapping.
  for (size_t i = words.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%08X", words[i]);
    s += buf;
  }
  return s + "CC55AA33) ;";
}

// The AXIS address word of a device's ERAM slave with a 1028-word length.
uint32_t EramAddrWord(const ChipType& chip) {
  int32_t slave = 0, flag = 0;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function has one to return. After a failed lookup the word is still built, from slave 0 and
  // flag 0.
  EXPECT_TRUE(cfg::AxisSlaveMap::Instance().Find(static_cast<int32_t>(cfg::GetAxisDevice(chip)), cfg::MODEL_ERAM, -1,
                                                 -1, slave, flag));
  // The flag sits from bit 30 up, the length from bit 12 and the slave number at the bottom. 1028
  // is 0x404, so the length adds 0x00404000 to the word.
  return (static_cast<uint32_t>(flag) << 30) | (1028u << 12) | static_cast<uint32_t>(slave);
}

// Compares the whole line list, so order, waits and comments all count. The same file runs under
// both address modes: mode 1 sends one address ahead of all frames, mode 0 sends one ahead of each
// frame.
TEST(NwSramBody, PacketWalkPerBlockAndPerFrame) {
  qn_test::TempDir dir;
  const ChipType chip("nw2_400");
  const std::vector<W> frames = {bitw::PatternFrame(1), bitw::PatternFrame(2), bitw::PatternFrame(3)};
  bitw::WordStream s;
  // Register 11 is written as 0 here, yet the mode 1 run expects 00004000 in the control scan. The
  // mode argument therefore wins over the value held in the stream.
  s.Fill(2).Sync().Reg(11, {0}).Asr(0).Frames(frames, 2).Cmd(7).Cmd(5).Reg(30, {0x12});
  const std::string file = (dir / "w.bit").string();
  bitw::WriteBytes(file, bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words()));

  const std::vector<std::string> open = {"//Loading device with \"ISC_ENABLE\" instruction.", "SIR 8 TDI (30) ;",
                                         "RUNTEST 1000 TCK ;", "//Loading device with \"PRGM_CTRL0\" instruction.",
                                         "SIR 8 TDI (40) ;", "RUNTEST 5 TCK ;"};
  // One address step of six lines, with the address scan third. The mode 0 loop below relies on
  // that position when it patches the address.
  const std::vector<std::string> address = {"SIR 8 TDI (21) ;", "RUNTEST 15 TCK ;", "SDR 23 TDI (000000) ;",
                                            "RUNTEST 15 TCK ;", "SIR 8 TDI (22) ;", "RUNTEST 15 TCK ;"};
  const std::vector<std::string> close = {"//Loading device with \"PROGRAM_DONE\" instruction.", "SIR 8 TDI (71) ;",
                                          "RUNTEST 5 TCK ;", "RUNTEST 15 TCK ;",
                                          "//Loading device with \"PRGM_TRIM3\" instruction.", "SIR 8 TDI (8A) ;",
                                          "RUNTEST 5 TCK ;", "SDR 32 TDI (00000012) ;", "RUNTEST 15 TCK ;",
                                          "//Loading device with \"ISC_DISABLE\" instruction.", "SIR 8 TDI (32) ;",
                                          "RUNTEST 10000 TCK ;", "SIR 8 TDI (31) ;", "RUNTEST 10000 TCK ;",
                                          "SIR 8 TDI (32) ;", "RUNTEST 10000 TCK ;",
                                          "//Loading device with \"ISC_BYPASS\" instruction.", "SIR 8 TDI (1F) ;",
                                          "RUNTEST 50 TCK ;"};
  // The second spelling is in capitals, so this also pins that the mode name is matched without
  // regard to case.
  for (const char* mode : {"asr_mode_1", "ASR_MODE_0"}) {
    SCOPED_TRACE(mode);
    // Index 9 is the last character of both names, the digit after "mode_".
    const bool per_frame = mode[9] == '0';
    std::vector<std::string> want = open;
    want.push_back(per_frame ? "SDR 32 TDI (00000000) ;" : "SDR 32 TDI (00004000) ;");
    want.push_back("RUNTEST 15 TCK ;");
    want.push_back("//Loading device with \"PRGM_DSR_FRAME\" instruction.");
    if (!per_frame) want.insert(want.end(), address.begin(), address.end());
    for (size_t i = 0; i < frames.size(); ++i) {
      if (per_frame) {
        want.insert(want.end(), address.begin(), address.end());
        // The six address lines were just appended, so size - 4 is the third of them, the SDR 23
        // line. Five zeros plus the index make the six digits that 23 bits need, which holds for
        // indexes below 10.
        want[want.size() - 4] = "SDR 23 TDI (00000" + std::to_string(i) + ") ;";
      }
      want.push_back(FrameLine(frames[i]));
      want.push_back("RUNTEST 15 TCK ;");
    }
    want.insert(want.end(), close.begin(), close.end());
    SvfLineList svf;
    ASSERT_TRUE(GenProgSramSvfNW2(file, "", mode, true, false, svf, chip, true));
    EXPECT_EQ(svf, want);
  }
  // Without its opening and closing (the non-burst road): the disable
  // comment stays, the instructions after it go.
  SvfLineList inner;
  ASSERT_TRUE(GenProgSramSvfNW2(file, "", "asr_mode_1", true, false, inner, chip, false));
  EXPECT_EQ(inner.front(), "//Loading device with \"PRGM_CTRL0\" instruction.");
  EXPECT_EQ(inner.back(), "//Loading device with \"ISC_DISABLE\" instruction.");
}

TEST(NwSramBody, BrokenStreamsWriteNothingAndFail) {
  qn_test::TempDir dir;
  const ChipType chip("nw2_400");
  // A repeat packet with no frame block before it names no frames.
  bitw::WordStream s;
  s.Sync().Asr(0).Smfw();
  const std::string file = (dir / "m.bit").string();
  bitw::WriteBytes(file, bitw::EncodeBit({"#Package: NW2A400FBG900", "#Compress: sequential"}, s.words()));
  SvfLineList svf;
  // The call runs inside a lambda so that what it prints can be captured. The return value is
  // checked in there and the text after it.
  const std::string out =
      bitw_test::Printed([&] { EXPECT_FALSE(GenProgSramSvfNW2(file, "", "asr_mode_1", false, false, svf, chip, true)); });
  EXPECT_NE(out.find("has no frame block before it"), std::string::npos) << out;
  SvfLineList none;
  // A path that does not exist must fail as well, and must leave the caller's list as empty as it
  // came.
  EXPECT_FALSE(GenProgSramSvfNW2((dir / "absent.bit").string(), "", "", false, false, none, chip, true));
  EXPECT_TRUE(none.empty());
}

// Checks the frame read-back for two frames. With 0x4000 in register 11 a single address serves
// both; with 0 each frame gets its own. Here the mode comes from the stream, as the call takes no
// mode name.
TEST(NwSramVerify, FrameScansByAddressModeAndDie) {
  qn_test::TempDir dir;
  const W f1 = bitw::PatternFrame(1), f2 = bitw::PatternFrame(2);
  struct Case {
    const char* chip;
    const char* package;
    uint32_t ctrl0;
    size_t address_scans;
    // Set for the die whose compare mask depends on the frame address; the other cases expect a
    // mask of all ones.
    bool rb_mask;
  };
  for (const Case& c : std::vector<Case>{{"nw2_400", "NW2A400FBG900", 0x4000, 1, false},
                                         {"nw2_400", "NW2A400FBG900", 0, 2, false},
                                         {"nw2_100p", "NW2P100FBG484", 0x4000, 1, true}}) {
    SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.ctrl0));
    bitw::WordStream s;
    s.Sync().Reg(11, {c.ctrl0}).Asr(0).Frames({f1, f2}, 2);
    const std::string file = (dir / "v.bit").string();
    bitw::WriteBytes(file, bitw::EncodeBit({std::string("#Package: ") + c.package}, s.words()));
    const ChipType chip(c.chip);
    SvfLineList svf;
    ASSERT_TRUE(GenVerifySramSvfNW2(file, "", true, svf, chip));
    ASSERT_FALSE(svf.empty());
    EXPECT_EQ(svf.front(), "//begin to verify sram content");
    size_t addr = 0;
    std::vector<std::string> scans;
    for (const std::string& l : svf) {
      if (l == "SIR 8 TDI (21) ;") ++addr;
      // 2592 bits is the bare 81-word frame. The read-back scan lacks the extra 32-bit word that a
      // programming scan carries, so this prefix cannot match a write.
      if (l.rfind("SDR 2592 ", 0) == 0) scans.push_back(l);
    }
    EXPECT_EQ(addr, c.address_scans);
    ASSERT_EQ(scans.size(), 2u);
    std::string t = FrameLine(f2, "");
    // Cuts the eleven characters of "CC55AA33) ;" that FrameLine appends, leaving the 648 digits
    // of the frame alone.
    t = t.substr(0, t.size() - 11);
    // The mask is looked up for the second frame, hence the 1 in the address. In the 0x4000 case
    // no address is sent for that frame, so the generator has to count addresses itself to pick
    // the right mask.
    const std::string mask = c.rb_mask ? GetReadbackFrameMask(cfg::FrameAddress(0, 0, 0, 1, 0)) : std::string(648, 'F');
    EXPECT_EQ(scans[1], "SDR 2592 TDI (" + std::string(648, '0') + ") TDO (" + t + ") MASK (" + mask + ") ;");
  }
  // The NW2P100 read-back masks: each 648 digits, the frame's last word first.
  const std::string m26 = GetReadbackFrameMask(cfg::FrameAddress(0, 0, 0, 26, 0));
  ASSERT_EQ(m26.size(), 648u);
  // 648 digits are 81 words, the highest first. Digits 0 to 15 are words 80 and 79, FFFFFFF0 and
  // 0FFFFFFF; digit 320 begins word 80 - 40 = 40; digit 640 begins word 0.
  EXPECT_EQ(m26.substr(0, 16), "FFFFFFF00FFFFFFF");
  EXPECT_EQ(m26.substr(320, 8), "FFFFFFFF");
  EXPECT_EQ(m26.substr(640), "0FFFFFFF");
}

// Reads one 1024-word block back on several dies. The data scan is the block's 32768 bits plus a
// few gap bits that must be masked out, and the size of that gap differs by die and, on kd4_90, by
// the block's wid.
TEST(EramBodies, AxisReadStatementsByDieAndWid) {
  qn_test::TempDir dir;
  struct Case {
    const char* chip;
    const char* package;
    uint32_t wid;
    int length;
    // The scan length divided by four, rounded up: 32778 bits need 8195 digits, 32774 and 32775
    // need 8194.
    size_t tdi_digits;
    // The top mask digit covers just the bits left over from a multiple of four: 32778 and 32774
    // leave two, giving 3, while 32775 leaves three, giving 7.
    const char* mask_head;
    // The last eleven digits show the gap above the lowest word. In c00ffffffff the 32 ones are
    // followed by ten zero bits, and 32768 + 10 is the 32778 of that case; fc0 holds six zeros and
    // F80 seven.
    const char* mask_tail;
  };
  const std::vector<Case> cases = {
      {"kd4_90", "KD4A90BG484", 0x0400, 32778, 8195, "3", "c00ffffffff"},
      {"kd4_90", "KD4A90BG484", 0x0600, 32774, 8194, "3", "fc0ffffffff"},
      {"kd4_300p", "KD4B300FBG676", 0x0400, 32774, 8194, "3", "fc0ffffffff"},
      {"nw2_400", "NW2A400FBG900", 0x0C05, 32775, 8194, "7", "F80FFFFFFFF"},
      {"nw2_35p", "NW2P35FBG484", 0x0C05, 32774, 8194, "3", "FC0FFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip) + " " + std::to_string(c.wid));
    const ChipType chip(c.chip);
    W block(1024);
    // Gives each word its own value, so a swapped or shifted word shows. Word 0x123 becomes
    // 0x23000123.
    for (size_t i = 0; i < block.size(); ++i) block[i] = 0x01000000u * (i & 0xFF) + static_cast<uint32_t>(i);
    bitw::WordStream s;
    s.Sync().AxisEram(EramAddrWord(chip), c.wid, block);
    const std::string file = (dir / "e.bit").string();
    bitw::WriteBytes(file, bitw::EncodeBit({std::string("#Package: ") + c.package}, s.words()));
    cfg::SvfFileGen gen;
    SvfLineList svf;
    EramContentMap contents;
    // The 2 asks for the read-back alone. Elsewhere in these tests 1 writes and 3 does both.
    ASSERT_TRUE(GenProgEramSvf(gen, chip, file, 2, false, svf, contents, false, {}));
    ASSERT_EQ(contents.size(), 1u);
    ASSERT_EQ(svf.size(), 14u);
    const std::string& data = svf[8];
    const std::string head = "SDR " + std::to_string(c.length) + " TDI (";
    ASSERT_EQ(data.rfind(head, 0), 0u) << data.substr(0, 40);
    // The first closing bracket ends the TDI value, so its position gives the number of digits
    // without counting them.
    EXPECT_EQ(data.find(')'), head.size() + c.tdi_digits);
    const size_t mask_at = data.find("MASK (") + 6;
    EXPECT_EQ(data.compare(mask_at, 1, c.mask_head), 0);
    // Fourteen characters back are the eleven mask digits and the closing ") ;".
    EXPECT_EQ(data.substr(data.size() - 14, 11), c.mask_tail);
    // The block's first word is read last, after the gap.
    const size_t tdo_end = data.find(") MASK");
    char first[16];
    // Word 0 of the pattern is zero, so letter case plays no part here, although the masks above
    // are lower case on some dies and upper case on others. A first word with letter digits would
    // need the case of its die.
    std::snprintf(first, sizeof first, "%08x", block[0]);
    EXPECT_EQ(data.substr(tdo_end - 8, 8), first);
    char wid[16];
    std::snprintf(wid, sizeof wid, "%08X", c.wid);
    // In the 96-bit address scan the wid takes the top 32 bits, so 0x0C05 must open the value as
    // 00000C05.
    EXPECT_EQ(svf[4].rfind(std::string("SDR 96 TDI (") + wid, 0), 0u) << svf[4];
  }
}

}  // namespace

namespace {

// Covers a die whose blocks are written with plain instructions instead of AXIS packets, then a
// filtered run with verify, then two devices that are refused.
TEST(EramBodies, OlderDiesByWidAndEmbInstructions) {
  qn_test::TempDir dir;
  // 9184 + 31 + 1 makes 9216 bits, or 288 words. The lone 0 at the end makes the bit order visible
  // in both results below.
  const std::string data = std::string(9184, '0') + std::string(31, '1') + "0";
  const std::string file = (dir / "e.bas").string();
  // The eleven characters before the data are the block number, 00000000101 or 5, which is the key
  // looked up in the contents further down.
  qn_test::WriteFile(file, "01101101" + std::string(13, '0') + "00000000101" + data + "\n");
  cfg::SvfFileGen gen;
  const ChipType tr7("tr7_4");
  SvfLineList svf;
  EramContentMap contents;
  ASSERT_TRUE(GenProgEramSvf(gen, tr7, file, 1, false, svf, contents, false, {}));
  // The first character of the text is the lowest bit of a scan. Block number 00000000101 thus
  // turns round into 10100000000, or 500 in the 12-bit scan, and the closing 31 ones and a 0
  // become 7fffffff at the head of the data.
  const std::vector<std::string> want = {
      "SIR 8 TDI (31) ;", "RUNTEST 1000 TCK ;", "SIR 8 TDI (44) ;", "RUNTEST 15 TCK ;", "// TCK REVERT : ON",
      "SDR 12 TDI (500) ;", "// TCK REVERT : OFF", "RUNTEST 15 TCK ;", "SIR 8 TDI (42) ;", "RUNTEST 15 TCK ;",
      "// TCK REVERT : ON", "SDR 9216 TDI (7fffffff" + std::string(2296, '0') + ") ;", "// TCK REVERT : OFF",
      "RUNTEST 15 TCK ;", "SIR 8 TDI (3D) ;", "RUNTEST 15 TCK ;", "SIR 8 TDI (FF) ;", "RUNTEST 15 TCK ;"};
  EXPECT_EQ(svf, want);
  ASSERT_EQ(contents.count(5), 1u);
  // The contents map keeps the words in reading order instead: the same last 32 characters, 31
  // ones and a 0, are FFFFFFFE here and not 7FFFFFFF.
  EXPECT_EQ(contents[5].back(), 0xFFFFFFFEu);

  // Verify in the read-back form; a filter holding none of the blocks
  // leaves the programming section empty but not the verify.
  svf.clear();
  ASSERT_TRUE(GenProgEramSvf(gen, tr7, file, 3, true, svf, contents, true, {9}));
  size_t writes = 0, reads = 0;
  for (const std::string& l : svf) {
    writes += l == "SIR 8 TDI (42) ;";
    // The read-back form has an RMASK and no TDO, so it compares nothing. 2304 digits cover the
    // 9216 bits.
    reads += l == "SDR 9216 TDI (" + std::string(2304, '0') + ") RMASK (" + std::string(2304, 'F') + ") ;";
  }
  EXPECT_EQ(writes, 0u);
  EXPECT_EQ(reads, 1u);

  struct Refusal {
    const char* chip;
    bool debug;
    const char* message;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {"tr6_4", false, "current device not support prog_eram mode"},
           {"mz5_6", true, "Get eram wid & loc mapping not support current device."}}) {
    // The debug flag is shared by the whole process. It is set for this call and put back to false
    // straight after, before the check, so that later tests do not inherit it.
    SvfDebugFlag() = r.debug;
    SvfLineList lines;
    const std::string out = bitw_test::Printed(
        [&] { EXPECT_FALSE(GenProgEramSvf(gen, ChipType(r.chip), file, 1, false, lines, contents, false, {})); });
    SvfDebugFlag() = false;
    EXPECT_NE(out.find(r.message), std::string::npos) << r.chip << out;
  }
}

}  // namespace

#include <sstream>

#include "config/svfgen/encrypt_modes.h"
#include "config/svfgen/feature_gen.h"
#include "config/svfgen/svf_tools.h"
#include "config/svfgen/register_pairs.h"

namespace {

// Runs a register list through write and verify, then tries the list reader on single lines. The
// list file mixes a comment, a blank line and a CRLF ending, and just one pair may come out of it.
TEST(AxisLists, WriteThenVerifyWithTheHpioNote) {
  qn_test::TempDir dir;
  const std::string file = (dir / "r.txt").string();
  qn_test::WriteFile(file, "# hpio\n\n0x00010000 = 0x12345678\r\n");
  SvfLineList svf;
  // An ASSERT inside the lambda leaves the lambda alone; the test goes on and the comparison below
  // then fails too.
  const std::string out = bitw_test::Printed(
      [&] { ASSERT_TRUE(GenProgAxisSvf(file, 3, true, svf, "HPIO", ChipType("nw3_106"))); });
  // Before the listed pair, the lines write 1 to C0000000 and read it back. A write is 2A with the
  // address, then 2B with the data; a read is 2A with the address, then 2C with the compare.
  const std::vector<std::string> want = {
      "//Loading device with \"ISC_ENABLE\" instruction.", "SIR 8 TDI (30) ;", "RUNTEST 2000 TCK ;",
      "SIR 8 TDI (2A) ;", "RUNTEST 15 TCK ;", "SDR 96 TDI (C000000000002302CC55AA33) ;", "RUNTEST 15 TCK ;",
      "SIR 8 TDI (2B) ;", "RUNTEST 15 TCK ;", "SDR 64 TDI (00000001CC55AA33) ;", "RUNTEST 15 TCK ;",
      "SIR 8 TDI (2A) ;", "RUNTEST 15 TCK ;", "SDR 96 TDI (C000000080001302CC55AA33) ;", "RUNTEST 15 TCK ;",
      "SIR 8 TDI (2C) ;", "RUNTEST 300 TCK ;", "SDR 32 TDI (00000000) TDO (00000001) MASK (FFFFFFFF) ;",
      "RUNTEST 15 TCK ;", "//write AXIS content", "SIR 8 TDI (2A) ;", "RUNTEST 15 TCK ;",
      "SDR 96 TDI (0001000000002302CC55AA33) ;", "RUNTEST 15 TCK ;", "SIR 8 TDI (2B) ;", "RUNTEST 15 TCK ;",
      "SDR 64 TDI (12345678CC55AA33) ;", "RUNTEST 30 TCK ;", "//begin to verify AXIS content", "SIR 8 TDI (2A) ;",
      "RUNTEST 15 TCK ;", "SDR 96 TDI (0001000080001302CC55AA33) ;", "RUNTEST 15 TCK ;", "SIR 8 TDI (2C) ;",
      "RUNTEST 300 TCK ;", "SDR 32 TDI (00000000) TDO (12345678) MASK (FFFFFFFF) ;", "RUNTEST 15 TCK ;",
      "//Loading device with a `disbable` instruction.", "SIR 8 TDI (32) ;", "RUNTEST 15 TCK ;",
      "//Loading device with 'bypass' instruction.", "SIR 8 TDI (FF) ;", "RUNTEST 15 TCK ;"};
  EXPECT_EQ(svf, want);
  size_t notes = 0;
  // The note prints the address padded to eight places. It is no error, as the call still
  // succeeds, and it comes twice: once for the write and once for the verify of the same pair.
  for (size_t at = out.find("hpio address high 16 bit is not 0, address is:    10000, data is: 12345678");
       at != std::string::npos; at = out.find("hpio address high 16 bit is not 0", at + 1))
    ++notes;
  EXPECT_EQ(notes, 2u) << out;

  struct Line {
    const char* text;
    bool ok;
    uint32_t a, v;
  };
  // With "=" both sides need a 0x prefix, in either case, so "0x1 = 2" is refused; with a comma
  // bare hex passes, so "ff,1" is 0xFF and 1. A line without a separator fails, as does a number
  // of nine digits, which exceeds 32 bits.
  for (const Line& l : std::vector<Line>{{"0X1 = 0XaB", true, 1, 0xAB},
                                         {"0x10 , 0x20", true, 0x10, 0x20},
                                         {"  ff,1  ", true, 0xFF, 1},
                                         {"0x1 = 2", false, 0, 0},
                                         {"12 34", false, 0, 0},
                                         {"0x123456789 = 0x1", false, 0, 0}}) {
    std::istringstream in(std::string("# c\n") + l.text + "\n");
    RegisterPairList pairs;
    const std::string msg = bitw_test::Printed([&] { EXPECT_EQ(ReadRegisterPairFile(in, pairs), l.ok) << l.text; });
    if (l.ok) {
      ASSERT_EQ(pairs.size(), 1u) << l.text;
      EXPECT_EQ(pairs[0], std::make_pair(l.a, l.v)) << l.text;
    } else {
      EXPECT_NE(msg.find("in line 2 in invalid"), std::string::npos) << l.text << msg;
    }
  }
}

// Checks scan lengths and the erase address of the feature sector, for a value of 128 bits. No
// result is returned, so a refusal shows only as an empty list.
TEST(FeatureSector, EraseProgramAndReadBackThroughTheBridge) {
  const std::string feature = std::string(64, '1') + std::string(64, '0');
  cfg::SvfFileGen gen;
  SvfLineList kv;
  GenProgFeatureSvf(ChipType("tr7_10"), feature, kv, true, 10.0, 0);
  ASSERT_EQ(kv.size(), 8u);
  EXPECT_EQ(kv[0], "SDR 16 TDI (60a5) ;");
  EXPECT_EQ(kv[1], "SDR 40 TDI (000ff004a5) ;");
  EXPECT_EQ(kv[2], "RUNTEST 5000000 TCK ;");
  // The erase scan takes 40 bits, and the program scan the same 40 plus the 128 feature bits, so
  // 168. The read-back scan below is one bit longer, 169.
  EXPECT_EQ(kv[4].rfind("SDR 168 TDI (", 0), 0u);
  EXPECT_EQ(kv[5], "RUNTEST 100000 TCK ;");
  EXPECT_EQ(kv[6].rfind("SDR 169 TDI (", 0), 0u);
  EXPECT_EQ(kv[7], "RUNTEST 100 TCK ;");
  SvfLineList skip;
  GenSpiReadSvf(ChipType("tr7_10"), feature, skip, 2);
  // Skipping two devices lengthens the read scan by one bit each: 169 + 2 = 171.
  EXPECT_EQ(skip[0].rfind("SDR 171 TDI (", 0), 0u);
  SvfLineList lf0;
  GenProgFeatureSvf(ChipType("tr9l150"), feature, lf0, false, 1.0, 0);
  // With read-back off the two closing lines, scan and wait, are absent: six lines instead of
  // eight. The erase address also differs on this die, ff8 where the other has ff0.
  ASSERT_EQ(lf0.size(), 6u);
  EXPECT_EQ(lf0[1], "SDR 40 TDI (000ff804a5) ;");
  SvfLineList none;
  // A device without this support and an empty feature value both add nothing to the list.
  GenProgFeatureSvf(ChipType("tr7_4"), feature, none, true, 1.0, 0);
  GenProgFeatureSvf(ChipType("tr7_10"), "", none, true, 1.0, 0);
  EXPECT_TRUE(none.empty());
}

// Joins two files, then asks for the encryption modes by device name. The inputs differ on
// purpose: one has a CRLF line, the other an upper-case extension and no final newline.
TEST(MergeAndModes, SvfFilesJoinedAndEncryptionByFamily) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir / "a.svf", "A1\nA2\r\nA3\n");
  qn_test::WriteFile(dir / "b.SVF", "B1\nB2");
  cfg::SvfFileGen gen;
  const std::string out = (dir / "m.svf").string();
  ASSERT_TRUE(MergeSvf({(dir / "a.svf").string(), (dir / "b.SVF").string()}, out));
  // Line ends come out as plain newlines, the missing last one is added, and two blank lines
  // follow each file, the final one included.
  EXPECT_EQ(qn_test::ReadFile(out), "A1\nA2\nA3\n\n\nB1\nB2\n\n\n");
  qn_test::WriteFile(dir / "b.txt", "x\n");
  const std::string msg = bitw_test::Printed(
      [&] { EXPECT_FALSE(MergeSvf({(dir / "a.svf").string(), (dir / "b.txt").string()}, (dir / "n.svf").string())); });
  EXPECT_NE(msg.find("MergeSvf: the svf file("), std::string::npos) << msg;
  // The first input was valid, yet no output may remain: one bad name refuses the whole merge.
  EXPECT_FALSE(std::filesystem::exists(dir / "n.svf"));

  struct Case {
    const char* device;
    bool ok;
    std::vector<std::string> modes;
  };
  for (const Case& c : std::vector<Case>{{"tr8_9", true, {"AES128"}},
                                         {"nw2_400", true, {"AES256", "SM4"}},
                                         {"mz6_1", true, {"AES256"}},
                                         {"varkel_20", false, {}}}) {
    // The list starts with an entry so that the check shows it is replaced, and emptied when the
    // device is refused, rather than added to.
    std::vector<std::string> modes = {"stale"};
    EXPECT_EQ(GetSupportedEncryptModes(c.device, modes), c.ok) << c.device;
    EXPECT_EQ(modes, c.modes) << c.device;
  }
}

}  // namespace

namespace {

TEST(EramBodies, Kv7000VerifyAddressFollowsTheBlockNameWithoutDebug) {
  qn_test::TempDir dir;
  const ChipType chip("nw3_106");
  bitw::WordStream s;
  // The blocks are written in descending order, 0x1600 before 0x0002, while the read-back must
  // follow the ascending keys.
  s.Sync().AxisEram(EramAddrWord(chip), 0x1600, W(1024, 7)).AxisEram(EramAddrWord(chip), 0x0002, W(1024, 8));
  const std::string file = (dir / "k.bit").string();
  bitw::WriteBytes(file, bitw::EncodeBit({"#Package: NW3A106FG676"}, s.words()));
  cfg::SvfFileGen gen;
  SvfLineList svf;
  EramContentMap contents;
  // Sets the shared flag itself, so the result does not depend on which test ran before.
  SvfDebugFlag() = false;
  ASSERT_TRUE(GenProgEramSvf(gen, chip, file, 2, false, svf, contents, false, {}));
  std::vector<uint32_t> addresses;
  for (const std::string& l : svf)
    if (l.rfind("SDR 96 TDI (", 0) == 0) addresses.push_back(static_cast<uint32_t>(std::stoul(l.substr(20, 8), nullptr, 16)));
  ASSERT_EQ(addresses.size(), 2u);
  // Block 0x0002 first (key order), then the x143 slice with bit 30.
  EXPECT_EQ(addresses[0] & 0x40000000u, 0u);
  EXPECT_EQ(addresses[1] & 0x40000000u, 0x40000000u);
  // Both blocks use the same slave and length, so once bit 30 is set in the first address the two
  // words must be equal. A difference in any other bit fails here.
  EXPECT_EQ(addresses[0] | 0x40000000u, addresses[1]);
}

}  // namespace

#include "config/svfgen/spi_busy_loop.h"

namespace {

// The wait is the frequency times the 500 passed in: 6.0 gives 3000 and 2.5 gives 1250. The 100 is
// the loop count.
TEST(BusyLoop, StatusPollByFormAndChainSkip) {
  struct Case {
    bool bridge;
    double freq;
    uint32_t skip;
    const char* wait;
    const char* sdr;
  };
  for (const Case& c : std::vector<Case>{
           {true, 6.0, 0, "RUNTEST 3000 TCK ;", "SDR 25 TDI (000a0a5) TDO (0000000) MASK (1000000) ;"},
           {false, 2.5, 0, "RUNTEST 1250 TCK ;", "SDR 24 TDI (0000a0) TDO (000000) MASK (010000) ;"},
           // Behind one device the command goes out one bit early; the
           // compare keeps its place.
           {false, 1.0, 1, "RUNTEST 500 TCK ;", "SDR 24 TDI (000050) TDO (000000) MASK (010000) ;"},
           {false, 1.0, 2, "RUNTEST 500 TCK ;", "SDR 24 TDI (000028) TDO (000000) MASK (010000) ;"}}) {
    SvfLineList svf;
    ASSERT_TRUE(GenSpiBusyLoopSvf(svf, c.bridge, c.freq, c.skip, 100, 500, "GD25VQ80C"));
    EXPECT_EQ(svf, (std::vector<std::string>{"LOOP 100 ;", c.wait, c.sdr, "ENDLOOP ;"})) << c.skip;
    // The tool's own interpreter takes every line as written (after the
    // move to IDLE that comes before a poll in every file): each value
    // covers the length its scan declares.
    qn_test::MessageCapture messages;
    SvfLineList played = {"STATE IDLE ;"};
    played.insert(played.end(), svf.begin(), svf.end());
    EXPECT_TRUE(GenVector(cfg::Svf2Vec::Instance(), played, false)) << c.sdr;
    EXPECT_FALSE(messages.Contains("PRG-9010")) << messages.text();
  }
  // Six devices behind the target would cut a '1' of the command: refused.
  SvfLineList svf;
  // The command a0 is shifted down one bit per device: 50 for one, 28 for two. Its lowest 1 is bit
  // 5, so five places still keep it and six would push it out.
  const std::string out =
      bitw_test::Printed([&] { EXPECT_FALSE(GenSpiBusyLoopSvf(svf, false, 1.0, 6, 100, 500, "GD25VQ80C")); });
  EXPECT_NE(out.find("PRG-8000"), std::string::npos) << out;
  EXPECT_TRUE(svf.empty());
}

}  // namespace

#include "config/svfgen/mz5_merge.h"

namespace {

// Merges two images into one binary: the first at 0, the second at the hex start address, with
// 0xFF between. Later runs cover a start address that leaves no gap, one that overlaps, and
// refused input.
TEST(Mz5Merge, PaddedToTheStartAddressWithAnIntelHexCopy) {
  qn_test::TempDir dir;
  std::string first = "\xFF\xDD\x66\xBB\x22";
  first.resize(0x100, '\x11');
  const std::string second = "\x01\x02\x03\x04\x05";
  qn_test::WriteFile(dir / "a.bin", first);
  qn_test::WriteFile(dir / "x.bin", second);
  const std::string out = (dir / "x_merge.bin").string();
  const std::string msg = bitw_test::Printed(
      [&] { ASSERT_TRUE(GenFilesforMZ5((dir / "a.bin").string(), (dir / "x.bin").string(), out, "000400")); });
  EXPECT_NE(msg.find("Generate bin file " + out + "."), std::string::npos) << msg;
  const std::string merged = qn_test::ReadFile(out);
  // The address text is hexadecimal: 0x400 plus the five bytes of the second image.
  ASSERT_EQ(merged.size(), 0x405u);
  EXPECT_EQ(merged.substr(0, 0x100), first);
  EXPECT_EQ(merged.substr(0x100, 0x300), std::string(0x300, '\xFF'));
  EXPECT_EQ(merged.substr(0x400), second);
  // The compare tool is optional; where it is not installed the hex copy goes unchecked. The copy
  // takes the output name with a .hex extension.
  if (std::filesystem::exists("/usr/bin/srec_cmp")) {
    qn_test::RunOptions opts;
    // The tool gets bare file names, so it has to run in the temporary directory.
    opts.cwd = dir.path();
    auto r = qn_test::RunProgram("/usr/bin/srec_cmp", {"x_merge.hex", "-Intel", "x_merge.bin", "-Binary"}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  // A first image without the marker loses its first 16 bytes; a wrong
  // output name and a cut record are refused without a file.
  qn_test::WriteFile(dir / "b.bin", std::string(32, '\x22'));
  ASSERT_TRUE(GenFilesforMZ5((dir / "b.bin").string(), (dir / "x.bin").string(), out, "000010"));
  // 32 bytes less 16 leave 16, which is exactly the start address 0x10, so the second image
  // follows without padding. The earlier, longer output under this name is replaced in full.
  EXPECT_EQ(qn_test::ReadFile(out), std::string(16, '\x22') + second);
  // One byte lower, the 16 remaining bytes would run into the second image, so the merge is
  // refused.
  EXPECT_FALSE(GenFilesforMZ5((dir / "b.bin").string(), (dir / "x.bin").string(), out, "00000F"));
  EXPECT_FALSE(GenFilesforMZ5((dir / "b.bin").string(), (dir / "x.bin").string(), (dir / "o.img").string(), "0"));
  // The length is given because the text holds a zero byte, at which a plain C string would end:
  // 15 characters of header and four bytes after it make 19.
  qn_test::WriteFile(dir / "c.bit", std::string("# Device: mz5\n\n\x00\x40\x01\x02", 19));
  const std::string cut = bitw_test::Printed(
      [&] { EXPECT_FALSE(GenFilesforMZ5((dir / "c.bit").string(), (dir / "x.bin").string(), (dir / "c.bin").string(), "0")); });
  EXPECT_NE(cut.find("ends inside a record"), std::string::npos) << cut;
  EXPECT_FALSE(std::filesystem::exists(dir / "o.img"));
  EXPECT_FALSE(std::filesystem::exists(dir / "c.bin"));
}

}  // namespace

namespace {

// The line after the jtag program comment.
std::string JtagProgramLine(const SvfLineList& svf) {
  // Testing i + 1 keeps the following line in range. When the comment is missing or stands last,
  // the result is an empty string, which matches no expected instruction.
  for (size_t i = 0; i + 1 < svf.size(); ++i)
    if (svf[i] == "//Loading device with 'jtag program' instruction.") return svf[i + 1];
  return {};
}

// Two address writes with no command between them mark a stream as partial. Such a load sends no
// 01 instruction, programs with 31 instead of 30, and refuses an ASR mode.
TEST(SvfProgSramPartial, Kv7000PartialStreamSkipsTheRefreshAndRefusesAsr) {
  qn_test::TempDir dir;
  struct Case {
    const char* name;
    const char* device;
    bool two_addresses_in_a_row;
    bool partial;
  };
  for (const Case& c : std::vector<Case>{
           {"whole", "nw3_106", false, false},
           {"partial", "nw3_106", true, true},
           // Only a KV7000 stream is ever taken as partial.
           {"other family", "nw2_400", true, false},
       }) {
    SCOPED_TRACE(c.name);
    const ChipType chip(c.device);
    bitw::WordStream s;
    s.Sync().Asr(0);
    if (!c.two_addresses_in_a_row) s.Cmd(7);
    s.Asr(0x100).Cmd(5);
    const std::string file = (dir / (std::string(c.name) + ".bit")).string();
    // The header names the same package in all cases, even for nw2_400, so the different outcome
    // there comes from the chip in the arguments.
    bitw::WriteBytes(file, bitw::EncodeBit({"#Package: NW3A106FG676"}, s.words()));
    BitContent content;
    // The burst scan takes its bits from here, while the partial test looks at the stream in the
    // file. Read from the first character as lowest bit, 1011 is 1101, the d of the 4-bit scan
    // below.
    content.bits.AddText("1011");
    cfg::SvfFileGen gen;
    ProgSramArgs a;
    // The arguments hold plain pointers to the chip and the content, so both must outlive the
    // calls that use them.
    a.chip = &chip;
    a.bit_file = file;
    a.content = &content;
    SvfLineList svf;
    ASSERT_TRUE(GenProgSramSvf(gen, a, svf));
    EXPECT_EQ(std::count(svf.begin(), svf.end(), "SIR 8 TDI (01) ;"), c.partial ? 0 : 1);
    EXPECT_EQ(JtagProgramLine(svf), c.partial ? "SIR 8 TDI (31) ;" : "SIR 8 TDI (30) ;");
    EXPECT_NE(std::find(svf.begin(), svf.end(), "SDR 4 TDI (d) ;"), svf.end());  // the burst load itself

    if (!c.partial) continue;
    qn_test::MessageCapture msg;
    a.mode = "asr_mode_1";
    // Emptied first, so that the check after the refusal shows that nothing was written by that
    // call.
    svf.clear();
    EXPECT_FALSE(GenProgSramSvf(gen, a, svf));
    EXPECT_TRUE(svf.empty());
    EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: " + file + " is partial reconfig bit, doesn't support asr_mode config."))
        << msg.text();
  }
}

TEST(SvfProgSramPartial, NonBurstOnAFamilyWithoutItsBodyFails) {
  for (const char* device : {"nw2_400", "nw3_106", "mz5_6"}) {
    SCOPED_TRACE(device);
    const ChipType chip(device);
    BitContent content;
    content.bits.AddText("1011");
    cfg::SvfFileGen gen;
    ProgSramArgs a;
    a.chip = &chip;
    // The test creates no such file. The message must be about the device, so the refusal cannot
    // hang on reading the stream.
    a.bit_file = "none.bit";
    a.content = &content;
    a.non_burst = true;
    qn_test::MessageCapture msg;
    SvfLineList svf;
    EXPECT_FALSE(GenProgSramSvf(gen, a, svf));
    EXPECT_TRUE(svf.empty());
    EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Device : " + chip.device_name + ", doesn`t support -non_burst."))
        << msg.text();
  }
}

}  // namespace

namespace {

TEST(SvfProgSramPartial, OneParseServesTheLoadAndItsVerify) {
  // The body, then its verify from the same parse, and the bytes the
  // command read: the same lines as each reading the file on its own.
  qn_test::TempDir dir;
  const ChipType chip("nw2_400");
  const std::vector<W> frames = {bitw::PatternFrame(4), bitw::PatternFrame(5)};
  bitw::WordStream s;
  // Holds frames as well as an ERAM block, so that both kinds of verify depend on the shared
  // parse.
  s.Fill(2).Sync().Reg(11, {0}).Asr(0).Frames(frames, 2).AxisEram(EramAddrWord(chip), 0x0C05, W(1024, 9)).Cmd(5);
  const std::string file = (dir / "v.bit").string();
  bitw::WriteBytes(file, bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words()));
  SvfLineList alone;
  ASSERT_TRUE(GenProgSramSvfNW2(file, "", "asr_mode_1", true, true, alone, chip, true));
  // Makes sure the reference holds the ERAM verify. Without this, two lists that both lacked it
  // would still compare equal.
  ASSERT_NE(std::find(alone.begin(), alone.end(), "//begin to verify eram init content"), alone.end());
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred);
    cfg::SvfFileGen gen;
    gen.defer_long_scans = deferred;
    BitContent content;
    ASSERT_TRUE(ReadBitContentByExt(file, chip, content));
    // Pairs the path with the bytes already read; the generator call below uses the same path and
    // is handed this object.
    gen.SetInput(file, content.file);
    SvfLineList shared;
    ASSERT_TRUE(GenProgSramSvfNW2(file, "", "asr_mode_1", true, true, shared, chip, true, &gen));
    // Long scans may be left for later when the flag is set, so they are filled in before the text
    // is compared. The call must also succeed when nothing was deferred.
    ASSERT_TRUE(gen.Materialize(shared));
    EXPECT_EQ(shared, alone);
  }
}

}  // namespace

namespace {

// The verify-only SRAM run of the newer families: their frame verify
// between the verify instruction and the two JTAG starts (0x32), the
// KV9000/KV9100 waits at the end; a verify that cannot be written fails
// the run before any start.
TEST(VerifySramOnly, NewerFamiliesUseTheirFrameVerify) {
  qn_test::TempDir dir;
  struct Case {
    const char* chip;
    const char* package;
    int64_t tail_wait;
    // The number of words in one frame, which the stream has to match: 81 on two of the devices,
    // 91 on nw3_106.
    size_t frame_words;
  };
  for (const Case& c : std::vector<Case>{{"nw2_400", "NW2A400FBG900", 15, 81},
                                         {"kd4_90", "KD4A90BG484", 1000, 81},
                                         {"nw3_106", "NW3A106FBG676", 15, 91}}) {
    SCOPED_TRACE(c.chip);
    bitw::WordStream s;
    s.Sync().Reg(11, {0x4000}).Asr(0).Frames({bitw::PatternFrame(1, c.frame_words), bitw::PatternFrame(2, c.frame_words)}, 1).Smfw();
    const std::string file = (dir / "v.bit").string();
    bitw::WriteBytes(file, bitw::EncodeBit({std::string("#Package: ") + c.package}, s.words()));
    const ChipType chip(c.chip);
    const BitContent content;
    SvfLineList svf;
    qn_test::MessageCapture msg;
    ASSERT_TRUE(GenVerifySramOnlySvf(chip, file, content, false, file, svf, 1, false)) << msg.text();
    // Guards the fixed index and the end() - 3 below, which need a list of some length.
    ASSERT_GE(svf.size(), 12u);
    EXPECT_EQ(svf[0], "SIR 8 TDI (31) ;");
    EXPECT_EQ(std::count(svf.begin(), svf.end(), "SIR 8 TDI (32) ;"), 2);
    EXPECT_EQ(std::count(svf.begin(), svf.end(), "SIR 8 TDI (3d) ;"), 0);
    // The stream carries two frames, so at least two scans must compare data.
    EXPECT_GE(std::count_if(svf.begin(), svf.end(), [](const std::string& l) { return l.find("TDO (") != std::string::npos; }), 2);
    const std::vector<std::string> tail(svf.end() - 3, svf.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"RUNTEST " + std::to_string(c.tail_wait) + " TCK ;", "SIR 8 TDI (FF) ;",
                                              "RUNTEST " + std::to_string(c.tail_wait) + " TCK ;"}));
    SvfLineList none;
    EXPECT_FALSE(GenVerifySramOnlySvf(chip, (dir / "absent.bit").string(), content, false, "", none, 1, false));
    // The failed run may have written lines already, so the list is not required to be empty; what
    // matters is that the 32 instruction is not among them.
    EXPECT_EQ(std::count(none.begin(), none.end(), "SIR 8 TDI (32) ;"), 0);
  }
}

}  // namespace

#include <map>
#include <set>

#include "arch/device_id.h"

namespace {

// One device of each die offers its die's encryption modes (none where the
// die takes no encryption).
TEST(EncryptModes, EveryDieOffersItsOwnModes) {
  const std::vector<std::string> aes128 = {"AES128"}, aes256 = {"AES256"}, both = {"AES256", "SM4"};
  // Only dies that take encryption are listed. A die absent from this map must be refused and
  // leave the list empty.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"TR6_DIE", aes128},     {"TR7_DIE", aes128},     {"KV4030_DIE", aes128},  {"TR8_DIE", aes128},
      {"TR9L25_DIE", aes128},  {"TR9LF0_DIE", aes128},  {"MZ5_DIE", aes128},     {"MZ6_DIE", aes256},
      {"NW2A100_DIE", both},   {"NW2A400_DIE", both},   {"NW2A180_DIE", both},   {"NW2A90_DIE", both},
      {"NW2A60_DIE", both},    {"NW2A60C_DIE", both},   {"NW2P100_DIE", both},   {"NW2P35_DIE", both},
      {"NW2P55_DIE", both},    {"KV7000_DIE", both},
  };
  std::set<std::string> seen;
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType chip(name);
    // The name test comes first, so a device without a die is not counted. The insert fails for a
    // die already met, which leaves the first device of each die to be checked.
    if (chip.die_name.empty() || !seen.insert(chip.die_name).second) continue;
    SCOPED_TRACE(name + " " + chip.die_name);
    std::vector<std::string> modes = {"stale"};
    const auto it = expected.find(chip.die_name);
    EXPECT_EQ(GetSupportedEncryptModes(name, modes), it != expected.end());
    EXPECT_EQ(modes, it != expected.end() ? it->second : std::vector<std::string>{});
  }
  // 18 dies are in the map, so three more must have been met and refused. A new die in the device
  // table fails this count until it is raised.
  EXPECT_EQ(seen.size(), 21u);
}

}  // namespace
