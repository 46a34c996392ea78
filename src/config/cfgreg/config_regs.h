// The process-wide family register objects and the factories of private
// ones.
//
// CreateConfigRegs makes one object per family at start-up; they live until
// the process ends.  No window and no command frees them, so a worker thread
// never finds its object freed under it (scripts/check_layers.sh holds the
// window code to that); DestroyConfigRegs is for tests and
// tools that want a clean slate.
// The shared objects' tables are read-only; their current field values are
// shared by every caller.  A generator that changes fields takes a private
// object instead: CreateOwnedConfigReg (fresh defaults) or Clone (a copy of
// the current state).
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

// Process-wide family objects (null before CreateConfigRegs and after
// DestroyConfigRegs).
extern cfg::ConfigRegQV* configRegQV;
extern cfg::ConfigRegTR6* configRegTR6;
extern cfg::ConfigRegTR7* configRegTR7;
extern cfg::ConfigRegMZ5* configRegMZ5;
extern cfg::ConfigRegMZ6* configRegMZ6;
extern cfg::ConfigRegNW2* configRegNW2;
extern cfg::ConfigRegNW5* configRegNW5;
extern cfg::ConfigRegKV4030* configRegKV4030;
extern cfg::ConfigRegKV4030EC* configRegKV4030EC;
extern cfg::ConfigRegTR8* configRegTR8;
extern cfg::ConfigRegKV7000* configRegKV7000;
extern cfg::ConfigRegKV9000* configRegKV9000;
extern cfg::ConfigRegKV9100* configRegKV9100;
extern cfg::ConfigRegNW2A100P* configRegNW2A100P;
extern cfg::ConfigRegNW2P35* configRegNW2P35;
extern cfg::ConfigRegNW2P55* configRegNW2P55;
extern cfg::ConfigRegKV4800* configRegKV4800;
extern cfg::ConfigRegKV4830* configRegKV4830;

// Creates the eighteen shared objects (start-up, main thread, once; a second
// call keeps the existing objects).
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

// A new object for the ten families that the SVF generators support, or
// null with PRG-8000 "Current device not support, please contact developer
// to support.".
std::unique_ptr<cfg::ConfigReg> CreateConfigReg(const ChipType& chip);

// The shared KV4030 object, or KV4030EC for the parts with device code
// 3009, 3011 or 3013; never null once CreateConfigRegs ran.  A chip of
// another die reports PRG-8000 first.
cfg::ConfigReg* GetKv4030ConfigReg(const ChipType& chip);
