// The process-wide family register objects and the factories of private
// ones.
//
// After CreateConfigRegs at start-up there is one object per family, made
// when it is first asked for (on any thread); they live until the process
// ends.  No window and no command frees them, so a worker thread
// never finds its object freed under it (scripts/check_layers.sh holds the
// window code to that); DestroyConfigRegs is for tests and
// tools that want a clean slate.
// The shared objects' tables are read-only; their current field values are
// shared by every caller.  A generator or command that changes fields takes
// a private object instead: CreatePartConfigReg (fresh defaults, of the class
// the shared lookup gives the part) or Clone (a copy of the current state).
#pragma once

#include <memory>
#include <string>

#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_reg_families.h"

class ChipType;

namespace cfg {

// The eighteen families, in creation order.
enum class ConfigRegFamily : int {
  QV,
  TR6,
  TR7,
  MZ5,
  MZ6,
  NW2,
  NW5,
  KV4030,
  KV4030EC,
  TR8,
  KV7000,
  KV9000,
  KV9100,
  NW2A100P,
  NW2P35,
  NW2P55,
  KV4800,
  KV4830,
};
inline constexpr int kConfigRegFamilyCount = 18;

// A new object of the family's class with its default values.
std::unique_ptr<ConfigReg> MakeConfigReg(ConfigRegFamily family);

// The shared object of a family (null before CreateConfigRegs).
ConfigReg* SharedConfigReg(ConfigRegFamily family);

}  // namespace cfg

// The shared family objects under their own classes (null before
// CreateConfigRegs and after DestroyConfigRegs); the family registry owns
// them.
inline cfg::ConfigRegQV* configRegQV() { return static_cast<cfg::ConfigRegQV*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::QV)); }
inline cfg::ConfigRegTR6* configRegTR6() { return static_cast<cfg::ConfigRegTR6*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::TR6)); }
inline cfg::ConfigRegTR7* configRegTR7() { return static_cast<cfg::ConfigRegTR7*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::TR7)); }
inline cfg::ConfigRegMZ5* configRegMZ5() { return static_cast<cfg::ConfigRegMZ5*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::MZ5)); }
inline cfg::ConfigRegMZ6* configRegMZ6() { return static_cast<cfg::ConfigRegMZ6*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::MZ6)); }
inline cfg::ConfigRegNW2* configRegNW2() { return static_cast<cfg::ConfigRegNW2*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::NW2)); }
inline cfg::ConfigRegNW5* configRegNW5() { return static_cast<cfg::ConfigRegNW5*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::NW5)); }
inline cfg::ConfigRegKV4030* configRegKV4030() { return static_cast<cfg::ConfigRegKV4030*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV4030)); }
inline cfg::ConfigRegKV4030EC* configRegKV4030EC() { return static_cast<cfg::ConfigRegKV4030EC*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV4030EC)); }
inline cfg::ConfigRegTR8* configRegTR8() { return static_cast<cfg::ConfigRegTR8*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::TR8)); }
inline cfg::ConfigRegKV7000* configRegKV7000() { return static_cast<cfg::ConfigRegKV7000*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV7000)); }
inline cfg::ConfigRegKV9000* configRegKV9000() { return static_cast<cfg::ConfigRegKV9000*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV9000)); }
inline cfg::ConfigRegKV9100* configRegKV9100() { return static_cast<cfg::ConfigRegKV9100*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV9100)); }
inline cfg::ConfigRegNW2A100P* configRegNW2A100P() { return static_cast<cfg::ConfigRegNW2A100P*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::NW2A100P)); }
inline cfg::ConfigRegNW2P35* configRegNW2P35() { return static_cast<cfg::ConfigRegNW2P35*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::NW2P35)); }
inline cfg::ConfigRegNW2P55* configRegNW2P55() { return static_cast<cfg::ConfigRegNW2P55*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::NW2P55)); }
inline cfg::ConfigRegKV4800* configRegKV4800() { return static_cast<cfg::ConfigRegKV4800*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV4800)); }
inline cfg::ConfigRegKV4830* configRegKV4830() { return static_cast<cfg::ConfigRegKV4830*>(cfg::SharedConfigReg(cfg::ConfigRegFamily::KV4830)); }

// Makes the eighteen shared objects available (start-up, main thread; a
// second call keeps the existing objects): each is made with its default
// values when it is first asked for.
void CreateConfigRegs();
// Deletes the shared objects and resets the pointers; a second call deletes
// nothing.  Never called while other threads may use the objects.
void DestroyConfigRegs();

// The shared family object of a chip (its family flags in a fixed order),
// or null with PRG-8000 "Failed to get ConfigReg from {}." when no family
// flag is set.
cfg::ConfigReg* GetSharedConfigReg(const ChipType& chip);
// The shared family object of a device or part name; an empty name reports
// PRG-8000 "Fail to get chip type in GetConfigRegFromChipType." and gives null.
cfg::ConfigReg* GetSharedConfigReg(const std::string& device_name);

// The same lookups under the names the vector generators use.
inline cfg::ConfigReg* GetConfigRegFromDevice(const ChipType& chip) { return GetSharedConfigReg(chip); }
inline cfg::ConfigReg* GetConfigRegFromChipType(const std::string& device_name) {
  return GetSharedConfigReg(device_name);
}

// A new object of the chip's family class that the caller owns, or null with
// PRG-8000 "Failed to get ConfigReg in GetConfigRegFromChipType.".
std::unique_ptr<cfg::ConfigReg> CreateOwnedConfigReg(const ChipType& chip);

// A new object, at its defaults, of the class whose shared object the chip
// gets (the KV4030EC class for the KV4030 line's EC parts, where
// CreateOwnedConfigReg builds the KV4030 class), or null with the PRG-8000
// of CreateOwnedConfigReg.
std::unique_ptr<cfg::ConfigReg> CreatePartConfigReg(const ChipType& chip);

// A new object for the ten families that the SVF generators support, or
// null with PRG-8000 "Current device not support, please contact developer
// to support.".
std::unique_ptr<cfg::ConfigReg> CreateConfigReg(const ChipType& chip);

// The shared KV4030 object, or KV4030EC for the parts with device code
// 3009, 3011 or 3013; never null once CreateConfigRegs ran.  A chip of
// another die reports PRG-8000 first.
cfg::ConfigReg* GetKv4030ConfigReg(const ChipType& chip);
