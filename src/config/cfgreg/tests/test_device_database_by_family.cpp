// The device table, the chip identification table and the family register
// objects over every part and every family: each part found by its own
// IDCODE and names, and each family object's registers, dump, listing,
// option translation and assignment agreeing with one another.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/tests/message_capture.h"

namespace {

using namespace cfg;

// The cells a table test ran and skipped, printed when it ends.
class Cells {
 public:
  explicit Cells(std::string what) : what_(std::move(what)) {}
  ~Cells() {
    std::printf("[cells] %s: ran %zu, skipped %zu\n", what_.c_str(), ran_.size(), skipped_.size());
    for (const auto& r : ran_) std::printf("[cell] %s x %s: ran\n", what_.c_str(), r.c_str());
    for (const auto& s : skipped_)
      std::printf("[cell] %s x %s: skipped, %s\n", what_.c_str(), s.first.c_str(), s.second.c_str());
  }
  void Ran(const std::string& cell) { ran_.push_back(cell); }
  void Skipped(const std::string& cell, const std::string& why) { skipped_.emplace_back(cell, why); }

 private:
  std::string what_;
  std::vector<std::string> ran_;
  std::vector<std::pair<std::string, std::string>> skipped_;
};

const char* const kFamilyNames[kConfigRegFamilyCount] = {
    "QV",  "TR6",    "TR7",    "MZ5",    "MZ6",      "NW2",    "NW5",    "KV4030", "KV4030EC",
    "TR8",    "KV7000", "KV9000", "KV9100",   "NW2A100P", "NW2P35", "NW2P55", "KV4800", "KV4830",
};

bool SameFlags(const ChipType& a, const ChipType& b) {
  return a.is_qv3 == b.is_qv3 && a.is_tr6 == b.is_tr6 && a.is_tr7 == b.is_tr7 && a.is_mz5 == b.is_mz5 &&
         a.is_mz6 == b.is_mz6 && a.is_nw2a100 == b.is_nw2a100 && a.is_nw2a400 == b.is_nw2a400 &&
         a.is_nw2_group == b.is_nw2_group && a.is_nw2a180 == b.is_nw2a180 && a.is_nw2a90 == b.is_nw2a90 &&
         a.is_nw2a60 == b.is_nw2a60 && a.is_tr8 == b.is_tr8 && a.is_tr9 == b.is_tr9 &&
         a.is_kv4030 == b.is_kv4030 && a.is_kv7000 == b.is_kv7000 && a.is_nw2a60c == b.is_nw2a60c &&
         a.is_kv9000 == b.is_kv9000 && a.is_kv9100 == b.is_kv9100 && a.is_nw2p100 == b.is_nw2p100 &&
         a.is_nw2p35 == b.is_nw2p35 && a.is_nw2p55 == b.is_nw2p55 && a.is_tr9l25 == b.is_tr9l25 &&
         a.is_tr9lf0 == b.is_tr9lf0 && a.die_name == b.die_name;
}

uint32_t BitsToInt(const std::string& bits) {
  uint32_t v = 0;
  for (char c : bits) v = (v << 1) | (c == '1' ? 1u : 0u);
  return v;
}

// Every standard part of the table: its names and its IDCODE lead back to
// its own device, and the chip it names classifies as its device does.
TEST(DeviceDatabaseByFamily, EveryStandardPartIsFoundByItsIdcodeAndItsNames) {
  const auto ids = ConfigChipIDCode::Instance();
  const DeviceTable& table = DeviceTable::Instance();
  std::map<uint32_t, std::set<std::string>> devices_of_idcode;
  for (const auto& [part, r] : ids->StandardParts())
    if (r.listed) devices_of_idcode[r.idcode].insert(r.device_name);

  Cells cells("part lookups");
  for (const auto& [part, r] : ids->StandardParts()) {
    SCOPED_TRACE(part);
    const ChipType by_device(r.device_name);
    const ChipType by_part(part);
    EXPECT_TRUE(SameFlags(by_device, by_part)) << by_device.die_name << " / " << by_part.die_name;
    // The unlisted NW2A400 variant's device sets no flag and so names no die.
    EXPECT_EQ(by_device.die_name.empty(), r.device_name == "nw2_400x");
    EXPECT_EQ(ids->GetDeviceName(part), r.device_name);
    EXPECT_EQ(ids->GetIdcode(r.device_name, part), r.idcode);
    EXPECT_TRUE(ids->IsSameDevice(r.device_name, part, ConfigChipIDCode::StripPackage(part)));
    std::vector<uint32_t> list;
    ASSERT_TRUE(ids->GetIdcodeList(part, list));
    EXPECT_EQ(list, std::vector<uint32_t>{r.idcode});
    EXPECT_EQ(table.GetFamilyName(part), r.family_name);
    if (!r.listed) {
      cells.Skipped(part, "not listed: the IDCODE answers consider listed parts only");
      continue;
    }
    // The name an IDCODE answers with is a device of that IDCODE, and every
    // device sharing it classifies alike, so the chain scan's answer holds.
    const std::string by_idcode = ids->GetNameByIdcode(r.idcode);
    EXPECT_EQ(by_idcode, *devices_of_idcode[r.idcode].begin());
    if (by_idcode != r.device_name && r.device_name == "nw2_60c") {
      // The smaller device name of a shared IDCODE answers for both.
      cells.Skipped(part, "shares its IDCODE with " + by_idcode + ", which answers for it");
      continue;
    }
    const ChipType scanned(by_idcode);
    EXPECT_EQ(scanned.die_name, by_device.die_name) << by_idcode;
    const std::string names = ids->GetNamesByIdcode(r.idcode, false);
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(ChipType(names).die_name, by_device.die_name) << names;
    cells.Ran(part);
  }
}

// Rows of other kinds: an alias or variant part classifies as its base
// part, and the extra chain devices are the rows that name no test part.
TEST(DeviceDatabaseByFamily, AliasAndVariantPartsClassifyAsTheirBase) {
  const DeviceTable& table = DeviceTable::Instance();
  Cells cells("alias parts");
  for (const auto& [part, r] : table.Parts()) {
    if (r.kind == 0) continue;
    SCOPED_TRACE(part);
    if (r.base_part_name.empty() || !table.Find(r.base_part_name)) {
      cells.Skipped(part, "no base part in the table: a chain entry of its own");
      continue;
    }
    const DeviceRecord* base = table.Find(r.base_part_name);
    EXPECT_EQ(r.idcode, base->idcode);
    EXPECT_EQ(ChipType(part).die_name, ChipType(base->device_name).die_name);
    cells.Ran(part);
  }
}

// The family object each device gets: one object per device whose family
// has a register map, and the object's IDCODE pattern covers the IDCODE of
// every part of that device.
TEST(DeviceDatabaseByFamily, EveryDeviceGetsTheObjectWhosePatternMatchesItsIdcodes) {
  CreateConfigRegs();
  const DeviceTable& table = DeviceTable::Instance();
  std::map<std::string, std::set<uint32_t>> idcodes_of_device;
  for (const auto& [part, r] : table.Parts())
    if (r.kind == 0) idcodes_of_device[r.device_name].insert(r.idcode);

  Cells cells("family object");
  for (const std::string& device : table.SupportedDevices()) {
    SCOPED_TRACE(device);
    cfgtest::ClearMessages();
    ConfigReg* reg = GetSharedConfigReg(device);
    if (!reg) {
      cells.Skipped(device, "no register map for its family: " + cfgtest::MessageWithKey("PRG-8000"));
      continue;
    }
    if (reg->idcode.empty()) {
      EXPECT_TRUE(reg->idcode_mask.empty());
      cells.Skipped(device, "its family keeps the base form, which sets no IDCODE pattern");
      continue;
    }
    ASSERT_EQ(reg->idcode.size(), 32u);
    ASSERT_EQ(reg->idcode_mask.size(), 32u);
    const uint32_t pattern = BitsToInt(reg->idcode), mask = BitsToInt(reg->idcode_mask);
    for (uint32_t id : idcodes_of_device[device])
      EXPECT_EQ(id & mask, pattern & mask) << std::hex << id << " against " << pattern << "/" << mask;
    cells.Ran(device);
  }
}

// The KV4030 line: the three EC parts (TR7LA0CG484BE, TR7L70CG324BE,
// TR7L50CG256BE) get the EC register map by their part numbers, every other
// part of the die the plain one, and a device name the plain one.
TEST(DeviceDatabaseByFamily, EcPartsOfTheKv4030LineGetTheEcMapAndNoOtherPartDoes) {
  CreateConfigRegs();
  const std::set<std::string> ec_parts{"TR7LA0CG484BE", "TR7L70CG324BE", "TR7L50CG256BE"};
  Cells cells("KV4030 register map");
  int ec_seen = 0;
  for (const auto& [part, r] : DeviceTable::Instance().Parts()) {
    const ChipType chip(part);
    if (!chip.is_kv4030) continue;
    SCOPED_TRACE(part);
    const bool ec = ec_parts.count(part) > 0;
    ec_seen += ec;
    ConfigReg* want = ec ? static_cast<ConfigReg*>(configRegKV4030EC()) : configRegKV4030();
    EXPECT_EQ(GetSharedConfigReg(chip), want);
    EXPECT_EQ(GetKv4030ConfigReg(chip), want);
    EXPECT_EQ(GetSharedConfigReg(ChipType(r.device_name)), configRegKV4030()) << r.device_name;
    cells.Ran(part + (ec ? " (EC)" : ""));
  }
  EXPECT_EQ(ec_seen, 3);
}

class FamilyObjects : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    reg_ = MakeConfigReg(static_cast<ConfigRegFamily>(GetParam()));
    ASSERT_TRUE(reg_);
    cfgtest::ClearMessages();
  }
  std::unique_ptr<ConfigReg> reg_;
};

std::string Ramp(size_t n, unsigned seed) {
  std::string s(n, '0');
  for (size_t i = 0; i < n; ++i) s[i] = ((i * 7 + seed) % 3 == 0) ? '1' : '0';
  return s;
}

// Whole registers: a fresh object holds its defaults, a register's text
// comes back as it was set, the dump shows each field once, and a clone is
// an object of its own.
TEST_P(FamilyObjects, RegistersRoundTripAndDumpEveryField) {
  std::vector<RegType> types;
  ASSERT_TRUE(reg_->GetRegTypes(types));
  ASSERT_FALSE(types.empty());
  for (RegType t : types) {
    SCOPED_TRACE(ConfigReg::RegTypeName(t));
    const FieldList& fields = reg_->reg_map.at(t);
    size_t width = 0;
    for (const RegField& f : fields) {
      EXPECT_EQ(f.current_bits, f.default_bits) << f.name;
      width += f.default_bits.size();
    }
    std::string bits;
    ASSERT_TRUE(reg_->GetRegValue(t, bits));
    ASSERT_EQ(bits.size(), width);
    if (width == 0) continue;
    const std::string text = Ramp(width, static_cast<unsigned>(t));
    ASSERT_TRUE(reg_->SetRegValue(t, text));
    std::string back;
    ASSERT_TRUE(reg_->GetRegValue(t, back));
    if (t != REG_FEATURE_ROW) {
      EXPECT_EQ(back, text);
    }
    std::string dump;
    const bool trim = t >= REG_TRIM0 && t <= REG_TRIM3;
    const bool dumped = reg_->DumpReg(t, text, dump);
    if (trim && !reg_->reg_map.count(REG_TRIM_MASK)) {
      EXPECT_FALSE(dumped);
    } else {
      ASSERT_TRUE(dumped);
      for (const RegField& f : fields) EXPECT_NE(dump.find(f.name), std::string::npos) << f.name;
    }
    if (t == REG_FEATURE_ROW) continue;
    reg_->ResetReg(t);
    // The NW-style, KV7000 and MZ6 forms reset the switches beside CTRL0
    // (and CTRL1), not the register's own fields.
    const bool nw_form = !reg_->reg_map.count(REG_CTRL) && reg_->reg_map.count(REG_CTRL0);
    if (nw_form && (t == REG_CTRL0 || t == REG_CTRL1)) continue;
    ASSERT_TRUE(reg_->GetRegValue(t, back));
    std::string defaults;
    for (const RegField& f : reg_->reg_map.at(t)) defaults += f.default_bits;
    EXPECT_EQ(back, defaults);
  }
  std::unique_ptr<ConfigReg> copy = reg_->Clone();
  ASSERT_TRUE(copy);
  EXPECT_EQ(typeid(*copy), typeid(*reg_));
  EXPECT_EQ(copy->reg_map.size(), reg_->reg_map.size());
}

// Every name a register lists can be read, its default read back, and its
// options, when it has a table, are the texts that encode and decode into
// each other.
TEST_P(FamilyObjects, ListedNamesReadAndTheirOptionsTranslateBothWays) {
  std::vector<RegType> types;
  ASSERT_TRUE(reg_->GetRegTypes(types));
  for (RegType t : types) {
    SCOPED_TRACE(ConfigReg::RegTypeName(t));
    std::vector<std::string> names;
    reg_->GetFieldNames(t, names, true, false);
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(reg_->HasField(t, name));
      std::string value, def;
      EXPECT_TRUE(reg_->GetFieldValue(t, name, value, true));
      EXPECT_TRUE(reg_->GetFieldDefault(t, name, def, true));
      const std::string field = reg_->ResolveFieldName(t, name);
      auto e = reg_->option_encode.find(t);
      if (e == reg_->option_encode.end()) continue;
      auto inner = e->second.find(field);
      if (inner == e->second.end()) continue;
      for (const auto& [option, bits] : inner->second) {
        EXPECT_EQ(reg_->EncodeOptionValue(t, field, option), bits) << option;
        const std::string decoded = reg_->DecodeOptionValue(t, field, bits);
        EXPECT_EQ(reg_->EncodeOptionValue(t, field, decoded), bits) << option << " -> " << decoded;
      }
    }
  }
  EXPECT_TRUE(cfgtest::Messages().empty()) << cfgtest::Messages().front();
}

// Each option a user name offers can be assigned through that name, and
// reading the name back gives an option that stands for the same bits.
TEST_P(FamilyObjects, EveryOfferedOptionIsAssignedAndReadBack) {
  std::vector<RegType> types;
  ASSERT_TRUE(reg_->GetRegTypes(types));
  for (RegType t : types) {
    std::vector<std::string> names;
    reg_->GetFieldNames(t, names, false, false);
    for (const std::string& name : names) {
      std::vector<std::string> options;
      reg_->GetFieldOptions(t, name, options);
      const std::string field = reg_->ResolveFieldName(t, name);
      for (const std::string& option : options) {
        SCOPED_TRACE(ConfigReg::RegTypeName(t) + " " + name + " = " + option);
        std::unique_ptr<ConfigReg> r = reg_->Clone();
        cfgtest::ClearMessages();
        ASSERT_TRUE(r->SetFieldValue(t, name, option, false));
        std::string value;
        ASSERT_TRUE(r->GetFieldValue(t, name, value, false));
        const RegField* stored = r->FindField(t, field);
        if (!stored) {
          // A name that stands for several fields reads back its option.
          EXPECT_EQ(value, option);
        } else {
          EXPECT_EQ(stored->current_bits, reg_->EncodeOptionValue(t, field, option));
          EXPECT_EQ(reg_->EncodeOptionValue(t, field, value), stored->current_bits) << value;
        }
        EXPECT_TRUE(cfgtest::Messages().empty()) << cfgtest::Messages().front();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyObjects, ::testing::Range(0, kConfigRegFamilyCount),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kFamilyNames[info.param]); });

}  // namespace
