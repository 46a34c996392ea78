// The command bytes that a CPLD configuration bitstream carries, with the
// register type each register-loading command writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfg {

struct CPLDInst {
  int32_t code = 0;      // command byte (0 for "INVALID_CMD")
  int32_t reg_type = 0;  // register type written; 0 when none
  std::string name;
};

class CPLDInstType {
 public:
  // The process-wide table, created on the first call (thread-safe).
  static std::shared_ptr<CPLDInstType> Instance();

  CPLDInstType();

  // Register type of the first command of that exact name; 0 when none.
  int32_t GetRegType(const std::string& name) const;
  // Name of the first command with that code; "INVALID_CMD" when none.
  std::string GetName(int32_t code) const;
  // Name of the first command writing that register type; empty when none.
  std::string GetNameByRegType(int32_t reg_type) const;

  const std::vector<CPLDInst>& Insts() const { return _insts; }

 private:
  std::vector<CPLDInst> _insts;
};

}  // namespace cfg
