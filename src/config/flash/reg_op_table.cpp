/*
 * Translates between register types and operation names, and works out which registers a device
 * can read or write. Both name directions are built from one operation table. The constructor of
 * the per-die table fills lists for a few reference dies and copies some of them to sister dies,
 * all keyed by die name. Queries then resolve the device name to its die, filter that die's list
 * and cache the resulting ids.
 */
#include "config/flash/reg_op_table.h"

#include <cctype>
#include <map>
#include <utility>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "config/cfgreg/config_regs.h"
#include "ui/message.h"

namespace {

using namespace cfg;
namespace ac = arch_const;

// Register type, read operation, write operation ("" = none), in the
// order the name table is built.
struct OperationRow {
  RegType type;
  const char* read;
  const char* write;
};

// Each type has a single row, which both tables below rely on: they use emplace, so a second row
// for a type would be ignored in the type-to-name direction. A row here only names an operation;
// whether a device offers it is decided by the lists further down.
constexpr OperationRow kOperations[] = {
    {REG_CRC, "read_crc", ""},
    {REG_GCRC, "read_gcrc", ""},
    {REG_MFG_KEY, "", "write_mfg_key"},
    {REG_IDCODE, "read_idcode", ""},
    {REG_STATUS, "read_status", ""},
    {REG_STATUS0, "read_status0", ""},
    {REG_STATUS1, "read_status1", ""},
    {REG_STATUS2, "read_status2", ""},
    {REG_STATUS3, "read_status3", ""},
    {REG_CTRL, "read_ctrl", "write_ctrl"},
    {REG_CTRL0, "read_ctrl0", "write_ctrl0"},
    {REG_CTRL1, "read_ctrl1", "write_ctrl1"},
    {REG_CTRL2, "read_ctrl2", "write_ctrl2"},
    {REG_TRIM, "read_trim", "write_trim"},
    {REG_TRIM0, "read_trim0", "write_trim0"},
    {REG_TRIM1, "read_trim1", "write_trim1"},
    {REG_TRIM2, "read_trim2", "write_trim2"},
    {REG_TRIM3, "read_trim3", "write_trim3"},
    {REG_STARTUP, "read_startup", "write_startup"},
    {REG_STARTUP0, "read_startup0", "write_startup0"},
    {REG_STARTUP1, "read_startup1", "write_startup1"},
    {REG_USERCODE, "read_usercode", "write_usercode"},
    {REG_USERCODE0, "read_usercode0", "write_usercode0"},
    {REG_USERCODE1, "read_usercode1", "write_usercode1"},
    {REG_USERCODE2, "read_usercode2", "write_usercode2"},
    {REG_MFG, "read_mfg", "write_mfg"},
    {REG_ECC, "read_ecc", "write_ecc"},
    {REG_ECC_GCRC, "read_ecc_gcrc", "write_ecc_gcrc"},
    {REG_BG_REFRESH, "read_bg_refresh", "write_bg_refresh"},
    {REG_BITSTREAM_ID, "read_bitstream_id", "write_bitstream_id"},
    {REG_WATCH_DOG, "read_watch_dog", "write_watch_dog"},
};

// One row of a die's list: register type, readable, writable.
struct ListRow {
  RegType type;
  bool r;
  bool w;
};

// CTRL is read-only here although "write_ctrl" exists as an operation, and MFG is write-only.
constexpr ListRow kListA[] = {
    {REG_IDCODE, true, false}, {REG_STATUS, true, false}, {REG_CTRL, true, false},  {REG_STARTUP, true, true},
    {REG_USERCODE, true, true}, {REG_CRC, true, false},   {REG_TRIM, true, true},   {REG_MFG, false, true},
};
// List A with STATUS replaced by STATUS0 and STATUS1; the other rows and their flags are the same.
constexpr ListRow kListB[] = {
    {REG_IDCODE, true, false}, {REG_STATUS0, true, false}, {REG_STATUS1, true, false},
    {REG_CTRL, true, false},   {REG_STARTUP, true, true},  {REG_USERCODE, true, true},
    {REG_CRC, true, false},    {REG_TRIM, true, true},     {REG_MFG, false, true},
};
// The only list with writable control registers. All 16 rows are readable and 11 are writable;
// IDCODE, the three STATUS registers and GCRC are not.
constexpr ListRow kListC[] = {
    {REG_IDCODE, true, false},   {REG_CTRL0, true, true},     {REG_CTRL1, true, true},     {REG_CTRL2, true, true},
    {REG_STATUS0, true, false},  {REG_STATUS1, true, false},  {REG_STATUS2, true, false},  {REG_USERCODE0, true, true},
    {REG_USERCODE1, true, true}, {REG_USERCODE2, true, true}, {REG_GCRC, true, false},     {REG_STARTUP0, true, true},
    {REG_STARTUP1, true, true},  {REG_TRIM0, true, true},     {REG_TRIM1, true, true},     {REG_TRIM2, true, true},
};
// Used for two dies, as it stands and as the base of a longer list, so a change here reaches both.
constexpr ListRow kListD[] = {
    {REG_IDCODE, true, false}, {REG_STATUS0, true, false}, {REG_STATUS1, true, false}, {REG_STATUS2, true, false},
    {REG_CTRL, true, false},   {REG_CTRL1, true, false},   {REG_STARTUP, true, true},  {REG_USERCODE, true, true},
    {REG_CRC, true, false},    {REG_TRIM, true, true},     {REG_MFG, false, true},     {REG_ECC, true, false},
};

// The reference devices of the lists, by this build's IDCODEs.
constexpr uint32_t kRefQv3 = ac::kIdcodeVarkel15;
constexpr uint32_t kListACopies[] = {ac::kIdcodeTr6_4, ac::kIdcodeTr7_4, ac::kIdcodeTr8_9, ac::kIdcodeMz5_6};
constexpr uint32_t kRefKv4030 = ac::kIdcodeTr7_5;
constexpr uint32_t kRefMz6 = ac::kIdcodeMz6_1;
constexpr uint32_t kListCCopies[] = {ac::kIdcodeKd4_90,  ac::kIdcodeKd4_300p, ac::kIdcodeNw2_100, ac::kIdcodeNw2_400,
                                     ac::kIdcodeNw2_180, ac::kIdcodeNw2_90,   ac::kIdcodeNw2_60,  ac::kIdcodeNw3_106,
                                     ac::kIdcodeNw2_100p, ac::kIdcodeNw2_35p, ac::kIdcodeNw2_50p};
constexpr uint32_t kRefTr9l25 = ac::kIdcodeTr9l25;
constexpr uint32_t kRefTr9lf0 = ac::kIdcodeTr9l150;

// The die name of a reference IDCODE, looked up afresh each time.
std::string DieOfIdcode(uint32_t idcode) {
  // An IDCODE without a name gives "". Rows added for it land under the empty key, which Collect
  // never looks up.
  const std::string name = ConfigChipIDCode::Instance()->GetNameByIdcode(idcode);
  if (name.empty()) return "";
  return ChipType(name).die_name;
}

}  // namespace

bool GetOperateRegType(const std::string& name, RegType& type) {
  // Built once, on the first call, and only read afterwards; initialization of a local static is
  // thread-safe.
  static const std::map<std::string, RegType> table = [] {
    std::map<std::string, RegType> t;
    for (const OperationRow& row : kOperations) {
      // Tests the first character, so an operation marked "" does not enter the table as an empty
      // name.
      if (*row.read) t.emplace(row.read, row.type);
      if (*row.write) t.emplace(row.write, row.type);
    }
    // A second name for the MFG write. It exists in this direction only:
    // GetOperateRegName(REG_MFG, true) still answers "write_mfg".
    t.emplace("write_mfgshift", REG_MFG);
    return t;
  }();
  const auto it = table.find(name);
  if (it == table.end()) return false;
  type = it->second;
  return true;
}

std::string GetOperateRegName(RegType type, bool write) {
  static const std::map<RegType, std::pair<std::string, std::string>> table = [] {
    std::map<RegType, std::pair<std::string, std::string>> t;
    for (const OperationRow& row : kOperations) t.emplace(row.type, std::make_pair(row.read, row.write));
    return t;
  }();
  const auto it = table.find(type);
  if (it != table.end()) {
    const std::string& name = write ? it->second.second : it->second.first;
    // A type can have a row and still lack the operation: REG_CRC with `write` true finds "" and
    // falls through to the report, just like a type without a row.
    if (!name.empty()) return name;
  }
  const std::string text = "Input reg type " + GetRegTypeLowerName(type) + " haven't found";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return "";
}

std::string GetRegTypeLowerName(RegType type) {
  if (type == REG_TRIM3 || type == REG_TRIM_MASK) return "";
  std::string name = ConfigReg::RegTypeName(type);
  // The cast to unsigned char is needed because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

OperateRegTable::OperateRegTable(const std::string& device, int cable) : device_(device), cable_(cable) {
  for (const ListRow& row : kListA) Add(kRefQv3, row.type, row.r, row.w);
  // A copy takes the source list as it is at that moment, so the rows of list A have to be added
  // before this loop, and those of list C before its own.
  for (uint32_t id : kListACopies) Copy(kRefQv3, id);
  for (const ListRow& row : kListB) Add(kRefKv4030, row.type, row.r, row.w);
  for (const ListRow& row : kListC) Add(kRefMz6, row.type, row.r, row.w);
  for (uint32_t id : kListCCopies) Copy(kRefMz6, id);
  for (const ListRow& row : kListD) Add(kRefTr9l25, row.type, row.r, row.w);
  // The TR9LF0 list: list D with STATUS3 after STATUS2, then four more.
  for (const ListRow& row : kListD) {
    Add(kRefTr9lf0, row.type, row.r, row.w);
    // Inserted inside the loop because the getters return ids in list order. The finished list has
    // 12 + 1 + 4 = 17 rows.
    if (row.type == REG_STATUS2) Add(kRefTr9lf0, REG_STATUS3, true, false);
  }
  // Read-only, although each of the four also has a write operation name.
  for (RegType t : {REG_ECC_GCRC, REG_BITSTREAM_ID, REG_BG_REFRESH, REG_WATCH_DOG}) Add(kRefTr9lf0, t, true, false);
}

void OperateRegTable::Add(uint32_t idcode, int32_t reg_type, bool readable, bool writable) {
  // Appends, creating the list on first use. Two IDCODEs of the same die share one key, so adding
  // under both would lengthen a single list.
  lists_[DieOfIdcode(idcode)].push_back(OperateRegEntry{reg_type, readable, writable});
}

void OperateRegTable::Copy(uint32_t from_idcode, uint32_t to_idcode) {
  const std::vector<OperateRegEntry> source = lists_[DieOfIdcode(from_idcode)];
  // Replaces whatever list the target die had, unlike Add.
  lists_[DieOfIdcode(to_idcode)] = source;
}

std::vector<int>& OperateRegTable::Collect(std::vector<int>& cache, bool writable) {
  // An empty cache means "not worked out yet". A device without matching rows is therefore looked
  // up again on every call, which gives the same empty answer. A filled cache stays valid because
  // neither the device nor the lists change after construction.
  if (!cache.empty()) return cache;
  const ChipType chip(device_);
  if (chip.die_name.empty()) return cache;
  const auto it = lists_.find(chip.die_name);
  if (it == lists_.end()) return cache;
  // For a die with list D the writable ids come out as STARTUP, USERCODE, TRIM, MFG; the order of
  // the rows is kept.
  for (const OperateRegEntry& e : it->second)
    if (writable ? e.writable : e.readable) cache.push_back(e.reg_type);
  return cache;
}

// The reference is to a member of the table, so it must not outlive the table.
const std::vector<int>& OperateRegTable::GetReadableRegIds() { return Collect(readable_ids_, false); }
const std::vector<int>& OperateRegTable::GetWritableRegIds() { return Collect(writable_ids_, true); }

std::vector<std::string> OperateRegTable::GetReadableRegNames() {
  std::vector<std::string> names;
  for (int id : GetReadableRegIds()) names.push_back(GetRegTypeLowerName(id));
  return names;
}

std::vector<std::string> OperateRegTable::GetWritableRegNames() {
  std::vector<std::string> names;
  for (int id : GetWritableRegIds()) names.push_back(GetRegTypeLowerName(id));
  return names;
}

ConfigReg* OperateRegTable::GetConfigRegOfDevice() const { return GetConfigRegFromChipType(device_); }
