/*
 * Holds the CPLD command table, filled once from the included rows and searched linearly by name,
 * code or register type; the first match in row order wins.
 */
#include "arch/cpld_inst.h"

namespace cfg {

std::shared_ptr<CPLDInstType> CPLDInstType::Instance() {
  static const std::shared_ptr<CPLDInstType> instance = std::make_shared<CPLDInstType>();
  return instance;
}

CPLDInstType::CPLDInstType() {
  struct Row {
    const char* name;
    int32_t code;
    int32_t reg_type;
  };
#define QN_CPLD_INST(name, code, reg) {name, code, reg},
  static constexpr Row kRows[] = {
#include "arch/cpld_inst_rows.inc"
  };
#undef QN_CPLD_INST
  _insts.reserve(sizeof(kRows) / sizeof(kRows[0]));
  for (const Row& r : kRows) _insts.push_back(CPLDInst{r.code, r.reg_type, r.name});
}

int32_t CPLDInstType::GetRegType(const std::string& name) const {
  for (const CPLDInst& i : _insts)
    if (i.name == name) return i.reg_type;
  return 0;
}

std::string CPLDInstType::GetName(int32_t code) const {
  for (const CPLDInst& i : _insts)
    if (i.code == code) return i.name;
  // An unknown code takes the name of the row for code 0. The recursion ends after one step,
  // because a missing row for 0 falls through to the literal below.
  if (code != 0) return GetName(0);
  return "INVALID_CMD";
}

std::string CPLDInstType::GetNameByRegType(int32_t reg_type) const {
  for (const CPLDInst& i : _insts)
    if (i.reg_type == reg_type) return i.name;
  return {};
}

}  // namespace cfg
