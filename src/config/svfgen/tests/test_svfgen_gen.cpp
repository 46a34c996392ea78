// The statement generators on their own: exact lines for the small modes,
// the TR6 burst load, the non-burst body, the frame verify, the header fold
// and the bitstream reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>

#include "arch/chip_type.h"
#include "arch/device_id.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "bits/bit_text.h"
#include "bits/tests/message_capture.h"
#include "config/svfgen/bit_content.h"
#include "config/svfgen/eram_scan.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/svfgen/svf_words.h"
#include "config/svfgen/zep_runner.h"
#include "test_support.h"

namespace {

// Each primitive is pinned at its edge inputs: empty text, a character that is not a bit, a value
// wider than asked. The generators build their lines from this kind of formatting, so a change in
// padding or digit case here would show up in the exact-line tests below.
TEST(SvfText, PrimitivesKeepTheirEdges) {
  std::string line;
  ASSERT_TRUE(FormatChainHeaderSvf("TDR", "1", line));
  EXPECT_EQ(line, "TDR 1 TDI (1) ;");
  // Empty bits still succeed and give the zero-length form without TDI. Text such as 11x1 fails
  // instead.
  ASSERT_TRUE(FormatChainHeaderSvf("TDR", "", line));
  EXPECT_EQ(line, "TDR 0 ;");
  EXPECT_FALSE(FormatChainHeaderSvf("HIR", "11x1", line));
  // The entries are joined in list order, so the first one becomes the leading hex digits. SVF
  // shifts the rightmost digit first, which puts the last entry first on the wire.
  ASSERT_TRUE(FormatSirSvf({"11111111", "00000110"}, line));
  EXPECT_EQ(line, "SIR 16 TDI (ff06) ;");
  EXPECT_EQ(DecToBin(5, 8), "00000101");
  EXPECT_EQ(DecToBin(0, 1), "0");
  // The width is a minimum that pads with zeros and never cuts: 300 needs nine digits and keeps
  // all nine although eight were asked for.
  EXPECT_EQ(DecToBin(300, 8), "100101100");
  EXPECT_EQ(BinStrToInt(""), 0u);
  // A 1 followed by 39 zeros is 2^39, beyond 32 bits, and gives 0 just as the empty text does. A
  // result of 0 therefore does not show that the text was a valid zero.
  EXPECT_EQ(BinStrToInt("1" + std::string(39, '0')), 0u);
  EXPECT_EQ(IntToDecStr(120000), "120000");
  EXPECT_EQ(BytesToHexStr({0xAB, 0x01}), "ab01");
  // Reversed hex: the text's last bit first, the first digit takes n mod 4.
  EXPECT_EQ(ReversedHex("1000000000"), "001");
  EXPECT_EQ(ReversedHex("0011"), "c");
  EXPECT_EQ(ReversedHex("10x1"), "");
  // The same ten bits as the first ReversedHex case, split 2 and 8, so a hex digit has to be
  // formed across the boundary between the parts.
  BitConcat c;
  c.AddText("10");
  c.AddText("00000000");
  std::string hex;
  ASSERT_TRUE(AppendReversedHex(c, hex));
  EXPECT_EQ(hex, "001");
  // The replacement reaches the directory name as well as the extension, and it ignores case.
  EXPECT_EQ(ZepFileName("dir.svf/a.SVF"), "dir.zep/a.zep");
}

// Compares the hex built directly from packed bytes with the hex of the same bits spelled out as
// text. The text route serves as the reference.
TEST(SvfText, ReversedHexOfPackedPartsIsThatOfTheText) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  for (int i = 0; i < 64; ++i) bytes->push_back(static_cast<uint8_t>(i * 37 + 11));
  // The leading ones push the packed bytes off the digit boundaries. With lead 1 and 8 bits there
  // are 9 bits, so the first digit holds one bit and each later digit straddles the byte's own
  // nibbles.
  for (size_t lead : {0u, 1u, 2u, 3u, 5u, 8u}) {
    for (size_t bits : {8u, 16u, 24u, 64u, 512u}) {
      BitConcat c;
      std::string text(lead, '1');
      if (lead) c.AddText(text);
      const BitLine packed = BitLine::Packed(bytes, 0, bits);
      c.Add(packed);
      text += packed.Text();
      std::string hex;
      ASSERT_TRUE(AppendReversedHex(c, hex));
      EXPECT_EQ(hex, ReversedHex(text)) << lead << " " << bits;
    }
  }
}

// The bit text of words, first word first, each highest bit first.
std::string WordBits(const std::vector<uint32_t>& words) {
  // No separators or padding are added, so n words give exactly 32n characters. The gap positions
  // computed from the end in the ERAM checks rely on that.
  std::string bits;
  for (uint32_t w : words)
    for (int b = 31; b >= 0; --b) bits += (w >> b) & 1 ? '1' : '0';
  return bits;
}

TEST(SvfText, HexFromWordsIsTheHexOfTheirBitText) {
  // Pieces of every width at every offset: the first digit takes the
  // length mod 4, as the hex of the bit text does.
  const uint32_t values[] = {0xDEADBEEFu, 0x1u, 0x80000000u, 0x7u, 0xFFFFFFFFu, 0x12345678u};
  for (int lead = 0; lead < 5; ++lead) {
    for (int width : {1, 2, 3, 4, 5, 7, 8, 13, 31, 32}) {
      std::string bits(static_cast<size_t>(lead), '1');
      for (uint32_t v : values)
        for (int b = width - 1; b >= 0; --b) bits += (b < 32 && ((v >> b) & 1)) ? '1' : '0';
      std::string hex;
      // The writer needs the total bit count up front, because the first digit takes that count
      // mod 4: lead 1 with six 3-bit values is 19 bits, so it takes 3.
      HexBitWriter out(hex, bits.size());
      out.Repeat(true, static_cast<size_t>(lead));
      // Only the low bits up to the width count: 0xDEADBEEF at width 5 contributes 01111, as the
      // reference loop above spells it.
      for (uint32_t v : values) out.Push(v, width);
      // The string is compared while the writer is still alive, so the last digit must already be
      // out after the final Push and not wait for a destructor.
      EXPECT_EQ(hex, BinStrToHexStr(bits)) << lead << " " << width;
    }
  }
  // The ERAM read-back texts: the gap goes before the last word in bit order.
  const std::vector<uint32_t> words = {0x01234567u, 0x89ABCDEFu, 0xF0F0F0F0u};
  const std::vector<uint32_t> reversed(words.rbegin(), words.rend());
  for (int gap : {0, 6, 7, 10}) {
    for (bool reverse : {false, true}) {
      std::string bits = WordBits(reverse ? reversed : words);
      // Inserting 32 characters from the end places the zeros between the second and third word. A
      // gap of 6 makes 102 bits, so the first digit then takes two of them.
      bits.insert(bits.size() - 32, static_cast<size_t>(gap), '0');
      EXPECT_EQ(EramReadTdo(words, reverse, gap), BinStrToHexStr(bits)) << gap << reverse;
    }
    // The length works out as 32768 plus the gap, which is 1024 words of 32 bits and the gap
    // itself; for a gap of 6 it is 32774.
    std::string mask(32774 + static_cast<size_t>(gap) - 6, '1');
    // The mask is 0 exactly where the gap bits sit, directly ahead of the last 32 bits, so those
    // positions are left out of the comparison. With gap 0 nothing is replaced.
    mask.replace(mask.size() - 32 - static_cast<size_t>(gap), static_cast<size_t>(gap), static_cast<size_t>(gap), '0');
    EXPECT_EQ(GapMask(static_cast<int>(mask.size()), gap), BinStrToHexStr(mask)) << gap;
  }
  // Without words only the six gap zeros remain, and six bits take two digits.
  EXPECT_EQ(EramReadTdo({}, true, 6), "00");
  EXPECT_EQ(GapMask(20, 6), "fffff");  // too short for a gap: all ones
  std::string word_hex;
  // The word is appended with its leading zeros kept. Passing false gives lower-case digits, while
  // the default gives upper case, so both spellings end up in one string.
  AppendHexWord(word_hex, 0x00AB10FFu, false);
  AppendHexWord(word_hex, 0x00AB10FFu);
  EXPECT_EQ(word_hex, "00ab10ff00AB10FF");
}

TEST(SvfSmallModes, ExactLines) {
  const ChipType tr6("tr6_4"), tr7("tr7_4"), nw("nw2_400"), tr9("tr9l25");
  // Binds one generator call to the complete list of lines it must give. The lambdas capture the
  // chips by reference, so the chips have to be declared before the table and outlive it.
  struct Case {
    const char* name;
    std::function<bool(SvfLineList&)> gen;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"status tr6", [&](SvfLineList& s) { return GenReadStatusSvf(tr6, true, s); },
       {"//Loading device with 'read_status' instruction.", "SIR 8 TDI (20) ;",
        "SDR 32 TDI (00000000) TDO (04000000) MASK (04000000) ;", "RUNTEST 15 TCK ;", "SIR 8 TDI (FF) ;",
        "RUNTEST 15 TCK ;"}},
      {"status nw2a400", [&](SvfLineList& s) { return GenReadStatusSvf(nw, false, s); },
       {"SIR 8 TDI (46) ;", "SDR 32 TDI (00000000) TDO (80000000) MASK (80000000) ;", "RUNTEST 15 TCK ;",
        "SIR 8 TDI (FF) ;", "RUNTEST 15 TCK ;"}},
      {"erase tr7", [&](SvfLineList& s) { return GenIscEraseSvf(tr7, false, s); },
       {"SIR 8 TDI (30) ;", "RUNTEST 15 TCK ;", "SIR 8 TDI (3C) ;", "RUNTEST 2800 TCK ;", "SIR 8 TDI (33) ;",
        "RUNTEST 15 TCK ;", "SIR 8 TDI (3D) ;", "RUNTEST 15 TCK ;", "SIR 8 TDI (FF) ;", "RUNTEST 15 TCK ;"}},
      {"erase nw2a400", [&](SvfLineList& s) { return GenIscEraseSvf(nw, false, s); },
       {"SIR 8 TDI (30) ;", "RUNTEST 100 TCK ;", "SIR 8 TDI (3C) ;", "RUNTEST 10000 TCK ;", "SIR 8 TDI (32) ;",
        "RUNTEST 100 TCK ;", "SIR 8 TDI (FF) ;", "RUNTEST 15 TCK ;"}},
      {"refresh tr9", [&](SvfLineList& s) { return GenRefreshSvf(tr9, false, false, s); },
       {"SIR 8 TDI (FF) ;", "SIR 8 TDI (01) ;", "RUNTEST 100 TCK ;", "SIR 8 TDI (A7) ;", "RUNTEST 200000 TCK ;"}},
      {"io sample", [&](SvfLineList& s) { return GenRefreshIO("6", 4, false, false, "sample", s, "tr6_4"); },
       {"SIR 8 TDI (05) ;", "SDR 4 TDI (f) TDO (6) MASK (2) ;", "SIR 8 TDI (0f) ;", "RUNTEST 100 TCK ;"}},
      {"io preload", [&](SvfLineList& s) { return GenRefreshIO("ABC", 12, false, false, "", s, "tr6_4"); },
       {"SIR 8 TDI (05) ;", "SDR 12 TDI (abc) ;", "SIR 8 TDI (0f) ;", "RUNTEST 100 TCK ;"}},
  };
  // Each case gets a fresh list, and the whole list is compared, so an extra, missing or reordered
  // line fails as surely as a wrong one.
  for (const Case& c : cases) {
    SvfLineList svf;
    EXPECT_TRUE(c.gen(svf)) << c.name;
    EXPECT_EQ(svf, c.lines) << c.name;
  }
}

// Checks how the status scan changes with the number of devices in the chain. For TR6 a second
// device makes the scan one bit shorter and moves TDI from a0 to 50, with TDO and MASK unchanged.
// For TR7 the scan grows by one bit, TDI keeps its value, and TDO and MASK double, which moves the
// five compared bits up one place.
TEST(SvfSmallModes, GoldenLockCheckReadsTheStatusAtTheChainSkip) {
  const ChipType tr6("tr6_4"), tr7("tr7_4"), qv3("varkel_20");
  struct Case {
    const ChipType* chip;
    uint32_t devices;
    const char* sdr;
  };
  for (const Case& c : std::vector<Case>{{&tr6, 1, "SDR 20 TDI (000a0) TDO (06800) MASK (07c00) ;"},
                                         {&tr6, 2, "SDR 19 TDI (00050) TDO (06800) MASK (07c00) ;"},
                                         {&tr7, 1, "SDR 28 TDI (000a0a5) TDO (0180000) MASK (07c0000) ;"},
                                         {&tr7, 2, "SDR 29 TDI (0000a0a5) TDO (00300000) MASK (00f80000) ;"}}) {
    SvfLineList svf;
    ASSERT_TRUE(GenGoldenLockCheckSvf(*c.chip, c.devices, false, svf));
    // The count is asserted before the indexing below, so a shorter list stops the test instead of
    // being read past its end.
    ASSERT_EQ(svf.size(), 9u);
    EXPECT_EQ(svf[4], c.sdr);
    EXPECT_EQ(svf[5], "RUNTEST 15000 TCK ;");
  }
  SvfLineList svf;
  ASSERT_TRUE(GenGoldenLockCheckSvf(qv3, 1, false, svf));
  // This chip's sequence is one line shorter than the nine lines of the chips above.
  EXPECT_EQ(svf.size(), 8u);
  svf.clear();
  // The flag that is true here adds the comment lines: the same TR6 sequence goes from 9 lines to
  // 12.
  ASSERT_TRUE(GenGoldenLockCheckSvf(tr6, 1, true, svf));
  EXPECT_EQ(svf.size(), 12u);
  EXPECT_EQ(svf[1], "// Loading device with 'bypass' & 'spi_program' instruction.");
  // The first argument is written bit-reversed: 00000110 becomes 01100000, hex 60, ahead of a5.
  EXPECT_EQ(GenSpiBridgeSdr("00000110", "", ""), "SDR 16 TDI (60a5) ;");
  // A refusal is reported as an empty string, so a caller has to test for it before using the
  // line.
  EXPECT_EQ(GenSpiBridgeSdr("00000110", "0000000000000000", ""), "");
}

// All the refused calls share one list, and it must still be empty at the end. The arguments
// therefore have to be checked before the first line is added, even the comment lines that the
// true flag would bring.
TEST(SvfSmallModes, RefusalsWriteNothing) {
  const ChipType tr7("tr7_4");
  SvfLineList svf;
  EXPECT_FALSE(GenRefreshSvf(tr7, true, true, svf));
  EXPECT_FALSE(GenRefreshIO("abc", 12, true, false, "", svf, "tr6_4"));  // lower case
  // Three hex digits hold 12 bits, so 13 are one too many.
  EXPECT_FALSE(GenRefreshIO("ABC", 13, true, false, "", svf, "tr6_4"));  // too short
  EXPECT_FALSE(GenRefreshIO("ABC", 0, true, false, "", svf, "tr6_4"));   // no bits
  EXPECT_FALSE(GenRefreshIO("ABC", -4, true, false, "", svf, "tr6_4"));
  EXPECT_TRUE(svf.empty());
}

// Pins the complete burst load with its default waits, then varies the wait options on the same
// argument object. Only the flat bits of the content are filled in, which shows that this path
// needs no rows.
TEST(SvfProgSram, Tr6BurstIsTheTwentySevenLines) {
  const ChipType tr6("tr6_4");
  BitContent content;
  content.bits.AddText("1011001110");
  cfg::SvfFileGen gen;
  ProgSramArgs a;
  // The arguments hold plain pointers to the chip and the content, so both must outlive the calls
  // that use them.
  a.chip = &tr6;
  a.bit_file = "t.bit";
  a.content = &content;
  SvfLineList svf;
  ASSERT_TRUE(GenProgSramSvf(gen, a, svf));
  const std::vector<std::string> expected = {
      "//Boundary Scan Chain Contents",
      "//Loading device with 'refresh' instruction.",
      "SIR 8 TDI (01) ;",
      "//Loading device with 'bypass' & 'spi_program' instruction.",
      "SIR 8 TDI (FF) ;",
      "SIR 8 TDI (39) ;",
      "RUNTEST 80000 TCK ;",
      "//Loading device with 'jtag program' instruction.",
      "SIR 8 TDI (30) ;",
      "RUNTEST 1000 TCK ;",
      "//Loading device with a `cfg_in` instruction.",
      "SIR 8 TDI (3b) ;",
      "RUNTEST 1000 TCK ;",
      "SDR 10 TDI (1cd) ;",  // 1011001110 reversed: 0111001101
      "RUNTEST 100 TCK ;",
      "//Loading device with a `jtag start` instruction.",
      "SIR 8 TDI (3d) ;",
      "RUNTEST 15 TCK ;",
      "//Loading device with 'bypass' instruction.",
      "SIR 8 TDI (FF) ;",
      "RUNTEST 1000 TCK ;",
      "SIR 8 TDI (31) ;",
      "RUNTEST 1000 TCK ;",
      "SIR 8 TDI (3d) ;",
      "RUNTEST 15 TCK ;",
      "SIR 8 TDI (FF) ;",
      "RUNTEST 15 TCK ;",
  };
  EXPECT_EQ(svf, expected);

  // The SPI wait and the TR9 waits follow the options and the frequency.
  a.prog_spi_tck = 500;
  // Emptied first so that index 6 counts from the start of this load. It is the position of the
  // 80000-tick wait in the list above, which the option replaces.
  svf.clear();
  ASSERT_TRUE(GenProgSramSvf(gen, a, svf));
  EXPECT_EQ(svf[6], "RUNTEST 500 TCK ;");
  const ChipType tr9("tr9l25");
  a.chip = &tr9;
  // The argument object is reused, so the 500 set for TR6 has to be taken back before the TR9
  // load.
  a.prog_spi_tck = 0;
  a.freq = 2.5;
  svf.clear();
  ASSERT_TRUE(GenProgSramSvf(gen, a, svf));
  // Searched for anywhere in the list, so the place of the wait is not pinned. 12500 is 5000 times
  // the frequency of 2.5.
  EXPECT_NE(std::find(svf.begin(), svf.end(), "RUNTEST 12500 TCK ;"), svf.end());
  EXPECT_NE(std::find(svf.begin(), svf.end(), "RUNTEST 200000 TCK ;"), svf.end());
}

// The content has bits but no rows. That is enough for an ordinary load and not for the ASR mode,
// whose name is recognised in upper case as well.
TEST(SvfProgSram, AsrModeWithoutABodyFails) {
  const ChipType tr6("tr6_4");
  BitContent content;
  content.bits.AddText("1");
  cfg::SvfFileGen gen;
  ProgSramArgs a;
  a.chip = &tr6;
  a.content = &content;
  a.mode = "ASR_MODE_0";
  SvfLineList svf;
  EXPECT_FALSE(GenProgSramSvf(gen, a, svf));
  a.mode = "asr_mod";  // not the asr prefix: an ordinary load
  EXPECT_TRUE(GenProgSramSvf(gen, a, svf));
}

// A TR6 stream as rows: control and startup registers, WLine, frames.
BitLines Tr6Rows(int frames, const std::string& pattern) {
  BitLines rows;
  rows.emplace_back(std::string(128, '1'));
  // This is cc55aa33 in hex, the same word that the non-burst test expects at the end of each
  // frame scan.
  rows.emplace_back("11001100010101011010101000110011");
  // The 32 bits ahead of the 16 closing zeros hold the register value, 5 here and 9 in the next
  // row. The tests look for them as SDR 32 data and as the control and startup texts.
  rows.emplace_back("1100001000000000000000000000011000000000000000000000000000000101" + std::string(16, '0'));
  rows.emplace_back("1100001100000000000000000000011000000000000000000000000000001001" + std::string(16, '0'));
  // Twenty fixed bits and a 12-bit frame count make a 32-bit row, so the count can be at most
  // 4095. Three frames end the row in 000000000011.
  std::string wline = "11101100000000000000";
  for (int b = 11; b >= 0; --b) wline += (frames >> b) & 1 ? '1' : '0';
  rows.emplace_back(wline);
  for (int i = 0; i < frames; ++i) {
    // The pattern must not be empty, or the loop that fills the frame would never end.
    std::string f;
    while (f.size() < 1632) f += pattern;
    // Cuts the overshoot when the pattern's length does not divide 1632.
    f.resize(1632);
    // Marks bit i of frame i, so with the pattern 0110 frame 0 starts with 1110. The index has to
    // stay below 1632.
    f[static_cast<size_t>(i)] = '1';
    // The 48 zeros after the data make the row 1680 bits long. They are not part of the frame,
    // whose length the partial-content test expects as 1632.
    rows.emplace_back(f + std::string(48, '0'));
  }
  rows.emplace_back(std::string(120, '0'));
  rows.emplace_back("1110111000000000000000000000000000000000000000000000000000000000");
  return rows;
}

TEST(SvfProgSram, NonBurstWritesTwoRegistersAndFramesWithSync) {
  const ChipType tr6("tr6_4");
  SvfLineList svf;
  ASSERT_TRUE(GenNonBurstSvf(tr6, Tr6Rows(3, "0110"), false, false, svf));
  ASSERT_GE(svf.size(), 20u);
  EXPECT_EQ(svf[4], "SIR 8 TDI (11) ;");
  // This is the value in the last 32 bits before the padding of the first register row, written in
  // its normal bit order. The 9 of the second row follows four lines later.
  EXPECT_EQ(svf[6], "SDR 32 TDI (00000005) ;");
  EXPECT_EQ(svf[8], "SIR 8 TDI (12) ;");
  EXPECT_EQ(svf[10], "SDR 32 TDI (00000009) ;");
  EXPECT_EQ(svf[12], "SIR 8 TDI (35) ;");
  EXPECT_EQ(svf[14], "SIR 8 TDI (37) ;");
  int frames = 0;
  // The frame scans are found by their length: 1632 data bits and a 32-bit sync word make 1664.
  for (const std::string& l : svf)
    if (l.rfind("SDR 1664 TDI (", 0) == 0) {
      ++frames;
      // The sync word fills the rightmost digits and so is shifted ahead of the frame data. It
      // reads the same with its bits reversed, so this pins its place and not its bit order.
      EXPECT_EQ(l.substr(l.size() - 11), "cc55aa33) ;");
    }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(svf[svf.size() - 2], "SIR 8 TDI (34) ;");
  // A stream without frames is refused.
  BitLines empty = {BitLine(std::string(128, '1'))};
  EXPECT_FALSE(GenNonBurstSvf(tr6, empty, false, false, svf));
}

TEST(SvfReadBack, Tr7FramesAreMaskedAtBothEnds) {
  const ChipType tr7("tr7_4");
  BitLines rows;
  rows.emplace_back("11101100000000000000000000000010");  // WLine, 2 frames
  rows.emplace_back(std::string(2288, '1') + std::string(48, '0'));
  rows.emplace_back(std::string(2288, '1') + std::string(48, '0'));
  rows.emplace_back(std::string(120, '0'));
  SvfLineList svf;
  ASSERT_TRUE(GenReadBackFrameSvf(tr7, rows, "", svf, 2, true));
  // Two lines for each frame, the scan and its RUNTEST.
  ASSERT_EQ(svf.size(), 4u);
  const std::string& l = svf[0];
  // A search limited to position 0 is a starts-with test. 2288 bits make 572 digits, and the data
  // shifted in while reading is all zeros.
  EXPECT_EQ(l.rfind("SDR 2288 TDI (" + std::string(572, '0') + ") TDO (", 0), 0u);
  // Bits 0-5 (now the last digits) and 2282-2287 (the first) are not compared.
  const std::string mask = l.substr(l.find("MASK (") + 6, 572);
  // Six masked bits are one and a half digits: 0000 0011 at the front gives 03, and 1100 0000 at
  // the end gives c0.
  EXPECT_EQ(mask.substr(0, 2), "03");
  EXPECT_EQ(mask.substr(570), "c0");
  EXPECT_EQ(svf[1], "RUNTEST 15 TCK ;");
}

// Frames read back whole from packed rows give the lines of the same frames
// as text; a mask file's '1's leave those bits out of TDO and MASK.
TEST(SvfReadBack, PackedAndTextFramesAndMaskFile) {
  const ChipType tr6("tr6_4");
  // A frame of 1632 bits is 204 bytes, so the buffer holds exactly two frames without padding.
  std::vector<uint8_t> bytes(2 * 204);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  auto shared = std::make_shared<std::vector<uint8_t>>(bytes);
  const std::string wline = "11101100000000000000000000000010";
  // Offsets and lengths are in bits, so the second frame starts at 1632, which is byte 204.
  BitLines packed = {BitLine(wline), BitLine::Packed(shared, 0, 1632), BitLine::Packed(shared, 1632, 1632),
                     BitLine(std::string(120, '0'))};
  BitLines text = {BitLine(wline), BitLine(packed[1].Text()), BitLine(packed[2].Text()), BitLine(std::string(120, '0'))};
  SvfLineList a, b;
  ASSERT_TRUE(GenReadBackFrameSvf(tr6, packed, "", a, 1, false));
  ASSERT_TRUE(GenReadBackFrameSvf(tr6, text, "", b, 1, false));
  ASSERT_EQ(a.size(), 4u);
  // How a frame is stored must not show in the output, so the packed and the text rows have to
  // give identical lines.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], "SDR 1632 TDI (" + std::string(408, '0') + ") TDO (" + ReversedHex(packed[1].Text()) + ") MASK (" +
                      std::string(408, 'f') + ") ;");

  qn_test::TempDir dir;
  std::string mask(1632, '0');
  mask[0] = mask[1631] = '1';
  // The mask file has a row for the WLine and then one for each frame in order. Only the second
  // frame's row sets bits, the first and the last.
  qn_test::WriteFile(dir / "m.bma", wline + " #\n" + std::string(1632, '0') + " #\n" + mask + " #\n");
  SvfLineList m;
  ASSERT_TRUE(GenReadBackFrameSvf(tr6, packed, (dir / "m.bma").string(), m, 1, false));
  ASSERT_EQ(m.size(), 4u);
  // The first frame's mask row is all zeros, so its line must stay as it was without a mask file.
  EXPECT_EQ(m[0], a[0]);
  std::string want = packed[2].Text();
  want[0] = want[1631] = '0';
  // The order is reversed, so bit 1631 becomes the top bit of the first digit (0111, or 7) and bit
  // 0 the lowest bit of the last digit (1110, or e). The same two bits are cleared in TDO.
  EXPECT_EQ(m[2], "SDR 1632 TDI (" + std::string(408, '0') + ") TDO (" + ReversedHex(want) + ") MASK (7" +
                      std::string(406, 'f') + "e) ;");
}

TEST(SvfRegisters, SettingsReachOnlyTheWrittenRegisters) {
  // The entry for 99 is a marker put in by the caller. It shows that neither a refused call nor
  // one without effect clears or extends the map.
  std::map<int32_t, std::string> written = {{99, "zz"}};
  EXPECT_FALSE(ApplyRegValuesToConfigReg(nullptr, {{"a", "b"}}, written));
  EXPECT_EQ(written.size(), 1u);
  // An empty list, "ucode" in any case and a field no register carries
  // change nothing; the map keeps what the caller put in.
  auto reg = CreateConfigReg(ChipType("tr6_4"));
  ASSERT_TRUE(reg);
  EXPECT_TRUE(ApplyRegValuesToConfigReg(reg.get(), {}, written));
  EXPECT_TRUE(ApplyRegValuesToConfigReg(reg.get(), {{"UCODE", "1"}, {"no_such_field", "1"}}, written));
  EXPECT_EQ(written, (std::map<int32_t, std::string>{{99, "zz"}}));
}

// Folding writes the current header and trailer bits into each scan and sets the header statements
// to zero length. The trailer goes to the left of the data and the header to the right, since the
// rightmost bit is shifted first.
TEST(SvfFold, JoinsHeadersAtExactWidths) {
  SvfLineList svf = {"TIR 8 TDI (FF) ;", "HIR 8 TDI (FF) ;", "SIR 8 TDI (05) ;", "TDR 1 TDI (0) ;",
                     "HDR 2 TDI (0) ;",  "SDR 8 TDI (A5) TDO (FF) MASK (0F) ;", "HDR 0 ;", "// c ", "RUNTEST 5 TCK ;"};
  ASSERT_TRUE(SVFGen_DisHirHdrTirTdr(svf));
  EXPECT_EQ(svf[0], "TIR 0;");
  EXPECT_EQ(svf[1], "HIR 0;");
  EXPECT_EQ(svf[2], "SIR 24 TDI (ff05ff) ;");
  // One trailer bit, 8 data bits and 2 header bits make 11: 0 10100101 00 is 294. In MASK the
  // added places are 0, so the bits of the other devices are not compared.
  EXPECT_EQ(svf[5], "SDR 11 TDI (294) TDO (3fc) MASK (03c) ;");
  // A header that is already empty keeps its own spacing, unlike the rewritten ones above.
  EXPECT_EQ(svf[6], "HDR 0 ;");
  EXPECT_EQ(svf[7], "// c");
  // 13-bit dual-TAP entries: a hex join would shift the instruction.
  SvfLineList dual = {"HIR 13 TDI (1fff) ;", "SIR 8 TDI (05) ;", "RSDR 4 TDI (0) TDO (5) MASK (f) ;",
                      "HDR 1 TDI (0) ;", "RSDR 4 TDI (0) TDO (5) MASK (f) ;"};
  ASSERT_TRUE(SVFGen_DisHirHdrTirTdr(dual));
  EXPECT_EQ(dual[1], "SIR 21 TDI (00bfff) ;");  // 00000101 then 13 ones
  // The HDR takes effect only from where it stands, so this second RSDR grows by a bit: 0101 and 0
  // give 01010, or 0a.
  EXPECT_EQ(dual[4], "RSDR 5 TDI (00) TDO (0a) MASK (1e) ;");
  SvfLineList bad = {"SIR 8 TDI (01) SMASK (FF) ;"};
  EXPECT_FALSE(SVFGen_DisHirHdrTirTdr(bad));
  // Sixteen bits need four hex digits and only two are given. The fold refuses this and does not
  // pad.
  SvfLineList shortdata = {"SDR 16 TDI (FF) ;"};
  EXPECT_FALSE(SVFGen_DisHirHdrTirTdr(shortdata));
  // A huge scan without TDI is refused at once, not spelled out in zeros
  // (found by the readers' fuzz target; its input is a seed).
  SvfLineList huge = {"TIR 4 TDI (f) ;", "SIR 220220010 ;"};
  EXPECT_FALSE(SVFGen_DisHirHdrTirTdr(huge));
  // A missing TDI alone is no reason to refuse: a short scan without it passes.
  SvfLineList small = {"TIR 4 TDI (f) ;", "SDR 12 ;"};
  EXPECT_TRUE(SVFGen_DisHirHdrTirTdr(small));
}

TEST(SvfBitContent, ReadersByExtension) {
  qn_test::TempDir dir;
  const ChipType tr6("tr6_4");
  qn_test::WriteFile(dir / "a.BAS", "0101\n# comment\n  1100 \r\n111\n");
  BitContent bas;
  ASSERT_TRUE(ReadBitContentByExt((dir / "a.BAS").string(), tr6, bas));
  // The comment line counts among the lines but not among the rows. Surrounding blanks and the
  // carriage return are dropped before the rows are joined into the bits.
  EXPECT_EQ(bas.rows.size(), 3u);
  EXPECT_EQ(bas.lines.size(), 4u);
  EXPECT_EQ(bas.bits.Text(), "01011100111");

  std::string bit = "#Architecture: tr6_4\n\n";
  // The length 6 is passed because the data starts with a zero byte, which would otherwise end the
  // string at once. 00 20 is the record's length of 32 bits, high byte first, and four data bytes
  // follow.
  bit += std::string("\x00\x20\x12\x34\x56\x78", 6);
  qn_test::WriteFile(dir / "b.bit", bit);
  BitContent b;
  ASSERT_TRUE(ReadBitContentByExt((dir / "b.bit").string(), tr6, b));
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.rows[0].Text(), "00010010001101000101011001111000");

  // A record cut short, and a hex line that is not hex, are refused.
  qn_test::WriteFile(dir / "c.bit", bit.substr(0, bit.size() - 1));
  BitContent c;
  EXPECT_FALSE(ReadBitContentByExt((dir / "c.bit").string(), tr6, c));
  qn_test::WriteFile(dir / "d.hex", "12345678\n0x1A\n");
  BitContent d;
  EXPECT_FALSE(ReadBitContentByExt((dir / "d.hex").string(), tr6, d));
  qn_test::WriteFile(dir / "e.hex", "12345678\n# x\nab\n");
  BitContent e;
  ASSERT_TRUE(ReadBitContentByExt((dir / "e.hex").string(), tr6, e));
  // Eight digits and two digits make ten, at four bits each. The comment line adds nothing, and a
  // hex file fills the bits but leaves the rows empty.
  EXPECT_EQ(e.bits.size(), 40u);
  EXPECT_TRUE(e.rows.empty());
  // A flash code of 127 digits fails the read.
  qn_test::WriteFile(dir / "f.bas", "#Flash code: " + std::string(127, 'A') + "\n0101\n");
  BitContent f;
  EXPECT_FALSE(ReadBitContentByExt((dir / "f.bas").string(), tr6, f));
  BitContent g;
  EXPECT_FALSE(ReadBitContentByExt((dir / "missing.bit").string(), tr6, g));
  EXPECT_FALSE(ReadBitContentByExt((dir / "x.txt").string(), tr6, g));
}

TEST(SvfBitContent, ACodeThatIsNotBitTextIsNoRegister) {
  // Characters 1-7 "1010002" sort between the I3C register codes but name
  // none of them (found by the readers' fuzz target).
  const ChipType tr6("tr6_4");
  PartialBitContent pc;
  // The row is passed over and not treated as an error: the call succeeds and the registers stay
  // empty.
  ASSERT_TRUE(GetPartialBitContent(tr6, {BitLine("0101000200000000" + std::string(48, '0'))}, pc));
  for (const std::string& r : pc.i3cr) EXPECT_TRUE(r.empty());
}

TEST(SvfBitContent, PartialContentOfATr6Stream) {
  const ChipType tr6("tr6_4");
  PartialBitContent pc;
  // The rows come from the same builder as the non-burst test, so the values 5 and 9 must come
  // back here as 32-character texts without the row's leading code or closing zeros.
  ASSERT_TRUE(GetPartialBitContent(tr6, Tr6Rows(2, "01"), pc));
  EXPECT_EQ(pc.frame_len, 1632);
  EXPECT_EQ(pc.control, "00000000000000000000000000000101");
  EXPECT_EQ(pc.startup, "00000000000000000000000000001001");
  ASSERT_EQ(pc.frame_vec.size(), 2u);
  EXPECT_EQ(pc.frame_vec[0].size(), 1632u);
}


// Every die through the SRAM load's modes: each output is kept in the test's
// folder (where a digest of the outputs compares two builds byte for byte),
// and what tells the dies apart is checked: the boundary cells of the I/O
// state hold (0: the hold refused) and whether the non-burst load is refused.
TEST(SvfProgSram, EveryDieThroughEachModeWritesItsOwnLoad) {
  struct Die {
    const char* die;
    int cells;
    bool non_burst_refused;
  };
  const std::vector<Die> dies = {
      {"QV3_DIE", 540, false},     {"TR6_DIE", 426, false},     {"TR7_DIE", 688, false},
      {"KV4030_DIE", 968, false},  {"TR8_DIE", 688, false},     {"TR9L25_DIE", 236, false},
      {"TR9LF0_DIE", 812, false},  {"MZ5_DIE", 268, true},      {"MZ6_DIE", 0, true},
      {"NW2A100_DIE", 0, true},    {"NW2A400_DIE", 0, true},    {"NW2A180_DIE", 0, true},
      {"NW2A90_DIE", 0, true},     {"NW2A60_DIE", 0, true},     {"NW2A60C_DIE", 0, true},
      {"NW2P100_DIE", 0, true},    {"NW2P35_DIE", 604, false},  {"NW2P55_DIE", 536, false},
      {"KV7000_DIE", 0, true},     {"KV9000_DIE", 0, true},     {"KV9100_DIE", 0, true},
  };
  // Emplace keeps the first device name met for a die, so each die is driven through one device
  // however many share it.
  std::map<std::string, std::string> device_of_die;
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    if (!c.die_name.empty()) device_of_die.emplace(c.die_name, name);
  }
  // With the lookup in the loop below, this ties the table to the device list in both directions:
  // a new die without a row here fails the test.
  EXPECT_EQ(device_of_die.size(), dies.size());
  qn_test::TempDir dir;
  // Two frames, ERAM blocks 1, 5, 0x100 and 0x102 after them and a lone
  // padding byte row ahead of the frames.
  BitLines rows = Tr6Rows(2, "0110");
  // Index 4 is where the WLine row stood, so the lone byte now comes directly before it.
  rows.insert(rows.begin() + 4, BitLine(std::string("11101110")));
  for (const char* wid : {"00000000001", "00000000101", "00100000000", "00100000010"})
    rows.insert(rows.end() - 1, BitLine("01101101" + std::string(13, '0') + wid + std::string(9184, '0') +
                                        std::string(31, '1') + "0"));
  BitContent content;
  // The flat bits are deliberately not the text of the rows. The burst scan stays ten bits long,
  // while the modes that work on frames take the rows.
  content.bits.AddText("1011001110");
  content.rows = rows;
  for (const Die& d : dies) {
    SCOPED_TRACE(d.die);
    ASSERT_TRUE(device_of_die.count(d.die));
    const ChipType chip(device_of_die[d.die]);
    struct Mode {
      const char* name;
      bool statehold, combined, non_burst, verify;
      const char* mode;
      const char* bit_file;
    };
    for (const Mode& m : std::vector<Mode>{{"burst", false, false, false, false, "", "t.bit"},
                                           {"verify", false, false, false, true, "", "t.bit"},
                                           {"verify_bin", false, false, false, true, "", "t.bin"},
                                           {"hold", true, true, false, false, "", "t.bit"},
                                           {"hold_file", true, false, false, false, "", "t.bit"},
                                           {"non_burst", false, false, true, false, "", "t.bit"},
                                           {"hold_non_burst", true, true, true, false, "", "t.bit"},
                                           {"asr", false, false, false, false, "asr_mode_1", "t.bit"}}) {
      SCOPED_TRACE(m.name);
      // The name carries die and mode, so no output overwrites another. The load is kept under a
      // _load suffix, apart from the svf_file path handed to the generator.
      const std::string stem = (dir / (std::string(d.die) + "_" + m.name)).string();
      cfg::SvfFileGen gen;
      ProgSramArgs a;
      a.chip = &chip;
      a.bit_file = (dir / m.bit_file).string();
      a.content = &content;
      a.mode = m.mode;
      a.statehold = m.statehold;
      a.combined_statehold = m.combined;
      a.non_burst = m.non_burst;
      a.verify = m.verify;
      a.svf_file = stem + ".svf";
      a.freq = 2.0;
      // Created anew for each mode and before the call, so a message from one mode cannot satisfy
      // the check of another.
      qn_test::MessageCapture msg;
      SvfLineList svf;
      const bool ok = GenProgSramSvf(gen, a, svf);
      // A refused load is written out too, together with any lines it left, so a change in what a
      // refusal leaves behind shows in the comparison.
      std::string text = ok ? "// written\n" : "// refused\n";
      for (const std::string& l : svf) text += l + "\n";
      qn_test::WriteFile(stem + "_load.svf", text);
      // The state hold combined with the non-burst load is only kept as a file. Neither of the two
      // checks below looks at it.
      if (m.statehold && !m.non_burst) {
        // The boundary scan is recognised by its length, so a wrong cell count fails even when
        // some other RSDR is present.
        const std::string cells = "RSDR " + std::to_string(d.cells) + " TDI (";
        const bool shifted = std::any_of(svf.begin(), svf.end(), [&](const std::string& l) {
          return l.rfind(cells, 0) == 0;
        });
        EXPECT_EQ(shifted, d.cells != 0);
        if (d.cells == 0)
          EXPECT_TRUE(msg.Contains("Current device not support, please contact developer to support.")) << msg.text();
      }
      if (m.non_burst && !m.statehold)
        EXPECT_EQ(msg.Contains("doesn`t support -non_burst."), d.non_burst_refused) << msg.text();
    }
  }
}


// Every die through the small control SVFs (ISC erase, refresh with and
// without PROGRAMN low, I/O refresh, golden-lock check alone and third in a
// chain), kept in the test's folder as the SRAM loads above are; PROGRAMN
// low is TR6's alone, and only the TR6 and TR7 lines read the golden lock.
TEST(SvfSmallModes, EveryDieWritesItsOwnControlSteps) {
  std::map<std::string, std::string> device_of_die;
  for (const auto& [name, id] : DeviceIdByName()) {
    const ChipType c(name);
    if (!c.die_name.empty()) device_of_die.emplace(c.die_name, name);
  }
  qn_test::TempDir dir;
  for (const auto& [die, device] : device_of_die) {
    SCOPED_TRACE(die);
    const ChipType chip(device);
    // Takes the list by reference, so in calls such as the next one it sees the lines the
    // generator has just added, whatever the order in which the arguments are evaluated.
    auto keep = [&](const char* name, bool ok, const SvfLineList& svf) {
      std::string text = ok ? "// written\n" : "// refused\n";
      for (const std::string& l : svf) text += l + "\n";
      qn_test::WriteFile(dir / (die + "_" + name + ".svf"), text);
    };
    SvfLineList svf;
    keep("isc_erase", GenIscEraseSvf(chip, true, svf), svf);
    svf.clear();
    keep("refresh", GenRefreshSvf(chip, true, false, svf), svf);
    svf.clear();
    const bool tr6 = die == "TR6_DIE";
    {
      // The inner block limits the capture to this one call, so the message checked below can only
      // come from the refresh with PROGRAMN low.
      qn_test::MessageCapture msg;
      const bool ok = GenRefreshSvf(chip, true, true, svf);
      keep("refresh_programn", ok, svf);
      EXPECT_EQ(ok, tr6);
      EXPECT_EQ(msg.Contains("do not support current Series"), !tr6) << msg.text();
    }
    svf.clear();
    keep("refresh_io", GenRefreshIO("ABC", 10, true, true, "", svf, device), svf);
    for (uint32_t devices : {1u, 3u}) {
      svf.clear();
      const bool ok = GenGoldenLockCheckSvf(chip, devices, true, svf);
      keep(devices == 1 ? "golden_lock" : "golden_lock_third", ok, svf);
      // A line starting with SDR is taken as the sign that the status is read. Dies that do not
      // read it still have their steps kept.
      const bool reads = std::any_of(svf.begin(), svf.end(), [](const std::string& l) { return l.rfind("SDR", 0) == 0; });
      EXPECT_EQ(reads, tr6 || die == "TR7_DIE" || die == "TR8_DIE" || die == "KV4030_DIE");
    }
  }
}

}  // namespace
