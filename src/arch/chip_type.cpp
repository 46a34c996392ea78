/*
 * Turns a device name into family flags, group flags and a die name. Init resolves the name to a
 * numeric id, copies the id's family tests into the flags, builds the groups from those flags and
 * lets SelectDieName pick one die. That die name is the key under which FamilyRowOf finds the
 * chip's settings, such as the SPI wait. Each stage reads what the one before it stored, so their
 * order matters.
 */
#include "arch/chip_type.h"

#include "arch/chip_idcode.h"

int ChipType::GetSpiWaitMicros() const { return FamilyRowOf(*this).spi_wait_micros; }

// Assigning a default-constructed object puts every field back to its in-class initialiser, so a
// newly added flag is reset without a change here. Only the name is carried across, in a local
// copy.
void ChipType::ClearClassification() {
  const std::string name = device_name;
  *this = ChipType();
  device_name = name;
}

void ChipType::Init(const std::string& name) {
  if (name.empty()) return;
  device_name = name;
  // Reset first, so nothing of an earlier classification survives a name
  // that does not resolve or that selects no die.
  ClearClassification();

  const std::string resolved = cfg::ConfigChipIDCode::Instance()->GetDeviceName(name);
  if (!FindDeviceID(device_id, resolved, "", "")) return;

  const DeviceID& d = device_id;
  is_qv3 = d.IsVarkel15() || d.IsVarkel20();
  is_tr6 = d.IsTr7_1() || d.IsTr7_2() || d.IsTr7_45() || d.IsTr6();
  // Wider than its name: TR8 and KV4030 chips set this flag besides their own, so two family flags
  // can be true at once.
  is_tr7 = d.IsTr7_4() || d.IsTr7_9() || d.IsTr8() || d.IsKv4030();
  is_mz5 = d.IsMz5();
  is_mz6 = d.IsMz6();
  is_nw2a100 = d.IsNw2a100();
  is_nw2a400 = d.IsNw2a400();
  is_nw2a180 = d.IsNw2a180();
  is_nw2a90 = d.IsNw2a90();
  is_nw2a60 = d.IsNw2a60();
  is_tr8 = d.IsTr8();
  is_tr9 = d.IsTr9l25() || d.IsTr9lf0();
  is_kv4030 = d.IsKv4030();
  is_kv7000 = d.IsKv7000();
  is_nw2a60c = d.IsNw2a60c();
  is_kv9000 = d.IsKv9000();
  is_kv9100 = d.IsKv9100();
  is_nw2p100 = d.IsNw2p100();
  is_nw2p35 = d.IsNw2p35();
  is_nw2p55 = d.IsNw2p55();
  is_tr9l25 = d.IsTr9l25();
  is_tr9lf0 = d.IsTr9lf0();

  is_tr_group = is_tr6 || is_tr7 || is_mz5 || is_tr8 || is_kv4030 || is_tr9;
  is_qv3_tr_group = is_qv3 || is_tr_group;
  is_nw2a100_group = is_nw2a100;
  is_nw2_other_group = is_mz6 || is_nw2a400 || is_nw2a180 || is_nw2a90 || is_nw2a60c || is_nw2a60 || is_nw2p100 ||
                       is_nw2p35 || is_nw2p55;
  is_nw2_group = is_nw2a100 || is_nw2_other_group;
  is_kv7000_group = is_kv7000;
  is_kv9000_group = is_kv9000 || is_kv9100;
  is_nw2p_group = is_nw2p100 || is_nw2p35 || is_nw2p55;
  is_nw_group = is_nw2a100_group || is_nw2_other_group || is_kv7000_group;

  SelectDieName();
}

void ChipType::SelectDieName() {
  struct DieChoice {
    bool ChipType::*flag;
    const char* die;
  };
  // Narrower flags stand before the wider ones they overlap. For tr8_9 (id 2048000) both is_tr8
  // and is_tr7 are true, and TR8_DIE wins by coming first; nw2_60c likewise meets is_nw2a60c
  // before is_nw2a60.
  static constexpr DieChoice kOrder[] = {
      {&ChipType::is_tr6, "TR6_DIE"},         {&ChipType::is_tr9l25, "TR9L25_DIE"},
      {&ChipType::is_tr9lf0, "TR9LF0_DIE"},   {&ChipType::is_kv4030, "KV4030_DIE"},
      {&ChipType::is_tr8, "TR8_DIE"},         {&ChipType::is_tr7, "TR7_DIE"},
      {&ChipType::is_qv3, "QV3_DIE"},         {&ChipType::is_mz5, "MZ5_DIE"},
      {&ChipType::is_mz6, "MZ6_DIE"},         {&ChipType::is_nw2a100, "NW2A100_DIE"},
      {&ChipType::is_nw2a400, "NW2A400_DIE"}, {&ChipType::is_nw2a180, "NW2A180_DIE"},
      {&ChipType::is_nw2a90, "NW2A90_DIE"},   {&ChipType::is_nw2a60c, "NW2A60C_DIE"},
      {&ChipType::is_nw2a60, "NW2A60_DIE"},   {&ChipType::is_nw2p100, "NW2P100_DIE"},
      {&ChipType::is_kv7000, "KV7000_DIE"},   {&ChipType::is_kv9000, "KV9000_DIE"},
      {&ChipType::is_kv9100, "KV9100_DIE"},   {&ChipType::is_nw2p35, "NW2P35_DIE"},
      {&ChipType::is_nw2p55, "NW2P55_DIE"},
  };
  for (const DieChoice& c : kOrder) {
    if (this->*c.flag) {
      die_name = c.die;
      return;
    }
  }
}

