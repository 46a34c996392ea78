/*
 * Finds a hard block by die name and block name and turns its stored location into the access word
 * for a read or a write. The constant rows are folded once into a nested map, which serves the
 * lookups and also supplies the valid names listed in the failure messages. Both failure paths
 * return before the output is written.
 */
#include "config/cfgreg/phy_location.h"

#include <map>

#include "arch/chip_type.h"
#include "config/cfgreg/cfgreg_text.h"
#include "ui/message.h"

namespace cfg {

namespace {

// One block of one die. The location is the bare position, without the direction bits and bit 30
// that GetPhyLocation adds.
struct BlockRow {
  const char* die;
  const char* block;
  uint32_t location;
};

// Positions repeat between dies: 0x100 is PHY_TOP_0 on KV7000_DIE but GPLL_0 on NW2P100_DIE, so a
// location has meaning only together with its die. The values stay below 0x1000, which leaves bits
// 12, 13, 30 and 31 free for the flags; a new row has to keep to that.
constexpr BlockRow kBlockRows[] = {
    {"KV7000_DIE", "PHY_TOP_0", 0x100},   {"KV7000_DIE", "PHY_TOP_1", 0x101},    {"KV7000_DIE", "PHY_TOP_2", 0x102},
    {"KV7000_DIE", "PCIE_1", 0x103},      {"KV7000_DIE", "PVT_SENSOR_0", 0x160}, {"KV7000_DIE", "PHY_TOP_3", 0x180},
    {"KV7000_DIE", "PHY_TOP_4", 0x181},   {"KV7000_DIE", "PCIE_0", 0x182},       {"KV7000_DIE", "CMAC_0", 0x200},
    {"KV7000_DIE", "PVT_SENSOR_1", 0x201}, {"KV7000_DIE", "CMAC_1", 0x280},      {"KV7000_DIE", "HPIO", 0x302},

    {"NW2P100_DIE", "PHY_TOP_1", 0x482},  {"NW2P100_DIE", "PCIE_TOP", 0x483},    {"NW2P100_DIE", "PVT_SENSOR", 0x200},
    {"NW2P100_DIE", "PHY_TOP_0", 0x400},  {"NW2P100_DIE", "GPLL_0", 0x100},      {"NW2P100_DIE", "GPLL_1", 0x101},
    {"NW2P100_DIE", "GPLL_2", 0x102},     {"NW2P100_DIE", "GPLL_3", 0x103},      {"NW2P100_DIE", "GPLL_4", 0x180},
    {"NW2P100_DIE", "GPLL_5", 0x181},     {"NW2P100_DIE", "GPLL_6", 0x182},      {"NW2P100_DIE", "GPLL_7", 0x183},
    {"NW2P100_DIE", "GPLL_8", 0x401},     {"NW2P100_DIE", "GPLL_9", 0x402},      {"NW2P100_DIE", "GPLL_10", 0x480},
    {"NW2P100_DIE", "GPLL_11", 0x481},

    {"NW2P35_DIE", "PVT_SENSOR", 0x800},  {"NW2P35_DIE", "GPLL_0", 0x101},       {"NW2P35_DIE", "GPLL_1", 0x102},
    {"NW2P35_DIE", "GPLL_2", 0x180},      {"NW2P35_DIE", "GPLL_3", 0x181},       {"NW2P35_DIE", "GPLL_4", 0x280},
    {"NW2P35_DIE", "GPLL_5", 0x281},      {"NW2P35_DIE", "HDIO_0_L", 0x100},     {"NW2P35_DIE", "HDIO_0_R", 0x801},
    {"NW2P35_DIE", "HDIO_1_L", 0x401},    {"NW2P35_DIE", "HDIO_1_R", 0x182},

    {"NW2P55_DIE", "PCIE_TOP", 0x883},    {"NW2P55_DIE", "PVT_SENSOR", 0x480},   {"NW2P55_DIE", "PHY_TOP", 0x882},
    {"NW2P55_DIE", "GPLL_0", 0x100},      {"NW2P55_DIE", "GPLL_1", 0x101},       {"NW2P55_DIE", "GPLL_2", 0x180},
    {"NW2P55_DIE", "GPLL_3", 0x181},      {"NW2P55_DIE", "GPLL_4", 0x182},       {"NW2P55_DIE", "GPLL_5", 0x183},
    {"NW2P55_DIE", "GPLL_6", 0x800},      {"NW2P55_DIE", "GPLL_7", 0x801},       {"NW2P55_DIE", "GPLL_8", 0x880},
    {"NW2P55_DIE", "GPLL_9", 0x881},

    {"MZ6_DIE", "DIG_TOP", 0x800},

    {"KV9100_DIE", "ERAM", 0x300},        {"KV9100_DIE", "PLL_0", 0x100},        {"KV9100_DIE", "PLL_1", 0x101},
    {"KV9100_DIE", "PLL_2", 0x102},       {"KV9100_DIE", "PLL_3", 0x103},        {"KV9100_DIE", "PLL_4", 0x104},
    {"KV9100_DIE", "PLL_5", 0x105},       {"KV9100_DIE", "PLL_6", 0x106},        {"KV9100_DIE", "PLL_7", 0x107},
    {"KV9100_DIE", "PLL_8", 0x188},       {"KV9100_DIE", "PLL_9", 0x189},        {"KV9100_DIE", "PLL_10", 0x405},
    {"KV9100_DIE", "PLL_11", 0x406},      {"KV9100_DIE", "PLL_12", 0x407},       {"KV9100_DIE", "PLL_13", 0x408},
    {"KV9100_DIE", "PLL_14", 0x409},      {"KV9100_DIE", "PLL_15", 0x40A},       {"KV9100_DIE", "PHY_TOP0", 0x400},
    {"KV9100_DIE", "PHY_TOP1", 0x401},    {"KV9100_DIE", "PHY_TOP2", 0x402},     {"KV9100_DIE", "PHY_TOP3", 0x403},
    {"KV9100_DIE", "PCIE", 0x404},
};

using BlockTable = std::map<std::string, std::map<std::string, uint32_t>>;

// The map is built on the first call and shared by later ones; the language runs this
// initialisation once even when first calls coincide. As emplace keeps an existing entry, the
// first row would win if a block were listed twice for a die.
const BlockTable& Table() {
  static const BlockTable table = [] {
    BlockTable t;
    for (const BlockRow& r : kBlockRows) t[r.die].emplace(r.block, r.location);
    return t;
  }();
  return table;
}

// The KV7000 blocks outside the bit-30 bus segment.
bool IsKv7000Direct(const std::string& block) {
  return IsEqualNoCase(block, "HPIO") || IsEqualNoCase(block, "CMAC_0") || IsEqualNoCase(block, "CMAC_1") ||
         IsEqualNoCase(block, "PVT_SENSOR_1");
}

}  // namespace

bool GetPhyLocation(const std::string& block, uint32_t& location, const ChipType& chip, bool read) {
  const BlockTable& table = Table();
  auto die = table.find(chip.die_name);
  if (die == table.end()) {
    // Each failure reports a pair: PRG-8000 names the device or block that was asked for, and
    // PRG-8001 lists the names that would have matched, in the map's sorted order.
    ReportMessage(MSG_PRG, 8000, FillBraces("Got device {} phy location failed", chip.device_name).c_str());
    std::string dies;
    for (const auto& [name, blocks] : table) dies += " " + name;
    const std::string why = "the device has no hard blocks on the AXIS/APB bus in this table; it holds the dies" + dies;
    ReportMessage(MSG_PRG, 8001, "GetPhyLocation:", why.c_str());
    return false;
  }
  auto at = die->second.find(block);
  if (at == die->second.end()) {
    const std::string text = "Got phy name: " + block + " in device " + chip.device_name + " failed";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    std::string names;
    for (const auto& [name, location] : die->second) names += " " + name;
    const std::string why = "the blocks of " + die->first + " are" + names;
    ReportMessage(MSG_PRG, 8001, "GetPhyLocation:", why.c_str());
    return false;
  }
  // On KV7000, PHY_TOP_3 starts as 0x180 and gets bit 30, so a read gives 0xC0001180 and a write
  // 0x40002180. CMAC_0 skips bit 30, and its read word is 0x80001200.
  uint32_t word = at->second;
  if (chip.is_kv7000 && !IsKv7000Direct(block)) word |= 0x40000000u;
  word |= read ? 0x80001000u : 0x2000u;
  location = word;
  return true;
}

}  // namespace cfg
