/*
 * Replays a family's table rows in order onto a register model that may already hold inherited
 * entries, so a clearing row affects only what was entered before it. Field lists are the
 * exception: they are gathered per type and installed after the last row.
 */
#include "config/cfgreg/family_rows.h"

#include <map>

namespace cfg {

void ApplyFamilyRows(ConfigReg& reg, std::span<const FamilyRow> rows) {
  std::map<RegType, FieldList> fields;
  for (const FamilyRow& row : rows) {
    switch (row.kind) {
      case RowKind::Field:
        fields[row.type].emplace_back(row.a, row.b);
        break;
      case RowKind::Alias:
        reg.option_alias[row.type].emplace(row.a, row.b);
        break;
      case RowKind::AliasSet:
        reg.option_alias[row.type][row.a] = row.b;
        break;
      case RowKind::Option:
        reg.AddOption(row.type, row.a, row.b, row.c);
        break;
      case RowKind::Inst:
        reg.inst_map[row.a] = row.b;
        break;
      case RowKind::Pin: {
        // Only the first character counts: "1" sets both members of the setting, other text clears
        // both.
        const bool dedicated = row.b[0] == '1';
        reg.pin_map[row.a] = PinSetting{dedicated, dedicated};
        break;
      }
      case RowKind::Desc:
        reg.option_desc[row.a] = row.b;
        break;
      case RowKind::Help:
        reg.option_help[row.a] = row.b;
        break;
      case RowKind::Idcode:
        reg.idcode = row.a;
        reg.idcode_mask = row.b;
        break;
      case RowKind::RemoveReg:
        reg.RemoveReg(row.type);
        break;
      case RowKind::ClearOptions:
        reg.option_alias.erase(row.type);
        reg.option_encode.erase(row.type);
        reg.option_decode.erase(row.type);
        break;
      case RowKind::ClearFieldOptions: {
        // Looking up with find keeps a type without option tables from gaining an empty one.
        auto e = reg.option_encode.find(row.type);
        if (e != reg.option_encode.end()) e->second.erase(row.a);
        auto d = reg.option_decode.find(row.type);
        if (d != reg.option_decode.end()) d->second.erase(row.a);
        break;
      }
      case RowKind::ClearEncodings:
        reg.option_encode.clear();
        reg.option_decode.clear();
        break;
      case RowKind::ClearPins:
        reg.pin_map.clear();
        break;
      case RowKind::RemoveDesc:
        reg.option_desc.erase(row.a);
        break;
      case RowKind::ClearDesc:
        reg.option_desc.clear();
        break;
    }
  }
  // Because this runs last, a RemoveReg row does not cancel Field rows of the same type, wherever
  // it stands among them.
  for (auto& [type, list] : fields) reg.SetRegFields(type, std::move(list));
}

void FamilyIdcode(std::span<const FamilyRow> rows, std::string& pattern, std::string& mask) {
  pattern.clear();
  mask.clear();
  for (const FamilyRow& row : rows) {
    // There is no early exit, so the last Idcode row wins, as it does in ApplyFamilyRows.
    if (row.kind == RowKind::Idcode) {
      pattern = row.a;
      mask = row.b;
    }
  }
}

}  // namespace cfg
