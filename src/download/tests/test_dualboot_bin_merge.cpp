// The download window's dual-boot bin merge without a window: what is
// counted of the default file, where each part lands, the refusals made
// before anything is written, and an output that is complete or untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "config/packet/dualboot_jump.h"
#include "download/dualboot_bin_merge.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dl_gui::DualBootBinError;
using dl_gui::DualBootBinPlan;

// Byte i is seed + 13 * i + i / 256, cut to eight bits. 13 * i alone repeats after 256 bytes, so
// the last term moves each block on by one and a part landing 256 bytes off shows. With seed 7 the
// bytes begin 7, 20, 33 and byte 256 is 8. The seeds merged behind a header here begin with
// neither '#' nor a line break, so the content can't be taken for more header.
std::string Pattern(size_t n, uint8_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 13 + (i >> 8));
  return s;
}

// The expected block comes from the same encoder family the program has, so the layout cases prove
// where the block lands. Its byte values are pinned separately by the literal at the end of
// ImageLayout.
std::string JumpBytes(uint32_t addr) {
  const auto v = OlderJumpBlockBytes(addr);
  return std::string(v.begin(), v.end());
}

// Gives each test its own temporary folder, so files are named without a path and P() turns a name
// into the full one.
class DualBootBinMerge : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return (dir.path() / name).string(); }
  // Plans, then writes, as a caller must: a plan that is refused is returned at once and the
  // writer is not called. golden_error goes to the writer alone, so it stays untouched after a
  // refused plan.
  DualBootBinError Merge(const std::string& def, const std::string& gold, uint32_t addr, const std::string& out,
                         std::string* golden_error = nullptr) {
    DualBootBinPlan plan;
    const DualBootBinError e = dl_gui::PlanDualBootBinImage(P(def), P(gold), addr, plan);
    if (e != DualBootBinError::kNone) return e;
    return dl_gui::WriteDualBootBinImage(plan, P(def), P(gold), P(out), golden_error);
  }
  qn_test::TempDir dir;
};

TEST_F(DualBootBinMerge, ImageLayout) {
  // Default contents with and without a text header; the header lines and
  // the one blank line after them are not part of the image.
  struct Case {
    const char* what;
    std::string file;     // the default file as stored
    std::string content;  // what the image starts with
    uint32_t golden;
  };
  const std::string body = Pattern(5000, 7);
  // The addresses sit at the edges: 0xC0000 + 30 is the first that leaves room for the 30-byte
  // jump block, and 0x1000000 needs seven hex digits, which makes an image of 16 MiB plus the
  // golden.
  const Case cases[] = {
      {"plain", body, body, 0x100000},
      {"header and blank line", "# Device: x\n#Package: y\n\n" + body, body, 0x100000},
      {"header and CR LF blank line", "# a\r\n#b\r\n\r\n" + body, body, 0x100000},
      {"header without blank line", "#only\n" + body, body, 0x100000},
      {"two blank lines: the second is content", "#h\n\n\n" + body, "\n" + body, 0x100000},
      {"exactly 0xC0000 bytes: no first filling", Pattern(0xC0000, 1), Pattern(0xC0000, 1), 0x100000},
      {"header, then exactly 0xC0000 bytes", "#h\n\n" + Pattern(0xC0000, 2), Pattern(0xC0000, 2), 0x100000},
      {"empty default", "", "", 0x100000},
      {"golden right after the block: no second filling", body, body, 0xC0000 + 30},
      {"seven-digit golden address", body, body, 0x1000000},
  };
  const std::string golden = Pattern(7777, 99);
  qn_test::WriteFile(dir / "g.bin", golden);
  // The cases share out.bin, so a shorter image follows a longer one (golden 0xC001E after
  // 0x100000), and the size check then also shows that no tail of the old image remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qn_test::WriteFile(dir / "d.bin", c.file);
    ASSERT_EQ(Merge("d.bin", "g.bin", c.golden, "out.bin"), DualBootBinError::kNone);
    const std::string img = qn_test::ReadFile(dir / "out.bin");
    const std::string jump = JumpBytes(c.golden);
    // Nothing follows the golden file: at 0x100000 with 7777 bytes the image is 1056353 bytes
    // long.
    ASSERT_EQ(img.size(), c.golden + golden.size());
    EXPECT_EQ(img.substr(0, c.content.size()), c.content);
    // The rest of the block is erased flash, 0xFF: 786432 - 5000 = 781432 bytes for the plain
    // body, none for a full block, and all of 0xC0000 for an empty default.
    EXPECT_EQ(img.substr(c.content.size(), 0xC0000 - c.content.size()), std::string(0xC0000 - c.content.size(), '\xFF'));
    EXPECT_EQ(img.substr(0xC0000, jump.size()), jump);
    // First byte behind the jump block, 0xC001E. Up to a golden at 0x100000 that leaves 262144 -
    // 30 = 262114 bytes of 0xFF; for the golden right after the block the count is zero.
    const size_t after = 0xC0000 + jump.size();
    EXPECT_EQ(img.substr(after, c.golden - after), std::string(c.golden - after, '\xFF'));
    EXPECT_EQ(img.substr(c.golden), golden);
  }
  // The acceptance bytes at 0xC0000 for golden 0x100000.
  qn_test::WriteFile(dir / "d.bin", body);
  ASSERT_EQ(Merge("d.bin", "g.bin", 0x100000, "out.bin"), DualBootBinError::kNone);
  // The explicit length of 30 is needed because the literal holds zero bytes, at the first of
  // which a plain C string would end.
  EXPECT_EQ(qn_test::ReadFile(dir / "out.bin").substr(0xC0000, 30),
            std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xCC\x55\xAA\x33\xC9\x00\x00\x06\x03\x10\x00\x00\x2E\xCD"
                        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                        30));
}

TEST_F(DualBootBinMerge, RefusalsBeforeWriting) {
  qn_test::WriteFile(dir / "d.bin", Pattern(100, 1));
  qn_test::WriteFile(dir / "big.bin", Pattern(0xC0001, 1));
  // Four header bytes are dropped, and the content behind them is still one byte over the block,
  // so it is refused like big.bin.
  qn_test::WriteFile(dir / "hdr.bin", "#h\n\n" + Pattern(0xC0001, 1));
  qn_test::WriteFile(dir / "g.bin", Pattern(100, 2));
  // The content is a plain pattern and no bitstream, so the refusal of this file has to come from
  // its name.
  qn_test::WriteFile(dir / "x.bit", Pattern(100, 3));
  struct Case {
    const char* def;
    const char* gold;
    uint32_t addr;
    DualBootBinError want;
  };
  // Two refusals meet at the block's end: 0xC0000 and below is too low, while 0xC0001 to 0xC001D
  // lies past the block but cuts into the 30 jump bytes. The last address passes the plan and is
  // not written, as its image would take about 4 GiB.
  const Case cases[] = {
      {"d.bin", "g.bin", 0xC0000, DualBootBinError::kGoldenAddrLow},
      {"d.bin", "g.bin", 0, DualBootBinError::kGoldenAddrLow},
      {"x.bit", "g.bin", 0x100000, DualBootBinError::kBitFile},
      {"d.bin", "x.bit", 0x100000, DualBootBinError::kBitFile},
      {"big.bin", "g.bin", 0x100000, DualBootBinError::kDefaultTooLarge},
      {"hdr.bin", "g.bin", 0x100000, DualBootBinError::kDefaultTooLarge},
      {"d.bin", "g.bin", 0xC0001, DualBootBinError::kNoRoomForJump},
      {"d.bin", "g.bin", 0xC0000 + 29, DualBootBinError::kNoRoomForJump},
      {"d.bin", "g.bin", 0xFFFFFFFF, DualBootBinError::kNone},  // planned only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.def) + " " + c.gold + " " + std::to_string(c.addr));
    DualBootBinPlan plan;
    EXPECT_EQ(dl_gui::PlanDualBootBinImage(P(c.def), P(c.gold), c.addr, plan), c.want);
  }
  // A default that cannot be opened counts 0 bytes; the write then fails
  // before the output takes its name.
  DualBootBinPlan plan;
  ASSERT_EQ(dl_gui::PlanDualBootBinImage(P("none.bin"), P("g.bin"), 0x100000, plan), DualBootBinError::kNone);
  EXPECT_EQ(plan.default_size, 0u);
  EXPECT_EQ(dl_gui::WriteDualBootBinImage(plan, P("none.bin"), P("g.bin"), P("o.bin")), DualBootBinError::kDefaultOpen);
  EXPECT_FALSE(fs::exists(dir / "o.bin"));
}

TEST_F(DualBootBinMerge, FailedWriteLeavesTheOldOutput) {
  qn_test::WriteFile(dir / "d.bin", Pattern(100, 1));
  qn_test::WriteFile(dir / "g.bin", Pattern(100, 2));
  qn_test::WriteFile(dir / "out.bin", "old image");
  std::string why;
  // The writer alone fills `why`, so a text in it shows that the plan accepted the missing golden
  // file and the failure came while writing.
  EXPECT_EQ(Merge("d.bin", "missing.bin", 0x100000, "out.bin", &why), DualBootBinError::kGoldenOpen);
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_EQ(qn_test::ReadFile(dir / "out.bin"), "old image");
  // An output that names an input, or lies in a missing folder, is not created.
  EXPECT_EQ(Merge("d.bin", "g.bin", 0x100000, "g.bin"), DualBootBinError::kCreateOutput);
  EXPECT_EQ(qn_test::ReadFile(dir / "g.bin"), Pattern(100, 2));
  EXPECT_EQ(Merge("d.bin", "g.bin", 0x100000, "no/such/out.bin"), DualBootBinError::kCreateOutput);
  // No temporary file stays behind.
  int files = 0;
  // Each regular file adds one; the three expected are d.bin, g.bin and out.bin.
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(DualBootBinMerge, GoldenAddressText) {
  struct Case {
    const char* text;
    uint32_t value;
  };
  // Blanks around the number, a capital 0X and a missing prefix are all read as hex. Text that is
  // no number gives 0, which the plan then refuses as too low, so a bad entry needs no error path
  // of its own.
  for (const Case& c : {Case{"0x100000", 0x100000}, Case{" 0X0E0000 ", 0xE0000}, Case{"c0000", 0xC0000},
                        Case{"", 0}, Case{"0xZZ", 0}, Case{"0x", 0}})
    EXPECT_EQ(dl_gui::ParseGoldenAddrText(QString::fromUtf8(c.text)), c.value) << c.text;
}

}  // namespace
