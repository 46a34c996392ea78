// The device database's part-by-part distinctions on the simulated target:
// every part of a die, not only its default part, where the register model
// a part gets depends on its part number (the KV4030 line's EC parts).
// Each test prints the cells it ran and skipped.
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/cfgreg/config_regs.h"
#include "family_cells.h"
#include "sim_bit.h"

namespace {

namespace fs = std::filesystem;
using qn_test::Cells;
using qn_test::FamilyCells;

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// A bit file of a KV4030-line part whose feature code fails its CRC, named
// by its part number: the flash road and bit_to_bin both replace the row by
// the part's default one, and it is the same row, so that the flash holds
// bit_to_bin's image, on the EC parts (whose register map keeps the I2C
// address and the port persistence in a form of its own) as on the others.
TEST_F(FamilyCells, DamagedFeatureCodeOfEveryKv4030PartGivesTheFlashAndTheBinTheSameRow) {
  CreateConfigRegs();
  Cells cells("bit_to_bin + download -mode program_spi, damaged feature code, every part");
  for (const auto& [part, r] : DeviceTable::Instance().Parts()) {
    if (r.kind != 0 || !ChipType(part).is_kv4030) continue;
    SCOPED_TRACE(part);
    UseUsb(R"({"devices":[{"device":")" + r.device_name + R"(","flash":{"size":"0x400000","status1":"0x00"}}]})");
    ASSERT_NE(chain_.config(0), nullptr);
    simbit::BurstSpec spec;
    spec.device = r.device_name;
    spec.part = part;
    spec.idcode = chain_.config(0)->idcode();
    spec.frame_bits = chain_.config(0)->geometry().frame_bits;
    spec.frames = chain_.config(0)->geometry().frames;
    const std::string feature = "#Feature code: " + std::string(32, 'A') + "0000";
    std::string error;
    ASSERT_TRUE(simbit::WriteFileAtomic((dir_ / "x.bit").string(), simbit::BurstBit(spec, {feature}), error)) << error;
    Fresh();
    fs::remove(dir_ / "x.bin");
    ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
    EXPECT_TRUE(Reported("PRG-5008")) << Messages();
    const std::string image = qn_test::ReadFile(dir_ / "x.bin");
    ASSERT_GT(image.size(), 64u);
    Fresh();
    ASSERT_EQ(Eval("download -bit x.bit -mode program_spi -v"), TCL_OK) << Messages();
    const std::string flash = Flash(image.size());
    EXPECT_EQ(Hex(flash.substr(0, 16)), Hex(image.substr(0, 16)));
    EXPECT_TRUE(flash == image);
    cells.Ran(part);
  }
}

}  // namespace
