// The input-file check of the download modes and the TR6/TR7 device test.
#include <gtest/gtest.h>

#include <string>

#include "config/cfgreg/device_caps.h"
#include "config/flash/input_check.h"
#include "config/packet/tests/bit_writer.h"
#include "test_support.h"

namespace {

// Each refusal is provoked in turn, with the accepted files in between.
TEST(InputCheck, ModeDeviceAndFile) {
  qn_test::TempDir dir;
  const std::string bit = (dir / "a.bit").string();
  // The file names one device, so the same file serves the matching case and, with NW2A400SFG676,
  // the mismatch.
  qn_test::WriteFile(bit, bitw::EncodeRecordBit({"# Architecture: tr6_4", "# Package: TR6L45BG256B"}, {"abcd"}));
  const std::string raw = (dir / "raw.bin").string();
  qn_test::WriteFile(raw, std::string(64, '\x5A'));
  struct Case {
    std::string mode, device, file;
    bool ok;
    std::string message;
  };
  // "x.BIN" is never created: its upper-case ending is refused before the file matters.
  const std::vector<Case> cases = {
      {"JTAG", "", bit, false, "Detect empty area, mode: JTAG, online device: , file name: " + bit},
      {"", "TR6L45BG256B", bit, false, "Detect empty area, mode: , online device: TR6L45BG256B, file name: " + bit},
      {"PROGRAM_SPIBIN", "TR6L45BG256B", "x.BIN", false,
       "Current mode: PROGRAM_SPIBIN doesn't support input file x.BIN"},
      {"PROGRAM_SPIBIN", "TR6L45BG256B", raw, true, "kept"},
      {"program_spibin", "NW2A400SFG676", raw, true, "kept"},
      {"JTAG", "TR6L45BG256B", bit, true, "kept"},
      {"JTAG", "NW2A400SFG676", bit, false, "File name: " + bit + " arch: "},
  };
  for (const Case& c : cases) {
    // Preset so that the accepted cases prove the message is left untouched.
    std::string message = "kept";
    EXPECT_EQ(CheckInputFileForMode(c.mode, c.device, c.file, message), c.ok) << c.mode << " " << c.file;
    // A prefix compare, needed by the last case, whose expected text stops at "arch: ".
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
}

// These are die names, not full device names as above. tr7_4 passes and tr7_5 does not, so the
// family prefix alone does not decide.
TEST(InputCheck, Tr6Tr7Devices) {
  EXPECT_TRUE(IsTr6Tr7Device("tr6_4"));
  EXPECT_TRUE(IsTr6Tr7Device("tr7_4"));
  EXPECT_FALSE(IsTr6Tr7Device("tr7_5"));  // KV4030 carries the TR7 flag
  EXPECT_FALSE(IsTr6Tr7Device("tr8_9"));
  EXPECT_FALSE(IsTr6Tr7Device("nw2_400"));
}

}  // namespace
