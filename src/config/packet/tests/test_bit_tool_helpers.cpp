// The small helpers of the bitstream tools: mask file names, clock codes,
// device classes, raw SPI images, file times and packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "arch/open_constants.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

// The last extension alone is replaced: bit and bin become bmk, bas becomes bma, in either case of
// letters. A "_compress" before it is dropped, also regardless of case. Names with another
// extension and the empty name stay as they are, and a ".bit" inside a directory name is not
// touched.
TEST(BitToolHelpers, MaskFileNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"d/a.BIT", "d/a.bmk"},         {"a_compress.bas", "a.bma"}, {"x_Compress.bin", "x.bmk"},
               {"a.svf", "a.svf"},             {"", ""},                    {"a.bit.d/b.bin", "a.bit.d/b.bmk"}};
  for (const auto& c : cases) {
    std::string name = c.in;
    ToMaskFileName(name);
    EXPECT_EQ(name, c.out) << c.in;
  }
}

TEST(BitToolHelpers, ClockCodesAndDeviceClasses) {
  // Different clocks may share a code: 1.0 and 4.0 both give 7, so a code cannot be turned back
  // into its clock.
  EXPECT_EQ(GetFreqCode(1.0), 7);
  EXPECT_EQ(GetFreqCode(4.0), 7);
  EXPECT_EQ(GetFreqCode(0.18), 1);
  EXPECT_EQ(GetFreqCode(12), 9);
  // The class is wider than its name, since mz6, nw3 and kd4 devices belong to it too.
  for (const char* d : {"nw2_100", "nw2_400", "mz6_1", "nw3_106", "kd4_90", "kd4_300p", "nw2_35p"})
    EXPECT_TRUE(IsNw2ClassDevice(d)) << d;
  EXPECT_FALSE(IsNw2ClassDevice("tr6_1"));
  EXPECT_FALSE(IsNw2ClassDevice(""));
  EXPECT_TRUE(IsTr678Device("tr8_9"));
  EXPECT_TRUE(IsTr678Device("tr6_1"));
  EXPECT_FALSE(IsTr678Device("mz5_6"));
  EXPECT_TRUE(IsMz5Device("mz5_6"));
  EXPECT_FALSE(IsMz5Device(""));
}

TEST(BitToolHelpers, RawSpiImagesPackagesAndFileTimes) {
  qn_test::TempDir dir;
  const std::string raw = (dir / "raw.bin").string(), ided = (dir / "id.bin").string();
  // The 64 equal bytes hold neither a sync word nor an IDCODE, unlike the second file, which is a
  // real bitstream start.
  qn_test::WriteFile(raw, std::string(64, '\x5A'));
  bitw::WordStream s;
  s.Fill(2).Sync().Idcode(arch_const::kIdcodeNw2_400);
  qn_test::WriteFile(ided, bitw::EncodeBin(s.words()));
  EXPECT_TRUE(CheckSpiBinInputFile("program_spibin", raw));
  EXPECT_FALSE(CheckSpiBinInputFile("PROGRAM_SPIBIN", ided));
  // The same raw file is turned down for another operation, so the file content alone does not
  // decide.
  EXPECT_FALSE(CheckSpiBinInputFile("program_spi", raw));
  std::string pkg, msg;
  EXPECT_FALSE(GetPackageFromFile("", pkg, msg));
  // The two blanks are where the empty file name stands in the message.
  EXPECT_EQ(msg, "Input file:  empty.");
  EXPECT_FALSE(GetPackageFromFile(raw, pkg, msg));
  EXPECT_EQ(msg, "Haven't got pacakge from file: " + raw);
  // A missing file gives an empty text, not an exception, and so does a missing directory on the
  // next line.
  EXPECT_EQ(GetFileModifyTime((dir / "missing.bit").string()), "");
  EXPECT_EQ(GetFileModifyTime((dir / "no_dir" / "x" / "y.bit").string()), "");
  EXPECT_EQ(GetFileModifyTime(raw).size(), 19u);
}

}  // namespace
