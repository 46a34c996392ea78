/*
 * Turns a chip's family flags into the data a register window is built from. ChoosePageSet maps
 * the flags to a kind, and BuildPageSet expands that kind into pages, read and write groups, a
 * group order and hidden field names; GroupIndexOf and IsHiddenField then answer lookups on the
 * finished set. Fixed lists feed the older kinds, one table feeds Nw2, and the caller's
 * OperateRegTable feeds General. Nothing is kept between calls, so a set has to be built anew when
 * the chip or the transparent choice changes.
 */
#include "download/guimfg/gui_mfg_pages.h"

#include <algorithm>

#include "config/flash/reg_op_table.h"

namespace dl_gui {

namespace {

using namespace cfg;

std::vector<RegPage> OlderPages() {
  // The order here matches group_index in BuildPageSet, so a page added or moved has to be changed
  // there too.
  return {{"id", REG_IDCODE, "read_idcode", "", ReadValue::Whole},
          {"status", REG_STATUS, "read_status", "", ReadValue::Field},
          {"ctrl", REG_CTRL, "read_ctrl", "write_ctrl", ReadValue::Field},
          {"startup", REG_STARTUP, "read_startup", "write_startup", ReadValue::Field},
          {"usercode", REG_USERCODE, "read_usercode", "write_usercode", ReadValue::Whole},
          {"trim", REG_TRIM, "read_trim", "write_trim", ReadValue::Field},
          {"crc", REG_CRC, "read_crc", "", ReadValue::Whole},
          {"mfg", REG_MFG, "", "write_mfg", ReadValue::Nothing}};
}

// The older pages with the status page split in two (status0, status1).
std::vector<RegPage> Kv4030Pages() {
  std::vector<RegPage> pages = OlderPages();
  // The result is dereferenced with no test against end(), so OlderPages must keep its REG_STATUS
  // entry. Overwriting the element leaves the iterator valid for the insert, which puts status1 at
  // position 2, ahead of ctrl.
  const auto status = std::find_if(pages.begin(), pages.end(), [](const RegPage& p) { return p.reg == REG_STATUS; });
  *status = {"status0", REG_STATUS0, "read_status0", "", ReadValue::Field};
  pages.insert(status + 1, {"status1", REG_STATUS1, "read_status1", "", ReadValue::Field});
  return pages;
}

struct NwRow {
  const char* group;
  RegType reg;
  bool writable;
  bool whole;
};
// Row order matters: without is_kv7000, BuildPageSet makes pages from the first 16 rows, so trim3
// and mfg at the end become pages on is_kv7000 chips only. The loop there holds the row count 18
// as a literal and must follow a change in length.
const NwRow kNwPages[] = {
    {"idcode", REG_IDCODE, false, true},       {"ctrl0", REG_CTRL0, true, false},
    {"ctrl1", REG_CTRL1, true, false},         {"ctrl2", REG_CTRL2, true, false},
    {"status0", REG_STATUS0, false, false},    {"status1", REG_STATUS1, false, false},
    {"status2", REG_STATUS2, false, false},    {"usercode0", REG_USERCODE0, true, true},
    {"usercode1", REG_USERCODE1, true, true},  {"usercode2", REG_USERCODE2, true, true},
    {"gcrc", REG_GCRC, false, true},           {"startup0", REG_STARTUP0, true, false},
    {"startup1", REG_STARTUP1, true, false},   {"trim0", REG_TRIM0, true, false},
    {"trim1", REG_TRIM1, true, false},         {"trim2", REG_TRIM2, true, false},
    {"trim3", REG_TRIM3, true, false},         {"mfg", REG_MFG, true, false},
};

// The two lists differ in one entry: the transparent one offers ctrl, the other usercode.
std::vector<std::string> OlderWriteGroups(bool transparent) {
  if (transparent) return {"ctrl", "startup", "trim", "mfg"};
  return {"startup", "usercode", "trim", "mfg"};
}

const std::vector<std::string> kHiddenTr = {"rq44_bgvtrim_h", "LVDSi R100 trim h", "VCCM Ishunt h", "pll_lock"};

}  // namespace

// The first matching flag wins, so the order settles chips with several flags set: one with both
// is_kv4030 and is_tr7 gets Tr7_4030 and its split status page, not Tr7.
PageSetKind ChoosePageSet(const ChipType& chip) {
  if (chip.is_kv4030) return PageSetKind::Tr7_4030;
  if (chip.is_tr6) return PageSetKind::Tr6;
  if (chip.is_qv3) return PageSetKind::Varkel;
  if (chip.is_tr7 || chip.is_tr8) return PageSetKind::Tr7;
  if (chip.is_nw2_group || chip.is_nw2a100 || chip.is_nw2a400 || chip.is_nw2a180 || chip.is_nw2a90 ||
      chip.is_nw2a60 || chip.is_nw2a60c || chip.is_nw2p100 || chip.is_nw2p35 || chip.is_nw2p55 || chip.is_mz6 ||
      chip.is_kv7000 || chip.is_kv9000 || chip.is_kv9100)
    return PageSetKind::Nw2;
  if (chip.is_mz5) return PageSetKind::Mz5;
  if (chip.is_tr9l25 || chip.is_tr9lf0) return PageSetKind::General;
  return PageSetKind::None;
}

PageSet BuildPageSet(PageSetKind kind, const ChipType& chip, bool transparent, OperateRegTable* table) {
  PageSet s;
  s.kind = kind;
  s.read_text = "read";
  s.write_text = "write";
  switch (kind) {
    case PageSetKind::None:
      return s;
    case PageSetKind::Varkel:
    case PageSetKind::Tr6:
    case PageSetKind::Tr7:
    case PageSetKind::Mz5:
      s.apply_slot = kind == PageSetKind::Varkel ? "VarkelApply"
                     : kind == PageSetKind::Tr6  ? "Tr6Apply"
                     : kind == PageSetKind::Tr7  ? "Tr7Apply"
                                                 : "Mz5Apply";
      s.pages = OlderPages();
      // mfg is left out because its page has no read operation. crc is read ahead of trim here,
      // while group_index keeps the page order with trim first.
      s.read_groups = {"id", "status", "ctrl", "startup", "usercode", "crc", "trim"};
      s.write_groups = OlderWriteGroups(transparent);
      s.group_index = {"id", "status", "ctrl", "startup", "usercode", "trim", "crc", "mfg"};
      if (kind == PageSetKind::Varkel) s.hidden = {"rq44_bgvtrim_h"};
      else if (kind == PageSetKind::Tr6) s.hidden = {"rq44_bgvtrim_h", "LVDSi R100 trim h", "VCCM Ishunt h"};
      else s.hidden = kHiddenTr;
      break;
    case PageSetKind::Tr7_4030:
      s.apply_slot = "Tr7_4030Apply";
      s.pages = Kv4030Pages();
      s.read_groups = {"id", "status0", "status1", "ctrl", "startup", "usercode", "crc", "trim"};
      s.write_groups = OlderWriteGroups(transparent);
      s.group_index = {"id", "status0", "status1", "ctrl", "startup", "usercode", "trim", "crc", "mfg"};
      s.hidden = kHiddenTr;
      break;
    case PageSetKind::Nw2: {
      s.apply_slot = "Nw2Apply";
      s.read_text = "Read";
      s.write_text = "Write";
      const size_t n = chip.is_kv7000 ? 18 : 16;
      for (size_t i = 0; i < 18; ++i) {
        const NwRow& r = kNwPages[i];
        s.group_index.push_back(r.group);
        // Rows past n enter group_index but get no page: without is_kv7000, GroupIndexOf returns
        // 16 for trim3 and 17 for mfg while pages ends at index 15. A found index is therefore no
        // proof that a page exists.
        if (i >= n) continue;
        RegPage p{r.group, r.reg, std::string("read_") + r.group, r.writable ? std::string("write_") + r.group : "",
                  r.whole ? ReadValue::Whole : ReadValue::Field};
        s.pages.push_back(p);
        s.read_groups.push_back(r.group);
        if (r.writable) s.write_groups.push_back(r.group);
      }
      s.hidden = kHiddenTr;
      break;
    }
    case PageSetKind::General: {
      s.apply_slot = "generalApply";
      s.read_text = "Read";
      s.write_text = "Write";
      // hidden stays empty too, so IsHiddenField returns false for every name in this set.
      s.hide_na = false;
      // Without a table the set keeps its kind, slot name and texts but has no pages or groups.
      if (!table) return s;
      const std::vector<int> readable = table->GetReadableRegIds();
      const std::vector<int> writable = table->GetWritableRegIds();
      const std::vector<std::string> rnames = table->GetReadableRegNames();
      const std::vector<std::string> wnames = table->GetWritableRegNames();
      // Readable registers come first and take a write operation when their id is also writable;
      // the second loop adds those that can only be written. Readable ids {1, 2} and writable ids
      // {2, 3} give pages 1, 2, 3, where only 2 has both operations.
      for (size_t i = 0; i < readable.size(); ++i) {
        const bool w = std::find(writable.begin(), writable.end(), readable[i]) != writable.end();
        // Names and ids are paired by position; an id past the end of the name list gets an empty
        // group.
        s.pages.push_back({i < rnames.size() ? rnames[i] : "", readable[i], GetOperateRegName(readable[i], false),
                           w ? GetOperateRegName(readable[i], true) : "", ReadValue::Field});
      }
      for (size_t i = 0; i < writable.size(); ++i) {
        if (std::find(readable.begin(), readable.end(), writable[i]) != readable.end()) continue;
        s.pages.push_back({i < wnames.size() ? wnames[i] : "", writable[i], "", GetOperateRegName(writable[i], true),
                           ReadValue::Field});
      }
      s.read_groups = rnames;
      s.write_groups = wnames;
      // Follows the page order: readable names, then names found only among the writable ones.
      s.group_index = rnames;
      for (const std::string& w : wnames)
        if (std::find(rnames.begin(), rnames.end(), w) == rnames.end()) s.group_index.push_back(w);
      break;
    }
  }
  return s;
}

int GroupIndexOf(const PageSet& set, const std::string& group) {
  auto it = std::find(set.group_index.begin(), set.group_index.end(), group);
  return it == set.group_index.end() ? -1 : static_cast<int>(it - set.group_index.begin());
}

bool IsHiddenField(const PageSet& set, const std::string& name) {
  if (std::find(set.hidden.begin(), set.hidden.end(), name) != set.hidden.end()) return true;
  // rfind with position 0 tests the start of the name alone and minds letter case, so "na_1" is
  // hidden while "NA_1" and "vna" are not.
  return set.hide_na && name.rfind("na", 0) == 0;
}

}  // namespace dl_gui
