// ChipType: which die and family a device or part name belongs to.  Built on
// the stack from a name; callers test its flags and read its die name.
#pragma once

#include <string>

#include "arch/device_id.h"
#include "arch/family_row.h"

class ChipType {
 public:
  ChipType() = default;
  explicit ChipType(const std::string& name) { Init(name); }

  // (Re)classifies the object from a device name, part number or package
  // name (letter case ignored).  An empty name changes nothing.  A name that
  // resolves to no device leaves every flag false, the die name and the
  // device id empty; only `device_name` records the name.
  void Init(const std::string& name);
  // Sets `die_name` from the family flags (the first true flag decides).
  void SelectDieName();
  // Settle wait of the SPI bridge in microseconds (the die's row).
  int GetSpiWaitMicros() const;

  // Family flags (one per die) and group flags, in declared order.
  bool is_qv3 = false;
  bool is_tr6 = false;
  bool is_tr7 = false;
  bool is_mz5 = false;
  bool is_mz6 = false;
  bool is_nw2a100 = false;
  bool is_nw2a400 = false;
  bool is_nw2_group = false;
  bool is_nw2a180 = false;
  bool is_nw2a90 = false;
  bool is_nw2a60 = false;
  bool is_tr8 = false;
  bool is_tr9 = false;
  bool is_kv4030 = false;
  bool is_kv7000 = false;
  bool is_nw2a60c = false;
  bool is_kv9000 = false;
  bool is_kv9100 = false;
  bool is_nw2p100 = false;
  bool is_nw2p35 = false;
  bool is_nw2p55 = false;
  bool is_tr9l25 = false;
  bool is_tr9lf0 = false;
  bool is_tr_group = false;
  bool is_qv3_tr_group = false;
  bool is_nw2a100_group = false;
  bool is_nw2_other_group = false;
  bool is_kv7000_group = false;
  bool is_kv9000_group = false;
  bool is_nw2p_group = false;
  bool is_nw_group = false;

  std::string device_name;  // the name it was built from
  std::string die_name;     // "..._DIE", empty until chosen
  DeviceID device_id;

 private:
  void ClearClassification();
};

// What the commands ask of the chip's die: its row of the family table (the
// empty row for a device of no die).
inline const FamilyRow& FamilyRowOf(const ChipType& chip) { return FamilyRowOfDie(chip.die_name); }
