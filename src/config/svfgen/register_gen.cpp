// Register field settings into the family register model.
#include <algorithm>

#include "config/cfgreg/config_reg.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

// Sets each named field in every register type that has it and a code here (6, 10 and 13), and
// notes that type's code in `written`, which is added to and not cleared. "ucode" is skipped in
// any letter case; a name that matches no such register is passed over without a message.
bool ApplyRegValuesToConfigReg(cfg::ConfigReg* reg, const std::vector<std::pair<std::string, std::string>>& settings,
                               std::map<int32_t, std::string>& written) {
  if (!reg) {
    ReportMessage(MSG_PRG, 8000, "configReg is nullptr");
    return false;
  }
  std::vector<cfg::RegType> types;
  reg->GetRegTypes(types);
  std::sort(types.begin(), types.end());
  for (const auto& [name, value] : settings) {
    if (IsEqualNoCase(name, "ucode")) continue;
    for (cfg::RegType t : types) {
      if (t >= 1 && t <= 4) continue;
      if (!reg->HasField(t, name)) continue;
      const char* code = t == 6 ? "11" : t == 10 ? "12" : t == 13 ? "13" : nullptr;
      if (!code) continue;
      reg->SetFieldValue(t, name, value, false);
      written[t] = code;
    }
  }
  return true;
}
