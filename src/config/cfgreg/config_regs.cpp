/*
 * Maps a chip or device name to a register family, and the family to a register object that is
 * either shared by the whole process or new and owned by the caller. The chip's family row gives
 * the register map, which becomes a ConfigRegFamily; that value then indexes the shared table or
 * picks the class to build. Shared lookups give null until CreateConfigRegs has opened the table
 * and again after DestroyConfigRegs, while owned objects do not depend on it. Failed family
 * lookups are reported as PRG-8000.
 */
#include "config/cfgreg/config_regs.h"

#include <array>
#include <atomic>
#include <mutex>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "config/cfgreg/cfgreg_text.h"
#include "ui/message.h"

namespace {

using cfg::ConfigRegFamily;

void ReportPrg8000(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Looks at the device code alone and not at the register map, so a caller that needs both must
// test the map itself, as SharedFamilyOf does.
bool IsKv4030EcPart(const ChipType& chip) {
  const int32_t code = DeviceTable::Instance().GetDeviceCode(chip.device_name);
  return code == 3009 || code == 3011 || code == 3013;
}

// The family object of a die's register map, or false for a die without one.
bool FamilyOfMap(RegMap map, ConfigRegFamily& f) {
  switch (map) {
    // f stays unset here, so callers must not read it after a false result.
    case RegMap::kNone: return false;
    case RegMap::kQv: f = ConfigRegFamily::QV; break;
    case RegMap::kTr6: f = ConfigRegFamily::TR6; break;
    case RegMap::kTr7: f = ConfigRegFamily::TR7; break;
    case RegMap::kMz5: f = ConfigRegFamily::MZ5; break;
    case RegMap::kMz6: f = ConfigRegFamily::MZ6; break;
    case RegMap::kNw2: f = ConfigRegFamily::NW2; break;
    case RegMap::kNw5: f = ConfigRegFamily::NW5; break;
    case RegMap::kKv4030: f = ConfigRegFamily::KV4030; break;
    case RegMap::kTr8: f = ConfigRegFamily::TR8; break;
    case RegMap::kKv7000: f = ConfigRegFamily::KV7000; break;
    case RegMap::kKv9000: f = ConfigRegFamily::KV9000; break;
    case RegMap::kKv9100: f = ConfigRegFamily::KV9100; break;
    case RegMap::kNw2a100p: f = ConfigRegFamily::NW2A100P; break;
    case RegMap::kNw2p35: f = ConfigRegFamily::NW2P35; break;
    case RegMap::kNw2p55: f = ConfigRegFamily::NW2P55; break;
    case RegMap::kKv4800: f = ConfigRegFamily::KV4800; break;
    case RegMap::kKv4830: f = ConfigRegFamily::KV4830; break;
  }
  return true;
}

// The family of a chip for the shared-object lookup (the die's map; the
// KV4030 map's EC parts by their device code), or false.
bool SharedFamilyOf(const ChipType& c, ConfigRegFamily& f) {
  if (!FamilyOfMap(FamilyRowOf(c).reg_map, f)) return false;
  // EC parts share the kKv4030 map with the plain parts, so only the device code tells them apart:
  // code 3011 on that map gives KV4030EC, another code stays KV4030.
  if (f == ConfigRegFamily::KV4030 && IsKv4030EcPart(c)) f = ConfigRegFamily::KV4030EC;
  return true;
}

// The family of a chip for a new owned object: that of the shared lookup,
// except that KV4030 parts always get the plain KV4030 class.
bool OwnedFamilyOf(const ChipType& c, ConfigRegFamily& f) {
  if (!SharedFamilyOf(c, f)) return false;
  // A part with code 3009 therefore gets a ConfigRegKV4030 from CreateOwnedConfigReg but a
  // ConfigRegKV4030EC from CreatePartConfigReg.
  if (f == ConfigRegFamily::KV4030EC) f = ConfigRegFamily::KV4030;
  return true;
}

// The shared object of each family, by ConfigRegFamily, made when it is
// first asked for once CreateConfigRegs has run (a process that starts
// does not build the tables of families it never uses).  Never destroyed
// at exit: a worker thread still running then keeps its object.
struct SharedTable {
  std::mutex mutex;  // held while an object is made or the table cleared
  // Atomic because SharedConfigReg also reads it without holding the mutex.
  std::atomic<bool> enabled{false};
  std::array<std::atomic<cfg::ConfigReg*>, cfg::kConfigRegFamilyCount> regs{};
};

// The local static is set up once even when several threads make the first call together.
SharedTable& SharedRegs() {
  static auto* table = new SharedTable();
  return *table;
}

}  // namespace

namespace cfg {

std::unique_ptr<ConfigReg> MakeConfigReg(ConfigRegFamily family) {
  switch (family) {
    case ConfigRegFamily::QV: return std::make_unique<ConfigRegQV>();
    case ConfigRegFamily::TR6: return std::make_unique<ConfigRegTR6>();
    case ConfigRegFamily::TR7: return std::make_unique<ConfigRegTR7>();
    case ConfigRegFamily::MZ5: return std::make_unique<ConfigRegMZ5>();
    case ConfigRegFamily::MZ6: return std::make_unique<ConfigRegMZ6>();
    case ConfigRegFamily::NW2: return std::make_unique<ConfigRegNW2>();
    case ConfigRegFamily::NW5: return std::make_unique<ConfigRegNW5>();
    case ConfigRegFamily::KV4030: return std::make_unique<ConfigRegKV4030>();
    case ConfigRegFamily::KV4030EC: return std::make_unique<ConfigRegKV4030EC>();
    case ConfigRegFamily::TR8: return std::make_unique<ConfigRegTR8>();
    case ConfigRegFamily::KV7000: return std::make_unique<ConfigRegKV7000>();
    case ConfigRegFamily::KV9000: return std::make_unique<ConfigRegKV9000>();
    case ConfigRegFamily::KV9100: return std::make_unique<ConfigRegKV9100>();
    case ConfigRegFamily::NW2A100P: return std::make_unique<ConfigRegNW2A100P>();
    case ConfigRegFamily::NW2P35: return std::make_unique<ConfigRegNW2P35>();
    case ConfigRegFamily::NW2P55: return std::make_unique<ConfigRegNW2P55>();
    case ConfigRegFamily::KV4800: return std::make_unique<ConfigRegKV4800>();
    case ConfigRegFamily::KV4830: return std::make_unique<ConfigRegKV4830>();
  }
  // Reached only for a value that is none of the cases above, such as an integer cast to the enum.
  return nullptr;
}

ConfigReg* SharedConfigReg(ConfigRegFamily family) {
  const int i = static_cast<int>(family);
  // The family becomes an array index below, so a value outside 0 to 17 has to be turned away
  // first.
  if (i < 0 || i >= kConfigRegFamilyCount) return nullptr;
  SharedTable& table = SharedRegs();
  // Once the object exists, callers take no lock. The acquire load pairs with the release store
  // below, so a thread that sees the pointer also sees the finished object.
  if (ConfigReg* reg = table.regs[i].load(std::memory_order_acquire)) return reg;
  if (!table.enabled.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(table.mutex);
  // Looks again under the lock, because another thread may have made the object while this one
  // waited. Without this a second object would replace the first, which callers may already hold.
  // The mutex gives the ordering, so relaxed is enough.
  ConfigReg* reg = table.regs[i].load(std::memory_order_relaxed);
  // The flag is tested again because DestroyConfigRegs may have cleared it between the first test
  // and the lock.
  if (!reg && table.enabled.load(std::memory_order_relaxed)) {
    // Ownership passes to the table as a raw pointer; DestroyConfigRegs is what deletes it.
    reg = MakeConfigReg(family).release();
    table.regs[i].store(reg, std::memory_order_release);
  }
  return reg;
}

}  // namespace cfg

// Builds nothing itself. After DestroyConfigRegs, another call opens the table again and new
// objects are then made on demand.
void CreateConfigRegs() { SharedRegs().enabled.store(true, std::memory_order_release); }

void DestroyConfigRegs() {
  SharedTable& table = SharedRegs();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Cleared under the lock and before the deletions, so a thread waiting in SharedConfigReg finds
  // the table closed and cannot put a new object into a cleared slot.
  table.enabled.store(false, std::memory_order_release);
  // Slots that were never filled hold null, which delete ignores. Pointers handed out earlier are
  // dangling from here on.
  for (auto& r : table.regs) delete r.exchange(nullptr, std::memory_order_acq_rel);
}

cfg::ConfigReg* GetSharedConfigReg(const ChipType& chip) {
  ConfigRegFamily family;
  if (!SharedFamilyOf(chip, family)) {
    ReportPrg8000(cfg::FillBraces("Failed to get ConfigReg from {}.", chip.device_name));
    return nullptr;
  }
  // Can still be null, without a message, while the shared table is closed.
  return cfg::SharedConfigReg(family);
}

cfg::ConfigReg* GetSharedConfigReg(const std::string& device_name) {
  if (device_name.empty()) {
    ReportPrg8000("Fail to get chip type in GetConfigRegFromChipType.");
    return nullptr;
  }
  const ChipType chip(device_name);
  return GetSharedConfigReg(chip);
}

std::unique_ptr<cfg::ConfigReg> CreateOwnedConfigReg(const ChipType& chip) {
  ConfigRegFamily family;
  if (!OwnedFamilyOf(chip, family)) {
    ReportPrg8000("Failed to get ConfigReg in GetConfigRegFromChipType.");
    return nullptr;
  }
  return cfg::MakeConfigReg(family);
}

std::unique_ptr<cfg::ConfigReg> CreatePartConfigReg(const ChipType& chip) {
  ConfigRegFamily family;
  if (!SharedFamilyOf(chip, family)) {
    ReportPrg8000("Failed to get ConfigReg in GetConfigRegFromChipType.");
    return nullptr;
  }
  return cfg::MakeConfigReg(family);
}

std::unique_ptr<cfg::ConfigReg> CreateConfigReg(const ChipType& c) {
  ConfigRegFamily family;
  // Goes to FamilyOfMap directly and skips the device code test, so an EC part whose row allows
  // this gets the plain KV4030 class.
  if (!FamilyRowOf(c).reg_map_on_demand || !FamilyOfMap(FamilyRowOf(c).reg_map, family)) {
    ReportPrg8000("Current device not support, please contact developer to support.");
    return nullptr;
  }
  return cfg::MakeConfigReg(family);
}

cfg::ConfigReg* GetKv4030ConfigReg(const ChipType& chip) {
  // Only reports; the lookup goes on, and a chip of another map still gets one of the two KV4030
  // objects by its device code.
  if (FamilyRowOf(chip).reg_map != RegMap::kKv4030)
    ReportPrg8000(cfg::FillBraces("Get config register failed. current device is: {}", chip.device_name));
  if (IsKv4030EcPart(chip)) return configRegKV4030EC();
  return configRegKV4030();
}
