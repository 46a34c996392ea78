/*
 * Works out, for a die, the flash addresses of the golden image and of the jump block, and checks
 * a user's address against them. GetDualbootStartAddr finds the die's creator in a registry, makes
 * a short-lived rule object and lets it fill the four outputs. The rules share a few helpers that
 * either apply a family default or parse the user's text, so bits, text and number describe one
 * address. DualbootFactory has to run before a lookup, because the lookup itself does not fill the
 * registry.
 */
#include "config/flash/dualboot.h"

#include <cctype>
#include <mutex>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

bool HasHexPrefix(const std::string& text) { return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

// An empty digit string is refused, so a bare "0x" is not taken as an address.
bool IsHexDigits(const std::string& digits) {
  if (digits.empty()) return false;
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The bits and text of a value written with `width` digits.
void FromValue(uint32_t value, uint32_t width, std::string& addr_bits, std::string& addr_text) {
  // The text is rebuilt from the bits so that both carry the same digits: 0x41000 with width 6
  // gives 24 bits and "0x041000".
  addr_bits = HexToBin(IntToHexStr(value, width));
  addr_text = "0x" + BinStrToUpperHexStr(addr_bits);
}

// A user address must be "0x" followed by hex digits.
bool CheckAddressText(const std::string& addr_text) {
  if (HasHexPrefix(addr_text) && IsHexDigits(addr_text.substr(2))) return true;
  ReportMessage(MSG_PRG, 8001, addr_text.c_str(), " is not a valid param!");
  return false;
}

// The prefix test of the older flash families, with an odd number of
// digits widened to whole bytes so that the jump block stays whole.
bool PrefixedStartAddr(const char* tag, uint32_t min_addr, uint32_t min_width, std::string& addr_bits,
                       std::string& addr_text) {
  // The default for empty text has six digits whatever `min_width` says. For KV4030 that is
  // "0x081000", while an address below the minimum is replaced by the eight-digit "0x00081000".
  if (addr_text.empty()) {
    FromValue(min_addr, 6, addr_bits, addr_text);
    return true;
  }
  if (!CheckAddressText(addr_text)) return false;
  std::string digits = addr_text.substr(2);
  if (HexStrToInt(digits) >= min_addr) {
    // Text and bits are widened together: "0x81000" has five digits and becomes "0x081000" with 24
    // bits. The prefix stays as the user typed it.
    if (digits.size() % 2) {
      digits.insert(digits.begin(), '0');
      addr_text = addr_text.substr(0, 2) + digits;
    }
    addr_bits = HexToBin(digits);
    return true;
  }
  // An address that is too low is not a failure: the user gets PRG-5007, the minimum replaces it,
  // and the caller goes on with true.
  ReportMessage(MSG_PRG, 5007, tag, addr_text.c_str());
  FromValue(min_addr, min_width, addr_bits, addr_text);
  return true;
}

// Skips the two prefix characters without checking them. The size test is needed because substr(2)
// throws on a text shorter than two characters.
uint32_t TextValue(const std::string& addr_text) { return HexStrToInt(addr_text.size() >= 2 ? addr_text.substr(2) : ""); }

bool NwStartAddr(const char* tag, uint32_t min_addr, uint32_t header, bool clamp, std::string& addr_bits,
                 std::string& addr_text, uint32_t& golden_start, uint32_t& header_addr) {
  // Validation may rewrite `addr_text`, so the golden start is read from it only afterwards. When
  // the text is refused, `golden_start` and `header_addr` keep the caller's values.
  if (!ValidateGoldenAddr(tag, min_addr, addr_bits, addr_text, clamp)) return false;
  golden_start = TextValue(addr_text);
  header_addr = header;
  return true;
}

}  // namespace

bool ValidateGoldenAddr(const std::string& tag, uint32_t min_addr, std::string& addr_bits, std::string& addr_text,
                        bool clamp) {
  if (addr_text.empty()) {
    FromValue(min_addr, 8, addr_bits, addr_text);
    return true;
  }
  if (!CheckAddressText(addr_text)) return false;
  const std::string digits = addr_text.substr(2);
  // With `clamp` off, an address below the minimum is accepted as typed; the minimum then serves
  // only as the default for empty text.
  if (HexStrToInt(digits) >= min_addr || !clamp) {
    addr_bits = HexToBin(digits);
    return true;
  }
  ReportMessage(MSG_PRG, 5007, tag.c_str(), addr_text.c_str());
  addr_bits = HexToBin(IntToHexStr(min_addr, 8));
  addr_text = "0x" + IntToHexStr(min_addr, 8);
  return true;
}

namespace cfg {

bool TR6Dualboot::GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,
                               uint32_t& header_addr) {
  // The golden address is fixed for this rule: whatever the caller passed in `addr_text` is
  // overwritten with "0x041000".
  FromValue(0x41000, 6, addr_bits, addr_text);
  golden_start = 0x41000;
  header_addr = 0x40000;
  return true;
}

bool TR9LF0Dualboot::GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,
                                  uint32_t& header_addr) {
  FromValue(0x101000, 6, addr_bits, addr_text);
  golden_start = TextValue(addr_text);
  header_addr = 0x100000;
  return true;
}

bool TR7Dualboot::GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,
                               uint32_t& header_addr) {
  // Just two golden addresses are possible here, 0x80000 on request and 0x61000 for any other
  // input. The comparison is by value, so "0x80000" and "0x080000" both match and the text stays
  // as typed, while the bits are written from six digits.
  if (!addr_text.empty() && addr_text.size() >= 2 && TextValue(addr_text) == 0x80000) {
    addr_bits = HexToBin(IntToHexStr(0x80000, 6));
  } else {
    FromValue(0x61000, 6, addr_bits, addr_text);
  }
  golden_start = TextValue(addr_text);
  header_addr = 0x60000;
  return true;
}

bool KV4030Dualboot::GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,
                                  uint32_t& header_addr) {
  // The last number is the digit count used when a low address is replaced: eight here, six for
  // QV3.
  if (!PrefixedStartAddr("KV4030Dualboot::GetStartAddr:", 0x81000, 8, addr_bits, addr_text)) return false;
  // The golden image goes where the jump block points.
  golden_start = TextValue(addr_text);
  header_addr = 0x80000;
  return true;
}

bool QV3Dualboot::GetStartAddr(std::string& addr_bits, std::string& addr_text, uint32_t& golden_start,
                               uint32_t& header_addr) {
  if (!PrefixedStartAddr("QV3Dualboot::GetStartAddr:", 0xE0000, 6, addr_bits, addr_text)) return false;
  golden_start = TextValue(addr_text);
  header_addr = 0xD0000;
  return true;
}

bool NW2A100Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  // The two constants are the lowest golden address and the jump block. The jump block address is
  // fixed and does not move when the user picks a higher golden address.
  return NwStartAddr("NW2A100Dualboot::GetStartAddr:", 0x810000, 0x800000, true, b, t, g, h);
}
bool NW2A400Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  return NwStartAddr("NW2A400Dualboot::GetStartAddr:", 0x1010000, 0x1000000, true, b, t, g, h);
}
bool NW2A60Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  return NwStartAddr("NW2A60Dualboot::GetStartAddr:", 0x410000, 0x400000, true, b, t, g, h);
}
bool NW2P35Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  return NwStartAddr("NW2P35Dualboot::GetStartAddr:", 0x250000, 0x240000, true, b, t, g, h);
}
bool NW2P50Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  // The one NW-style rule that passes false for `clamp`: a typed 0x300000 stays, although it lies
  // below 0x410000.
  return NwStartAddr("NW2P50Dualboot::GetStartAddr:", 0x410000, 0x400000, false, b, t, g, h);
}
bool NW3A106Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  return NwStartAddr("NW3A106Dualboot::GetStartAddr:", 0x12D0000, 0x12C0000, true, b, t, g, h);
}
bool MZ6Dualboot::GetStartAddr(std::string& b, std::string& t, uint32_t& g, uint32_t& h) {
  // Minimum and jump block address are equal here, whereas the NW rules above keep them 0x10000
  // apart.
  return NwStartAddr("MZ6Dualboot::GetStartAddr:", 0x40000, 0x40000, true, b, t, g, h);
}

}  // namespace cfg

namespace {

// A local static is built on first use, so the registry exists even if it is asked for during
// static initialization.
cfg::DualbootRegistry& Registry() {
  static cfg::DualbootRegistry registry;
  return registry;
}

template <typename X>
cfg::IProductRegistrar<cfg::DualbootBase>* Registrar() {
  // Each rule class gets one registrar that lives until the process ends. The registry stores
  // plain pointers to it, shared by the dies that use the same class, so nobody may delete them.
  static cfg::ProductRegistrar<cfg::DualbootBase, X> registrar;
  return &registrar;
}

}  // namespace

void DualbootFactory() {
  static std::once_flag once;
  // The map is written only inside this call, and concurrent callers wait until it is complete.
  // Readers take no lock, so entries must not be added later.
  std::call_once(once, [] {
    cfg::DualbootRegistry& r = Registry();
    r["TR6_DIE"] = Registrar<cfg::TR6Dualboot>();
    r["MZ5_DIE"] = Registrar<cfg::TR6Dualboot>();
    r["MZ6_DIE"] = Registrar<cfg::MZ6Dualboot>();
    r["TR7_DIE"] = Registrar<cfg::TR7Dualboot>();
    r["TR8_DIE"] = Registrar<cfg::TR7Dualboot>();
    r["KV4030_DIE"] = Registrar<cfg::KV4030Dualboot>();
    r["QV3_DIE"] = Registrar<cfg::QV3Dualboot>();
    r["NW2A100_DIE"] = Registrar<cfg::NW2A100Dualboot>();
    r["NW2A90_DIE"] = Registrar<cfg::NW2A100Dualboot>();
    r["NW2A400_DIE"] = Registrar<cfg::NW2A400Dualboot>();
    r["NW2A180_DIE"] = Registrar<cfg::NW2A400Dualboot>();
    // Die and class names need not correspond: this die follows the NW2A400 addresses, not those
    // of NW2A60. Check the addresses, not the name, when adding a die.
    r["NW2A60C_DIE"] = Registrar<cfg::NW2A400Dualboot>();
    r["NW2A60_DIE"] = Registrar<cfg::NW2A60Dualboot>();
    r["NW2P100_DIE"] = Registrar<cfg::NW2A100Dualboot>();
    r["NW2P35_DIE"] = Registrar<cfg::NW2P35Dualboot>();
    r["NW2P55_DIE"] = Registrar<cfg::NW2P50Dualboot>();
    r["KV7000_DIE"] = Registrar<cfg::NW3A106Dualboot>();
    r["TR9L25_DIE"] = Registrar<cfg::TR6Dualboot>();
    r["TR9LF0_DIE"] = Registrar<cfg::TR9LF0Dualboot>();
  });
}

const cfg::DualbootRegistry& GetDualbootRegistry() { return Registry(); }

bool GetDualbootStartAddr(const std::string& die_name, std::string& addr_bits, std::string& addr_text,
                          uint32_t& golden_start, uint32_t& header_addr) {
  const cfg::DualbootRegistry& r = GetDualbootRegistry();
  // find is used because operator[] would insert an empty entry for an unknown die.
  auto it = r.find(die_name);
  if (it == r.end() || it->second == nullptr) return false;
  // CreateProduct hands over a new object; the shared_ptr owns it and deletes it when this
  // function returns.
  std::shared_ptr<cfg::DualbootBase> product(it->second->CreateProduct());
  if (!product) return false;
  return product->GetStartAddr(addr_bits, addr_text, golden_start, header_addr);
}

bool GetDeviceStartAddr(const std::string& device_name, uint32_t input_addr) {
  if (device_name.empty()) {
    ReportMessage(MSG_PRG, 8000, "Input device name is empty");
    return false;
  }
  const ChipType chip(device_name);
  // A die whose download offers no start address has none to check.
  if (!FamilyRowOf(chip).start_addr_modes) return true;
  // The text is left empty on purpose, so the rule answers with the family default, and that
  // default is the lower limit for the user's address.
  std::string bits, text;
  uint32_t golden = 0, header = 0;
  if (!GetDualbootStartAddr(chip.die_name, bits, text, golden, header)) {
    const std::string msg = "Got device: " + device_name + " start address failed.";
    ReportMessage(MSG_PRG, 8000, msg.c_str());
    return false;
  }
  // The limit itself is accepted. For NW2P55_DIE, 0x410000 passes and 0x400000 is refused, even
  // though its rule does not clamp typed text.
  if (input_addr != 0 && input_addr < golden) {
    const std::string msg = "Got device: " + device_name + ", start address: " + text +
                            ", InputAddr: " + IntToHexStr(input_addr, 8) + ".";
    ReportMessage(MSG_PRG, 8000, msg.c_str());
    return false;
  }
  return true;
}
