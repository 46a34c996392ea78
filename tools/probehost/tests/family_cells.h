// The cells of the family tests: the default part of every device of the
// table, the cells a test ran and skipped (printed when it ends), and a
// fixture that writes a small SRAM bitstream the device takes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "bit_writer.h"
#include "cells_report.h"
#include "commands/download/download_cmd.h"
#include "nw_config_engine.h"
#include "spi_flash_fixture.h"

namespace qn_test {

// The default part of every device of the table, sorted by family.
struct FamilyPart {
  std::string family;
  std::string device;
  std::string part;
};

inline std::vector<FamilyPart> FamilyParts() {
  const DeviceTable& table = DeviceTable::Instance();
  std::map<std::string, FamilyPart> by_device;
  for (const auto& [name, rec] : table.Parts()) {
    if (rec.kind != 0 || by_device.count(rec.device_name)) continue;
    const std::string def = table.GetDefaultPartName(rec.device_name);
    if (!def.empty()) by_device[rec.device_name] = {rec.family_name, rec.device_name, def};
  }
  std::vector<FamilyPart> out;
  for (auto& [d, f] : by_device) out.push_back(f);
  std::sort(out.begin(), out.end(), [](const FamilyPart& a, const FamilyPart& b) {
    return a.family + a.device < b.family + b.device;
  });
  return out;
}

// One part of each die, the first default part of the table's order.
inline std::vector<FamilyPart> DieParts() {
  std::vector<FamilyPart> out;
  std::set<std::string> dies;
  for (const FamilyPart& f : FamilyParts()) {
    const DeviceRecord* rec = DeviceTable::Instance().Find(f.part);
    if (!rec || !rec->listed) continue;
    const ChipType chip(f.device);
    if (!chip.die_name.empty() && dies.insert(chip.die_name).second) out.push_back(f);
  }
  return out;
}

// n bytes of a fixed pseudo-random run: an image no two seeds share.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return out;
}

// The chain file of the part alone on the cable: the KV9000 and KV9100
// parts with the processing-system, debug and MCU TAPs after their main TAP,
// as the generators of those parts expect them.
// The TAPs that stand after a part's main TAP on its own chain, each led by
// a comma: a KV9000 or KV9100 part's processing-system, debug and MCU TAPs;
// none for the other families.
inline std::string ProcessorTaps(const FamilyPart& f) {
  if (!ChipType(f.device).is_kv9000_group) return "";
  return R"(,{"device":"kd4_ps","ir_length":4,"idcode":"0x0710156B","idcode_instr":"0xE","ps_tap":{}},)"
         R"({"device":"kd4_dp","ir_length":4,"idcode":"0x5BA00477"},)"
         R"({"device":"kd4_mcu","ir_length":5,"idcode":"0x1C900A6D"})";
}

// The devices of a part's own chain, as entries of a chain file's list.
inline std::string PartDevices(const FamilyPart& f) { return R"({"device":")" + f.device + R"("})" + ProcessorTaps(f); }

inline std::string PartChain(const FamilyPart& f) { return R"({"devices":[)" + PartDevices(f) + "]}"; }

inline std::string Label(const FamilyPart& f) { return f.family + "/" + f.device + " (" + f.part + ")"; }

inline void NoSleep(int) {}

class FamilyCells : public SpiFlashTest {
 protected:
  void SetUp() override {
    SpiFlashTest::SetUp();
    SetDownloadSleep(NoSleep);
  }
  void TearDown() override {
    SetDownloadSleep(nullptr);
    SpiFlashTest::TearDown();
  }
  std::string Result() const { return Tcl_GetStringResult(GetThreadInterp()); }
  // A small bitstream the device takes: the older families' burst stream of
  // the die's own geometry, or a newer-family packet stream of two frames of
  // the device's width and the start command.  False: probehost holds no
  // configuration model of the device.
  bool WriteSramBit(const FamilyPart& f, const std::string& file, uint32_t seed = 1) {
    probehost::JtagChain probe;
    probe.SetSingle(f.device);
    if (probe.config(0)) {
      WriteBit(f.device, file, seed);
      return true;
    }
    if (probe.nw(0)) {
      bitw::WordStream s;
      s.Fill(2).Sync().Idcode(probe.nw(0)->idcode()).Reg(11, {0}).Asr(0)
          .Frames({bitw::PatternFrame(seed, probe.nw(0)->words_per_frame()),
                   bitw::PatternFrame(seed + 1, probe.nw(0)->words_per_frame())},
                  2)
          .Cmd(5);
      bitw::WriteBytes(dir_ / file, bitw::EncodeBit({"#Package: " + f.part}, s.words()));
      return true;
    }
    return false;
  }
};

}  // namespace qn_test
