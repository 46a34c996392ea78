/*
 * Answers lookups from constant tables: JTAG instruction code to name or access class, packet
 * register address and instance model to name, PLL index to location. A class lookup by
 * instruction name first turns the opcode bit text of a family table into a number, then goes
 * through the same code ranges as a lookup by code. A miss is told by a fallback value such as an
 * empty string, class 4 or (0, 0). The CPLD register type is the exception, as it comes from the
 * shared CPLDInstType object.
 */
#include "config/packet/name_tables.h"

#include <array>
#include <memory>
#include <stdexcept>

#include "arch/chip_type.h"
#include "arch/cpld_inst.h"
#include "config/cfgreg/config_reg_families.h"
#include "config/cfgreg/config_regs.h"
#include "ui/message.h"

namespace cfg {

namespace {

// Codes are unique but names are not: PRGM_TRIM3 stands at 0x8A and 0xA0, so a name cannot be
// turned back into one code.
struct InstrRow {
  uint32_t code;
  const char* name;
};

// Configuration JTAG instructions by code.
constexpr InstrRow kJtagInstrs[] = {
    {0x00, "NOOP"},           {0x01, "REFRESH"},        {0x03, "INTEST"},          {0x05, "SAMPLE"},
    {0x06, "IDCODE"},         {0x0A, "CLAMP"},          {0x0B, "HIGHZ"},           {0x0F, "EXTEST"},
    {0x20, "RESET_ADDRESS"},  {0x21, "PRGM_ADDRESS"},   {0x22, "PRGM_DSR_FRAME"},  {0x23, "READ_DSR_FRAME"},
    {0x24, "PRGM_EMB_ID"},    {0x25, "PRGM_EMB"},       {0x26, "READ_EMB"},        {0x27, "PRGM_HC_ADDRESS"},
    {0x28, "PRGM_HC_DATA"},   {0x29, "READ_HC_DATA"},   {0x30, "ISC_ENABLE"},      {0x31, "XREAD_ENABLE"},
    {0x32, "ISC_DISABLE"},    {0x39, "PRGM_SPI"},       {0x3B, "BURST"},           {0x3C, "ERASE"},
    {0x40, "PRGM_CTRL0"},     {0x41, "PRGM_CTRL1"},     {0x42, "PRGM_CTRL2"},      {0x43, "READ_CTRL0"},
    {0x44, "READ_CTRL1"},     {0x45, "READ_CTRL2"},     {0x46, "READ_STATUS0"},    {0x47, "READ_STATUS1"},
    {0x48, "READ_STATUS2"},   {0x49, "PRGM_USERCODE0"}, {0x4A, "PRGM_USERCODE1"},  {0x4B, "PRGM_USERCODE2"},
    {0x4C, "READ_USERCODE0"}, {0x4D, "READ_USERCODE1"}, {0x4E, "READ_USERCODE2"},  {0x51, "IP_A"},
    {0x52, "IP_B"},           {0x61, "INS_RESET_CRC"},  {0x62, "READ_CRC"},        {0x63, "PRGM_GCRC"},
    {0x64, "READ_GCRC"},      {0x65, "PRGM_STARTUP0"},  {0x66, "PRGM_STARTUP1"},   {0x67, "READ_STARTUP0"},
    {0x68, "READ_STARTUP1"},  {0x69, "PRGM_TRIM0"},     {0x6A, "PRGM_TRIM1"},      {0x6B, "PRGM_TRIM2"},
    {0x6C, "READ_TRIM0"},     {0x6D, "READ_TRIM1"},     {0x6E, "READ_TRIM2"},      {0x6F, "PRGM_TRIM_MASK"},
    {0x70, "READ_TRIM_MASK"}, {0x71, "PROGRAM_DONE"},   {0x72, "ERASE_PRGM_DONE"}, {0x73, "XADC_DRP"},
    {0x80, "PRGM_MFGSHIFT"},  {0x81, "PRGM_MFG_KEY"},   {0x82, "PRGM_EFUSE"},      {0x83, "READ_EFUSE_KEY"},
    {0x84, "READ_DNA"},       {0x85, "READ_EFUSE_USER"}, {0x86, "READ_REPAIR0"},   {0x87, "READ_REPAIR1"},
    {0x88, "READ_REPAIR2"},   {0x89, "READ_REPAIR3"},   {0x8A, "PRGM_TRIM3"},      {0x8B, "READ_TRIM3"},
    {0xA0, "PRGM_TRIM3"},     {0xA1, "READ_TRIM3"},     {0xFF, "BYPASS"},
};

// Both ends are inclusive, and a single code has first equal to last. The ranges do not overlap,
// so the row order does not affect the result; keep that when adding one.
struct ClassRange {
  uint32_t first;
  uint32_t last;
  uint32_t cls;
};

// Access classes by code range; codes not listed are class 4.
constexpr ClassRange kInstrClasses[] = {
    {0x00, 0x00, 0}, {0x01, 0x01, 0}, {0x03, 0x03, 0}, {0x05, 0x06, 0}, {0x0A, 0x0B, 0}, {0x0F, 0x0F, 0},
    {0x30, 0x32, 0}, {0x39, 0x39, 0}, {0x46, 0x48, 0}, {0x73, 0x73, 0}, {0x80, 0x81, 0}, {0xFF, 0xFF, 0},
    {0x22, 0x22, 1}, {0x25, 0x25, 1}, {0x28, 0x28, 1}, {0x3B, 0x3C, 1}, {0x49, 0x4B, 1}, {0x61, 0x61, 1},
    {0x63, 0x63, 1}, {0x65, 0x66, 1}, {0x69, 0x6B, 1}, {0x6F, 0x6F, 1}, {0x71, 0x72, 1}, {0x82, 0x82, 1},
    {0x20, 0x21, 2}, {0x23, 0x24, 2}, {0x26, 0x27, 2}, {0x29, 0x29, 2}, {0x40, 0x45, 2}, {0x4C, 0x4E, 2},
    {0x62, 0x62, 2}, {0x64, 0x64, 2}, {0x67, 0x68, 2}, {0x6C, 0x6E, 2}, {0x70, 0x70, 2}, {0x83, 0x89, 2},
    {0x51, 0x52, 3},
};

// The position is the register address, for example 6 for HC and 27 for AXIS. An entry inserted in
// the middle would rename every register after it.
constexpr const char* kPacketNames[] = {
    "NOOP",      "ASR",       "DSR",      "CMD",       "EMB_ID",    "EMB",       "HC",       "GCRC",
    "STATUS0",   "STATUS1",   "STATUS2",  "CTRL0",     "CTRL1",     "CTRL2",     "IDCODE",   "USERCODE0",
    "USERCODE1", "USERCODE2", "STARTUP0", "STARTUP1",  "TRIM0",     "TRIM1",     "TRIM2",    "TRIM_MASK",
    "JUMP_ADDR", "XSTARTUS0", "XSTARTUS1", "AXIS",     "SMFW",      "HMAC",      "TRIM3",
};

// Indexed by model number. The nullptr at 14 holds the place of a number without a name and keeps
// PHY_PCIE at 15.
constexpr const char* kInstModelNames[] = {
    "PLL",            "CR",             "CR_COMMON",      "PHYSRAM",        "PHYSRAM_COMMON", "DBI",
    "ERAM",           "ERAM_REPAIR",    "HPIO_MOEL",      "HDIO_0_L_MODEL", "HDIO_0_R_MODEL", "HDIO_1_L_MODEL",
    "HDIO_1_R_MODEL", "PHY_TOP",        nullptr,          "PHY_PCIE",       "PHY_CGMAC",      "DIG_TOP",
};

// PLL locations, index order from the first index of each block.
constexpr uint32_t kNw2a400LeftY[] = {0, 39, 40, 79, 80, 119, 120, 159, 160, 199, 200, 239, 240, 279};  // 16-29
constexpr uint32_t kNw2a400RightY[] = {0, 39, 40, 79, 80, 119};                                           // 30-35
constexpr uint32_t kNw2a100LeftY[] = {0, 39, 40, 79, 80, 119, 120, 159};                                  // 16-23
// Starts at 40, so index 24 gives y = 40. The length must match the index range tested in
// GetPllLocationNw2a100, which is the sole bounds check.
constexpr uint32_t kNw2a100RightY[] = {40, 79, 80, 119};                                                  // 24-27

}  // namespace

std::string GetJtagInstrName(uint32_t code) {
  for (const auto& r : kJtagInstrs)
    if (r.code == code) return r.name;
  return std::string();
}

// 0x47 falls in 0x46-0x48 and gives 0; 0x50 is in no range and gives 4. Having a name does not
// imply a class: 0x8A is named, yet gives 4.
uint32_t GetJtagInstrCodeClass(uint32_t code) {
  for (const auto& r : kInstrClasses)
    if (code >= r.first && code <= r.last) return r.cls;
  return 4;
}

// The first character is the highest bit: "00101000" becomes 0x28, which is class 1.
uint32_t GetJtagInstrClassIn(const std::map<std::string, std::string>& table, const std::string& name) {
  auto it = table.find(name);
  if (it == table.end()) return 4;
  uint32_t code = 0;
  const std::string& bits = it->second;
  // Characters after the eighth are neither used nor checked. A shorter text is read as a smaller
  // number, so "101" is code 5.
  for (size_t i = 0; i < bits.size() && i < 8; ++i) {
    if (bits[i] != '0' && bits[i] != '1') throw std::invalid_argument("instruction opcode is not bit text: " + bits);
    code = (code << 1) | static_cast<uint32_t>(bits[i] - '0');
  }
  return GetJtagInstrCodeClass(code);
}

uint32_t GetJtagInstrClass(const std::string& name) {
  // Tested on every call, so the shared family object takes over from the private one as soon as
  // it exists.
  if (configRegNW2() != nullptr) return GetJtagInstrClassIn(configRegNW2()->inst_map, name);
  // Before start-up made the family objects: a private one, made once.
  static const std::unique_ptr<ConfigRegNW2> own = std::make_unique<ConfigRegNW2>();
  return GetJtagInstrClassIn(own->inst_map, name);
}

// The index is passed on unchanged, so the caller must give it in the form of the chip's die. An
// index outside the tables gives (0, 0) without a message, which is also the real location of the
// first left PLL.
PllLocation GetPLLLocationFromMap(const ChipType& chip, uint32_t index) {
  if (chip.is_nw2a400) return GetPllLocationNw2a400(index);
  if (chip.is_nw2a100) return GetPllLocationNw2a100(index);
  ReportMessage(MSG_PRG, 8000, "GetPLLLocationFromMap currently only support nw2 device");
  return {0, 0};
}

// An empty name leaves reg_type untouched, while a name without a register sets it to 0; both
// return false.
bool GetCpldInstRegType(const std::string& name, int32_t& reg_type) {
  if (name.empty()) return false;
  reg_type = CPLDInstType::Instance()->GetRegType(name);
  return reg_type != 0;
}

std::string GetBitPacketName(uint32_t type) {
  if (type < std::size(kPacketNames)) return kPacketNames[type];
  return "not found";
}

std::string GetInstModelName(int32_t model) {
  // The range tests must come before the table access, and the null test before the conversion,
  // because a std::string cannot be built from a null pointer.
  if (model >= 0 && model < static_cast<int32_t>(std::size(kInstModelNames)) && kInstModelNames[model] != nullptr)
    return kInstModelNames[model];
  return "unkown inst model";
}

// Left PLLs have x = 0 and right ones x = 137; index 31 gives (137, 39).
PllLocation GetPllLocationNw2a400(uint32_t index) {
  if (index >= 16 && index <= 29) return {0, kNw2a400LeftY[index - 16]};
  if (index >= 30 && index <= 35) return {137, kNw2a400RightY[index - 30]};
  return {0, 0};
}

// The low 20 bits are ignored: 0x01900000 is PLL 25 and gives (79, 79).
PllLocation GetPllLocationNw2a100(uint32_t index) {
  uint32_t pll = index >> 20;
  if (pll >= 16 && pll <= 23) return {0, kNw2a100LeftY[pll - 16]};
  if (pll >= 24 && pll <= 27) return {79, kNw2a100RightY[pll - 24]};
  return {0, 0};
}

}  // namespace cfg
