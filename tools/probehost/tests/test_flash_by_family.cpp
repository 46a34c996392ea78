// The flash commands on the default part of every family of the device
// table, on the simulated target with that part's chain: the JEDEC and
// unique IDs the flash model holds come back, read_flash gives the bytes
// of the model's image at every chain position, and a register command for
// the processing-system TAP is refused where the position has none.  The
// tests print each cell they ran (command x family) and each they skipped
// with its reason.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/cfgreg/device_caps.h"
#include "config/packet/tests/bit_writer.h"
#include "cells_report.h"
#include "spi_flash_fixture.h"

namespace {

using qn_test::SpiFlashTest;

// One part a family (a die of the device table): the first listed default
// standard part of each die, in table order.
struct FamilyPart {
  std::string die;
  std::string device;
};

std::vector<FamilyPart> FamilyParts() {
  std::vector<FamilyPart> out;
  std::set<std::string> seen;
  for (const DeviceRecord& r : GetStaticDeviceRecords()) {
    if (r.kind != 0 || !r.listed || !r.is_default) continue;
    const ChipType chip(r.device_name);
    if (chip.die_name.empty() || !seen.insert(chip.die_name).second) continue;
    out.push_back({chip.die_name, r.device_name});
  }
  return out;
}

using qn_test::Cells;

std::string Label(const FamilyPart& f) { return f.device + " (" + f.die + ")"; }

class FlashByFamily : public SpiFlashTest {
 protected:
  // Whether the simulated chain of this one device has a flash behind its bridge.
  bool HasBridge(const std::string& device) {
    UseUsb(R"({"devices":[{"device":")" + device + R"("}]})");
    return chain_.bridge(0) != nullptr;
  }
  std::string Result() const { return Tcl_GetStringResult(GetThreadInterp()); }
};

// The identification reads through the bridge: the model's JEDEC ID and
// unique ID, on every family whose part has a flash behind its bridge.
TEST_F(FlashByFamily, IdentificationReadsTheFlashOfEveryFamily) {
  Cells jedec("get_flash_manufacturer"), unique("get_flash_unique_id");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    if (!HasBridge(f.device)) {
      jedec.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      unique.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    UseUsb(R"({"devices":[{"device":")" + f.device +
           R"(","flash":{"jedec_id":"0xEF4017","unique_id":"0xD1C2B3A495867768"}}]})");
    ASSERT_EQ(Eval("get_flash_manufacturer"), TCL_OK) << Messages();
    EXPECT_TRUE(Printed("Manufacturer ID     : EF\nInterface type      : 40\nDensity and Feature : 17\n")) << Messages();
    jedec.Ran(Label(f));
    Fresh();
    ASSERT_EQ(Eval("get_flash_unique_id -command 4B -operand 00000000 -data 0000000000000000"), TCL_OK) << Messages();
    EXPECT_EQ(Result(), "D1C2B3A495867768");
    // A shorter answer is the first bytes of the ID.
    ASSERT_EQ(Eval("get_flash_unique_id -command 0x4b -operand 00000000 -data 0000"), TCL_OK) << Messages();
    EXPECT_EQ(Result(), "D1C2");
    unique.Ran(Label(f));
  }
  EXPECT_GT(unique.ran(), 8u);
}

// read_flash at every place of a chain of three: the target among parts
// whose bridge passes every bit (TR6) and parts whose bridge wants the
// guard byte (TR7), its flash holding an image and the others' flashes a
// different one; the file holds the target's bytes.
TEST_F(FlashByFamily, ReadFlashGivesTheTargetsBytesAtEveryLevel) {
  Cells cells("read_flash");
  std::string target(0x2000, '\0'), other(0x2000, '\0');
  for (size_t i = 0; i < target.size(); ++i) {
    target[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    other[i] = static_cast<char>(~(i * 13 + 1) & 0xFF);
  }
  qn_test::WriteFile(dir_ / "target.img", target);
  qn_test::WriteFile(dir_ / "other.img", other);
  const auto entry = [&](const std::string& device, const char* image) {
    return R"({"device":")" + device + R"(","flash":{"size":"0x200000","image":")" + (dir_ / image).string() +
           "\"}}";
  };
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    if (!HasBridge(f.device)) {
      cells.Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    for (const char* neighbour : {"tr6_4", "tr7_4"}) {
      for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(std::string(neighbour) + " level " + std::to_string(level));
        std::string chain = R"({"devices":[)";
        for (int i = 1; i <= 3; ++i)
          chain += (i > 1 ? "," : "") + (i == level ? entry(f.device, "target.img") : entry(neighbour, "other.img"));
        UseServer(chain + "]}");
        std::filesystem::remove(dir_ / "r.bin");
        ASSERT_EQ(Eval("read_flash -level " + std::to_string(level) +
                       " -total 3 -start_addr 0x1000 -length 8 -output r.bin"),
                  TCL_OK)
            << Messages();
        EXPECT_EQ(qn_test::ReadFile(dir_ / "r.bin"), target.substr(0x1000, 8));
      }
    }
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 8u);
}

// The example of a two-device chain read through probehost itself.
TEST_F(FlashByFamily, ReadFlashBehindAnotherDeviceOnTheServer) {
  std::string image(0x2000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  qn_test::WriteFile(dir_ / "flash.img", image);
  UseServer(R"({"devices":[{"device":"tr6_4"},{"device":"tr7_4","flash":{"size":"0x200000","image":")" +
            (dir_ / "flash.img").string() + "\"}}]}");
  ASSERT_EQ(Eval("read_flash -level 2 -total 2 -start_addr 0x1000 -length 8 -output r.bin"), TCL_OK) << Messages();
  EXPECT_EQ(qn_test::ReadFile(dir_ / "r.bin"), image.substr(0x1000, 8));
}

// ps_tap_register_operate reaches a processing-system TAP: at the position
// of a part without one it is refused with a message naming the part.
TEST_F(FlashByFamily, PsTapRegisterIsRefusedWithoutAProcessingSystem) {
  Cells cells("ps_tap_register_operate refusal");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    if (ChipType(f.device).is_kv9000_group) {
      cells.Skipped(Label(f), "the part has a processing-system TAP (the access itself is tested with its chain)");
      continue;
    }
    UseUsb(R"({"devices":[{"device":")" + f.device + R"("}]})");
    for (const char* line : {"ps_tap_register_operate -r -addr 0x100", "ps_tap_register_operate -w -addr 0x100 -data 7"}) {
      Fresh();
      EXPECT_EQ(Eval(line), TCL_ERROR) << line << Messages();
      bool named = false;
      for (const auto& m : qn_test::FlashMessages())
        named = named || (m.rfind("PRG-8000|", 0) == 0 && m.find(", not support ps_tap_register_operate") != std::string::npos);
      EXPECT_TRUE(named) << line << Messages();
    }
    cells.Ran(Label(f));
  }
  EXPECT_GT(cells.ran(), 8u);
}

}  // namespace

namespace {

// A burst .bit of an older-family device as the design tools write it,
// with a "Feature code" header line: the family's row (the TR6 row where a
// family has none of its own) and its CRC.
void WriteBitWithFeatureCode(const std::filesystem::path& file, const std::string& device) {
  probehost::JtagChain probe;
  probe.SetSingle(device);
  std::string row = GetDefaultFeatureRow(ChipType(device));
  if (row.size() != 128) row = GetDefaultFeatureRowByName("");
  simbit::BurstSpec spec;
  spec.device = device;
  spec.idcode = probe.config(0)->idcode();
  spec.frame_bits = probe.config(0)->geometry().frame_bits;
  spec.frames = probe.config(0)->geometry().frames;
  const std::string feature = "#Feature code: " + BinStrToUpperHexStr(row + GetCrc16BitString(row));
  std::string error;
  EXPECT_TRUE(simbit::WriteFileAtomic(file.string(), simbit::BurstBit(spec, {feature}), error)) << error;
}

// download's flash roads on every family: program_spi with its verify puts
// bit_to_bin's image of the bit file into the flash, byte for byte from its
// start (the feature row in front of the body where the family's flash
// carries one, none on QV3 parts and the newer families), the status read
// answers, the read-back gives the flash bytes, and erase_spi leaves the
// flash erased.
TEST_F(FlashByFamily, DownloadFlashRoadsOnEveryFamily) {
  Cells program("download -mode program_spi -v"), status("download -mode rdbk_spisr"),
      readback("download -mode rdbk_spi"), erase("download -mode erase_spi");
  for (const FamilyPart& f : FamilyParts()) {
    SCOPED_TRACE(Label(f));
    if (!HasBridge(f.device)) {
      for (Cells* c : {&program, &status, &readback, &erase})
        c->Skipped(Label(f), "no SPI flash behind a JTAG-to-SPI bridge on this part");
      continue;
    }
    const bool newer = chain_.config(0) == nullptr;
    UseUsb(R"({"devices":[{"device":")" + f.device + R"(","flash":{"size":"0x400000","status1":"0x00"}}]})");
    if (newer) {
      // A stream of the part's own IDCODE and package, 3 pages long.
      const std::string part = DeviceTable::Instance().GetDefaultPartName(f.device);
      bitw::WordStream w;
      w.Fill(2).Sync().Idcode(DeviceTable::Instance().GetIdCode(part));
      std::vector<uint32_t> words = w.words();
      for (uint32_t x = 7; words.size() < 192;) words.push_back(x = x * 1103515245u + 12345u);
      bitw::WriteBytes(dir_ / "x.bit", bitw::EncodeBit({"# Package: " + part}, words));
    } else {
      WriteBitWithFeatureCode(dir_ / "x.bit", f.device);
    }
    ASSERT_EQ(Eval("bit_to_bin -bit x.bit -bin x.bin"), TCL_OK) << Messages();
    const std::string image = qn_test::ReadFile(dir_ / "x.bin");
    ASSERT_GT(image.size(), 64u);

    Fresh();
    ASSERT_EQ(Eval("download -bit x.bit -mode program_spi -v"), TCL_OK) << Messages();
    const std::string flash = Flash(image.size() + 256);
    const size_t at = flash.find(image.substr(0, 64));
    ASSERT_EQ(at, 0u) << "the image is not at the start of the flash";
    EXPECT_TRUE(flash.compare(at, image.size(), image) == 0);
    EXPECT_TRUE(flash.substr(at + image.size()) == std::string(256 - at, '\xFF'));
    program.Ran(Label(f));

    // The status registers are read on TR6, TR7 (TR8, KV4030) and TR9 parts;
    // the others' status road refuses with its reason, and the NW-class road
    // has no status mode.
    Fresh();
    const ChipType chip(f.device);
    if (newer) {
      EXPECT_EQ(Eval("download -mode rdbk_spisr"), TCL_ERROR);
      EXPECT_TRUE(Printed("PRG-8000 ERROR: Unsupported model : rdbk_spisr")) << Messages();
      status.Skipped(Label(f), "refused: the NW-class download road has no rdbk_spisr mode");
    } else if (chip.is_tr6 || chip.is_tr7 || chip.is_tr9) {
      EXPECT_EQ(Eval("download -mode rdbk_spisr"), TCL_OK) << Messages();
      // Status register 2, then 1, as the model holds them.
      std::string bits;
      for (const uint8_t v : {chain_.flash()->Status2(), chain_.flash()->Status1()})
        for (int b = 7; b >= 0; --b) bits += (v >> b) & 1 ? '1' : '0';
      EXPECT_TRUE(Printed("PRG-1001 : Flash status value is[15:0]:  " + bits)) << Messages();
      status.Ran(Label(f));
    } else {
      // The others are refused before the flash is touched, naming why.
      EXPECT_EQ(Eval("download -mode rdbk_spisr"), TCL_ERROR) << Messages();
      EXPECT_NE(Messages().find("PRG-8000 ERROR: Download: the flash status registers of "), std::string::npos)
          << Messages();
      EXPECT_NE(Messages().find("only TR6, TR7 and TR9 devices give them; nothing was read."), std::string::npos)
          << Messages();
      EXPECT_FALSE(Reported("PRG-1001")) << Messages();
      status.Skipped(Label(f), "refused: the status registers are read only on TR6, TR7 and TR9 parts");
    }

    Fresh();
    std::filesystem::remove(dir_ / "r.bin");
    ASSERT_EQ(Eval("download -mode rdbk_spi -start_addr 0x10 -data_length 256 -rdbk r.bin"), TCL_OK) << Messages();
    EXPECT_TRUE(qn_test::ReadFile(dir_ / "r.bin") == flash.substr(0x10, 256));
    readback.Ran(Label(f));

    Fresh();
    ASSERT_EQ(Eval("download -mode erase_spi -wait 5"), TCL_OK) << Messages();
    EXPECT_TRUE(Flash(image.size() + 256) == std::string(image.size() + 256, '\xFF'));
    erase.Ran(Label(f));
  }
  EXPECT_GT(program.ran(), 8u);
}

}  // namespace
