// The Global CRC read-back of one frame: its 18 lines, the frame compared
// word by word (NW2A400) or in the KV7000 scan layout, the mask file taken
// only with the same "Global CRC" value, a frame the bitstream lacks.
#include <gtest/gtest.h>

#include "arch/open_constants.h"
#include "bits/tests/message_capture.h"
#include "config/frame/frame_address.h"
#include "config/packet/tests/bit_writer.h"
#include "bits/int_hex.h"
#include "config/svfgen/global_crc_svf.h"
#include "test_support.h"

namespace {

using W = std::vector<uint32_t>;
using cfg::FrameAddress;

// Fixed width with leading zeros and capitals, because the results are joined into one long string
// and a dropped zero would shift the digits before it.
std::string Hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

TEST(GlobalCrc, Nw3FrameOfOnes) {
  qn_test::TempDir dir;
  qn_test::MessageCapture quiet;
  const FrameAddress a(0, 2, 1, 0, 1);
  bitw::WordStream s;
  // The frame under test is all ones and the one after it all zeros, so taking the wrong frame
  // would show up in the expected data.
  s.Sync().Idcode(arch_const::kIdcodeNw3_106).Asr(a.ToWord()).Frames({W(91, 0xFFFFFFFFu), W(91, 0)}, 1).Smfw();
  bitw::WriteBytes(dir / "k.bit", bitw::EncodeBit({"# Package: NW3A106FBG676", "# Global CRC: 1234ABCD"}, s.words()));
  SvfLineList svf;
  ASSERT_TRUE(GenGlobalCrcSvfNw3((dir / "k.bit").string(), "", svf, a.ToWord()));
  ASSERT_EQ(svf.size(), 18u);
  // The scan has 2922 bits, 10 more than the frame's 91 * 32 = 2912. The top digit holds only two
  // bits, hence "3". The ten extra bits are the zeros: one in the "D" and nine in "E00". Used as
  // the mask too, the string leaves those ten bits uncompared.
  const std::string ones = "3" + std::string(719, 'F') + "DFFFFFFFE00";
  EXPECT_EQ(svf[8], "SDR 25 TDI (" + IntToHexStr(a.ToWord(), 7) + ") ;");
  EXPECT_EQ(svf[12], "SDR 2922 TDI (" + std::string(731, '0') + ") TDO (" + ones + ") MASK (" + ones + ") ;");
  // Bits above the layout's 25 do not reach the scan.
  SvfLineList high;
  ASSERT_TRUE(GenGlobalCrcSvfNw3((dir / "k.bit").string(), "", high, a.ToWord() | 0x80000000u));
  EXPECT_EQ(high, svf);
}

TEST(GlobalCrc, Nw2a400FrameMaskAndMissingFrame) {
  qn_test::TempDir dir;
  const FrameAddress a(1, 0, 3, 2, 0);
  const W frame = bitw::PatternFrame(7, 81);
  bitw::WordStream s;
  s.Sync().Idcode(arch_const::kIdcodeNw2_400).Asr(a.ToWord()).Frames({frame, bitw::PatternFrame(8, 81)}, 1).Smfw();
  const std::string bit = (dir / "d.bit").string();
  bitw::WriteBytes(dir / "d.bit", bitw::EncodeBit({"# Package: NW2A400FBG900", "# Global CRC: 00C0FFEE"}, s.words()));
  bitw::WordStream ms;
  W mask_words(81, 0xFFFFFFFFu);
  // Only word 0 is partly masked, so the expected mask text ends in 0000FFFF and a reversed word
  // order would be noticed.
  mask_words[0] = 0x0000FFFFu;
  ms.Sync().Idcode(arch_const::kIdcodeNw2_400).Asr(a.ToWord()).Frames({mask_words, W(81, 0xFFFFFFFFu)}, 1).Smfw();
  bitw::WriteBytes(dir / "d.bmk", bitw::EncodeBit({"# Package: NW2A400FBG900", "# Global CRC: 00C0FFEE"}, ms.words()));
  bitw::WriteBytes(dir / "e.bmk", bitw::EncodeBit({"# Package: NW2A400FBG900", "# Global CRC: 00c0ffee"}, ms.words()));

  std::string tdo, mask;
  // The hex text starts with the highest bits, so the last word comes first and word 0 ends the
  // string. 81 words of 8 digits make the 648 digits of a 2592-bit scan.
  for (size_t i = frame.size(); i-- > 0;) {
    tdo += Hex8(frame[i]);
    mask += Hex8(mask_words[i]);
  }
  struct Case {
    std::string mask_file, mask_text;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"", std::string(648, 'F'), false},
      {(dir / "d.bmk").string(), mask, true},
      {(dir / "e.bmk").string(), std::string(648, 'F'), false},  // the value compared exactly
      {(dir / "none.bmk").string(), std::string(648, 'F'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask_file);
    // Created anew for each case, so the mask-file message of one case cannot satisfy or spoil the
    // check of the next.
    qn_test::MessageCapture msg;
    SvfLineList svf;
    ASSERT_TRUE(GenGlobalCrcSvf(bit, c.mask_file, svf, a.ToWord()));
    ASSERT_EQ(svf.size(), 18u);
    EXPECT_EQ(svf[8], "SDR 23 TDI (" + IntToHexStr(a.ToWord(), 6) + ") ;");
    EXPECT_EQ(svf[12], "SDR 2592 TDI (" + std::string(648, '0') + ") TDO (" + tdo + ") MASK (" + c.mask_text + ") ;");
    EXPECT_EQ(msg.Contains("PRG-2508 : using the mask file"), c.reported) << msg.text();
  }
  // A frame address the bitstream does not load: refused, no frame scan.
  qn_test::MessageCapture msg;
  SvfLineList svf;
  EXPECT_FALSE(GenGlobalCrcSvf(bit, "", svf, FrameAddress(1, 0, 9, 9, 0).ToWord()));
  // Six lines are already in the list when the frame is found missing. A caller must therefore go
  // by the return value, not by whether the list is empty.
  EXPECT_EQ(svf.size(), 6u);
  EXPECT_TRUE(msg.Contains("PRG-8000 ERROR: Frame 00080489 has no frame data")) << msg.text();
}

}  // namespace
