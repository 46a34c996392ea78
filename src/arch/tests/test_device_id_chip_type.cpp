/*
 * Pins how a device name, part number or package becomes a numeric device id with a speed grade,
 * and how ChipType turns a name into family flags and a die name. An id holds the family number
 * above its low byte, and the tests check this against the family_id of the device table. The
 * classification tests compare the complete list of true flags, so an extra flag fails just as a
 * missing one does. One table lists the devices with their expected flags, and a cross-check
 * against DeviceIdByName() keeps it complete. The last tests cover unknown and empty names and the
 * reuse of one ChipType object.
 */
#include <gtest/gtest.h>

#include <set>

#include "arch/chip_type.h"
#include "arch/device_id.h"
#include "arch/device_table.h"

namespace {

TEST(DeviceId, MapHoldsTheIdsOfTheirFamilies) {
  const auto& ids = DeviceIdByName();
  EXPECT_EQ(ids.size(), 38u);
  // Zero has to stay unused as an id, because it is what an unresolved device reports.
  for (const auto& [name, id] : ids) EXPECT_NE(id, 0u) << name;
  // The family number of every id equals the family_id of its device's
  // rows, apart from varkel_s20 and one mz5_6 row.
  for (const auto& [part, rec] : DeviceTable::Instance().Parts()) {
    auto it = ids.find(rec.device_name);
    // Rows whose device name has no id of its own, such as the alias qztb_20, are passed over
    // here.
    if (it == ids.end() || rec.device_name == "varkel_s20" || rec.family_id == 4501) continue;
    // For tr7_10e, 1031690 >> 8 is 4030, and the low byte, 10, tells the device apart within its
    // family.
    EXPECT_EQ(static_cast<int32_t>(it->second >> 8), rec.family_id) << part;
  }
}

TEST(DeviceId, FindDeviceIdCases) {
  struct Case {
    std::string name, package, speed;
    bool found;
    uint32_t id;
    std::string out_name, out_speed;
    int32_t code;
  };
  const Case cases[] = {
      {"tr7_10e", "", "", true, 1031690, "tr7_10e", "NA", 0},
      {"nw3_106", "", "", true, 1792128, "nw3_106", "NA", 0},
      // An alias device name: the id of its base part's device, the name kept.
      {"qztb_20", "", "", true, 1026, "qztb_20", "NA", 0},
      {"nw2_350p", "", "", true, 2329600, "nw2_350p", "NA", 0},
      // A part number given as package decides the device, whatever the name.
      {"varkel_15", "NW2A100GSG324", "-3", true, 1536, "nw2_100", "3", 6003},
      {"varkel_15", "NW2A100GSG324", "1", true, 1536, "nw2_100", "2", 6003},
      {"x", "QZTB20BG256", "", true, 1026, "qztb_20", "NA", 1008},
      // A package not in the table: only the alias step of the name can help.
      {"qztb_20", "NOPART", "", true, 1026, "", "NA", 0},
      {"NW2_100", "", "", false, 0, "", "", 0},  // device names are exact
      {"nosuch", "", "", false, 0, "", "", 0},
  };
  // Three outcomes for the name are pinned: a bare name is kept, a known part number replaces it
  // with that part's device, and an unknown package leaves it empty although the alias still
  // supplies the id.
  for (const Case& c : cases) {
    DeviceID out;
    // A marker value, so that a failed lookup that writes to its output is noticed.
    out.name = "untouched";
    EXPECT_EQ(FindDeviceID(out, c.name, c.package, c.speed), c.found) << c.name;
    if (!c.found) {
      EXPECT_EQ(out.name, "untouched");
      EXPECT_EQ(out.id, 0u);
      continue;
    }
    EXPECT_EQ(out.id, c.id) << c.name;
    // The family base is the id with its low byte cleared: 1031690 becomes 1031680, which is 4030
    // * 256.
    EXPECT_EQ(out.family_base, c.id & ~0xFFu) << c.name;
    EXPECT_EQ(out.name, c.out_name) << c.name;
    // The package is echoed as given, even when the table does not know it, as with NOPART.
    EXPECT_EQ(out.package, c.package) << c.name;
    // A grade the part does not offer is replaced by its default without failing the lookup: grade
    // 1 becomes 2.
    EXPECT_EQ(out.speed, c.out_speed) << c.name << " " << c.speed;
    EXPECT_EQ(out.device_code, c.code) << c.name;
  }
  DeviceID d;
  ASSERT_TRUE(FindDeviceID(d, "tr7_10e", "", ""));
  EXPECT_EQ(d.family_base, 1031680u);
  EXPECT_TRUE(d.IsKv4030());
  ASSERT_TRUE(FindDeviceID(d, "nw3_106_ec1", "", ""));
  EXPECT_TRUE(d.IsKv7000());
}

TEST(DeviceId, SetSpeedDropsALeadingDash) {
  DeviceID d;
  ASSERT_TRUE(FindDeviceID(d, "nw2_100", "NW2A100GSG324", ""));
  EXPECT_EQ(d.speed, "2");  // empty grade replaced by the default one
  // The result tells whether the requested grade was accepted. On false the speed is still set, to
  // the default, so the earlier 3 does not survive the next call.
  EXPECT_TRUE(d.SetSpeed("-3"));
  EXPECT_EQ(d.speed, "3");
  EXPECT_FALSE(d.SetSpeed("1"));
  EXPECT_EQ(d.speed, "2");
  // Resolved without a part number, the same device accepts NA and refuses grade 2, so the valid
  // grades depend on how the lookup was made.
  ASSERT_TRUE(FindDeviceID(d, "nw2_100", "", ""));
  EXPECT_TRUE(d.SetSpeed("-NA"));
  EXPECT_FALSE(d.SetSpeed("-2"));
  EXPECT_EQ(d.speed, "NA");
}

// The flags that are true, by name, in declared order.
std::vector<std::string> TrueFlags(const ChipType& c) {
  // The expected lists are compared element by element, so they must follow the order of this
  // table. A new ChipType flag goes unchecked until it is added here.
  const std::pair<const char*, bool> flags[] = {
      {"is_qv3", c.is_qv3},
      {"is_tr6", c.is_tr6},
      {"is_tr7", c.is_tr7},
      {"is_mz5", c.is_mz5},
      {"is_mz6", c.is_mz6},
      {"is_nw2a100", c.is_nw2a100},
      {"is_nw2a400", c.is_nw2a400},
      {"is_nw2_group", c.is_nw2_group},
      {"is_nw2a180", c.is_nw2a180},
      {"is_nw2a90", c.is_nw2a90},
      {"is_nw2a60", c.is_nw2a60},
      {"is_tr8", c.is_tr8},
      {"is_tr9", c.is_tr9},
      {"is_kv4030", c.is_kv4030},
      {"is_kv7000", c.is_kv7000},
      {"is_nw2a60c", c.is_nw2a60c},
      {"is_kv9000", c.is_kv9000},
      {"is_kv9100", c.is_kv9100},
      {"is_nw2p100", c.is_nw2p100},
      {"is_nw2p35", c.is_nw2p35},
      {"is_nw2p55", c.is_nw2p55},
      {"is_tr9l25", c.is_tr9l25},
      {"is_tr9lf0", c.is_tr9lf0},
      {"is_tr_group", c.is_tr_group},
      {"is_qv3_tr_group", c.is_qv3_tr_group},
      {"is_nw2a100_group", c.is_nw2a100_group},
      {"is_nw2_other_group", c.is_nw2_other_group},
      {"is_kv7000_group", c.is_kv7000_group},
      {"is_kv9000_group", c.is_kv9000_group},
      {"is_nw2p_group", c.is_nw2p_group},
      {"is_nw_group", c.is_nw_group},
  };
  std::vector<std::string> out;
  for (const auto& [name, on] : flags)
    if (on) out.push_back(name);
  return out;
}

using Flags = std::vector<std::string>;
const Flags kQv3{"is_qv3", "is_qv3_tr_group"};
const Flags kTr6{"is_tr6", "is_tr_group", "is_qv3_tr_group"};
const Flags kTr7{"is_tr7", "is_tr_group", "is_qv3_tr_group"};
// KV4030 devices keep is_tr7 set as well, so code that wants plain TR7 behaviour must also test
// is_kv4030. The TR8 row below does the same with is_tr8.
const Flags kKv4030{"is_tr7", "is_kv4030", "is_tr_group", "is_qv3_tr_group"};

struct ChipCase {
  std::string name;
  Flags flags;
  std::string die;
};

// The name prefix does not decide the family: tr7_1, tr7_2 and tr7_45 classify as TR6, while tr7_4
// and tr7_9 are TR7. The KV9000 and KV9100 rows carry no is_nw_group, and nw2_400x is a known
// device that sets no flag and has no die.
const ChipCase kAllDevices[] = {
    {"varkel_15", kQv3, "QV3_DIE"},
    {"varkel_20", kQv3, "QV3_DIE"},
    {"varkel_s20", kQv3, "QV3_DIE"},
    {"tr6_1", kTr6, "TR6_DIE"},
    {"tr6_2", kTr6, "TR6_DIE"},
    {"tr6_4", kTr6, "TR6_DIE"},
    {"tr6_s4", kTr6, "TR6_DIE"},
    {"tr7_1", kTr6, "TR6_DIE"},
    {"tr7_2", kTr6, "TR6_DIE"},
    {"tr7_45", kTr6, "TR6_DIE"},
    {"tr7_4", kTr7, "TR7_DIE"},
    {"tr7_9", kTr7, "TR7_DIE"},
    {"tr7_5", kKv4030, "KV4030_DIE"},
    {"tr7_5e", kKv4030, "KV4030_DIE"},
    {"tr7_7", kKv4030, "KV4030_DIE"},
    {"tr7_7e", kKv4030, "KV4030_DIE"},
    {"tr7_10", kKv4030, "KV4030_DIE"},
    {"tr7_10e", kKv4030, "KV4030_DIE"},
    {"tr8_9", {"is_tr7", "is_tr8", "is_tr_group", "is_qv3_tr_group"}, "TR8_DIE"},
    {"tr9l25", {"is_tr9", "is_tr9l25", "is_tr_group", "is_qv3_tr_group"}, "TR9L25_DIE"},
    {"tr9l150", {"is_tr9", "is_tr9lf0", "is_tr_group", "is_qv3_tr_group"}, "TR9LF0_DIE"},
    {"mz5_6", {"is_mz5", "is_tr_group", "is_qv3_tr_group"}, "MZ5_DIE"},
    {"mz6_1", {"is_mz6", "is_nw2_group", "is_nw2_other_group", "is_nw_group"}, "MZ6_DIE"},
    {"nw2_100", {"is_nw2a100", "is_nw2_group", "is_nw2a100_group", "is_nw_group"}, "NW2A100_DIE"},
    {"nw2_100i", {"is_nw2a100", "is_nw2_group", "is_nw2a100_group", "is_nw_group"}, "NW2A100_DIE"},
    {"nw2_400", {"is_nw2a400", "is_nw2_group", "is_nw2_other_group", "is_nw_group"}, "NW2A400_DIE"},
    {"nw2_180", {"is_nw2_group", "is_nw2a180", "is_nw2_other_group", "is_nw_group"}, "NW2A180_DIE"},
    {"nw2_90", {"is_nw2_group", "is_nw2a90", "is_nw2_other_group", "is_nw_group"}, "NW2A90_DIE"},
    {"nw2_60", {"is_nw2_group", "is_nw2a60", "is_nw2_other_group", "is_nw_group"}, "NW2A60_DIE"},
    {"nw2_60c", {"is_nw2_group", "is_nw2a60", "is_nw2a60c", "is_nw2_other_group", "is_nw_group"}, "NW2A60C_DIE"},
    {"nw2_100p",
     {"is_nw2_group", "is_nw2p100", "is_nw2_other_group", "is_nw2p_group", "is_nw_group"},
     "NW2P100_DIE"},
    {"nw2_35p", {"is_nw2_group", "is_nw2p35", "is_nw2_other_group", "is_nw2p_group", "is_nw_group"}, "NW2P35_DIE"},
    {"nw2_50p", {"is_nw2_group", "is_nw2p55", "is_nw2_other_group", "is_nw2p_group", "is_nw_group"}, "NW2P55_DIE"},
    {"nw3_106", {"is_kv7000", "is_kv7000_group", "is_nw_group"}, "KV7000_DIE"},
    {"nw3_106_ec1", {"is_kv7000", "is_kv7000_group", "is_nw_group"}, "KV7000_DIE"},
    {"kd4_90", {"is_kv9000", "is_kv9000_group"}, "KV9000_DIE"},
    {"kd4_300p", {"is_kv9100", "is_kv9000_group"}, "KV9100_DIE"},
    {"nw2_400x", {}, ""},
};

TEST(ChipTypeFlags, EveryDeviceNameGivesItsFlagsAndDie) {
  std::set<std::string> covered;
  for (const ChipCase& c : kAllDevices) {
    const ChipType chip(c.name);
    EXPECT_EQ(TrueFlags(chip), c.flags) << c.name;
    EXPECT_EQ(chip.die_name, c.die) << c.name;
    EXPECT_EQ(chip.device_name, c.name);
    covered.insert(c.name);
  }
  // The loop above checks the rows that exist; this one fails when a device gains an id but no
  // row.
  for (const auto& [name, id] : DeviceIdByName()) EXPECT_TRUE(covered.count(name)) << name << " not in the table";
}

TEST(ChipTypeFlags, PartNumbersPackagesAndAliasesClassifyLikeTheirDevice) {
  const std::pair<std::string, std::string> cases[] = {
      {"TR7LA0CG484BE", "tr7_10e"},  {"tr7la0cg484be", "tr7_10e"}, {"NW2A100GSG324I7", "nw2_100"},
      {"nw2a400sfg900", "nw2_400"},  {"tr6l25", "tr6_2"},          {"bga256x", "varkel_15"},
      {"QZTB20BG256", "varkel_20"},  {"NW2P350FBG676", "kd4_300p"}, {"qztb_20", "varkel_20"},
      {"TR6M25", "tr6_2"},
  };
  // Each name is compared with the result for its device instead of a written-out list, so the
  // flags are maintained in one place. NW2P350FBG676 shows that a part number's prefix can
  // mislead, since it belongs with kd4_300p.
  for (const auto& [name, device] : cases) {
    const ChipType a(name), b(device);
    EXPECT_EQ(TrueFlags(a), TrueFlags(b)) << name;
    EXPECT_EQ(a.die_name, b.die_name) << name;
    // Without this, two names that both failed to resolve would compare equal and pass.
    EXPECT_FALSE(a.die_name.empty()) << name;
  }
}

TEST(ChipTypeFlags, UnknownAndEmptyNames) {
  const ChipType empty(""), unknown("no_such_chip");
  EXPECT_TRUE(TrueFlags(empty).empty());
  EXPECT_TRUE(TrueFlags(unknown).empty());
  EXPECT_EQ(empty.die_name, "");
  EXPECT_EQ(unknown.die_name, "");
  EXPECT_EQ(empty.device_name, "");
  // The name is stored even when nothing resolves, so a filled device_name does not prove that the
  // chip is known; the id of 0 shows that.
  EXPECT_EQ(unknown.device_name, "no_such_chip");
  EXPECT_EQ(unknown.device_id.id, 0u);
}

TEST(ChipTypeFlags, ReinitialisingLeavesNothingOfTheEarlierChip) {
  ChipType chip("tr7_4");
  // Stops the test if the first chip set no flag, since there would then be nothing for the second
  // Init to clear.
  ASSERT_TRUE(chip.is_tr7);
  chip.Init("nw2_100");
  EXPECT_EQ(TrueFlags(chip), (Flags{"is_nw2a100", "is_nw2_group", "is_nw2a100_group", "is_nw_group"}));
  EXPECT_EQ(chip.die_name, "NW2A100_DIE");

  // A name that resolves nowhere, or to a device without a die, clears the
  // earlier classification instead of keeping stale flags.
  const std::string stale_cases[] = {"no_such_chip", "nw2_400x"};
  for (const std::string& name : stale_cases) {
    // Classified afresh in each round, so that both names start from an object with flags and a
    // die to lose.
    chip.Init("kd4_90");
    ASSERT_TRUE(chip.is_kv9000);
    chip.Init(name);
    EXPECT_TRUE(TrueFlags(chip).empty()) << name;
    EXPECT_EQ(chip.die_name, "") << name;
    EXPECT_EQ(chip.device_name, name);
  }
  // Depends on nw2_400x being last in the list, as the object still holds that result. The id is
  // 6200 * 256, so empty flags alone do not mean an unknown device.
  EXPECT_EQ(chip.device_id.id, 1587200u);  // nw2_400x resolves, with no family test passing

  // An empty name changes nothing.
  chip.Init("mz5_6");
  // This differs from an unknown name, which clears the flags and is stored as the new device
  // name.
  chip.Init("");
  EXPECT_TRUE(chip.is_mz5);
  EXPECT_EQ(chip.device_name, "mz5_6");
}

}  // namespace
