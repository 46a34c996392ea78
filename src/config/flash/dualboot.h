// Where a dual-boot image puts its golden image and jump block, per die: one
// small class per family behind a registry keyed by die name.  The registry
// is filled by the first cfg::DebugMode (or DualbootFactory) of the process.
//
// Address values: `addr_bits` is the golden address as '0'/'1' text, four
// characters per hex digit of its text; `addr_text` is "0x" + hex digits
// (input: empty for the family default); `golden_start` and `header_addr`
// are byte addresses of the golden image and of the jump block.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace cfg {

class DualbootBase {
 public:
  virtual ~DualbootBase() = default;
  virtual bool GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,
                            uint32_t& header_addr) = 0;
};

template <typename Base>
class IProductRegistrar {
 public:
  virtual Base* CreateProduct() = 0;
  virtual ~IProductRegistrar() = default;
};

template <typename Base, typename X>
class ProductRegistrar : public IProductRegistrar<Base> {
 public:
  Base* CreateProduct() override { return new X(); }
};

#define QN_DUALBOOT_CLASS(Name)                                                                            \
  class Name : public DualbootBase {                                                                       \
   public:                                                                                                 \
    bool GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,            \
                      uint32_t& header_addr) override;                                                    \
  };
QN_DUALBOOT_CLASS(KV4030Dualboot)
QN_DUALBOOT_CLASS(TR6Dualboot)
QN_DUALBOOT_CLASS(TR7Dualboot)
QN_DUALBOOT_CLASS(TR9LF0Dualboot)
QN_DUALBOOT_CLASS(QV3Dualboot)
QN_DUALBOOT_CLASS(NW2A100Dualboot)
QN_DUALBOOT_CLASS(NW2A400Dualboot)
QN_DUALBOOT_CLASS(NW2A60Dualboot)
QN_DUALBOOT_CLASS(NW2P35Dualboot)
QN_DUALBOOT_CLASS(NW2P50Dualboot)
QN_DUALBOOT_CLASS(NW3A106Dualboot)
QN_DUALBOOT_CLASS(MZ6Dualboot)
#undef QN_DUALBOOT_CLASS

using DualbootRegistry = std::map<std::string, IProductRegistrar<DualbootBase>*>;

}  // namespace cfg

// Registers every die's class, once per process (later calls do nothing).
void DualbootFactory();
// The registry (empty until DualbootFactory ran).
const cfg::DualbootRegistry& GetDualbootRegistry();

// The common address check of the NW-style families: empty text gives the
// minimum (8 digits); a text without "0x" is refused (PRG-8001); below the
// minimum with `clamp`: PRG-5007 and the minimum.
bool ValidateGoldenAddr(const std::string& tag, uint32_t min_addr, std::string& addr_bits, std::string& addr_text,
                        bool clamp);

// The die's rule; false (outputs untouched) when the die has no class.
bool GetDualbootStartAddr(const std::string& die_name, std::string& addr_bits, std::string& addr_text,
                          uint32_t& golden_start, uint32_t& header_addr);
// Whether a golden address that a user entered for a device is acceptable
// (0 always is, for a family with a dual-boot class).
bool GetDeviceStartAddr(const std::string& device_name, uint32_t input_addr);
