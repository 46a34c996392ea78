// The seven page sets of the register debug window as data: per family the
// pages (group, register, read and write operation, what a read shows),
// the read and write groups, the group-to-page list and the hidden fields.
// The general set (TR9L25, TR9LF0) takes its pages from the register table.
#pragma once

#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "config/cfgreg/config_reg.h"

class OperateRegTable;

namespace dl_gui {

enum class PageSetKind { None, Varkel, Tr6, Tr7, Tr7_4030, Nw2, Mz5, General };

// What a read puts into the read column of a page.
enum class ReadValue { Field, Whole, Nothing };

struct RegPage {
  std::string group;
  cfg::RegType reg = cfg::REG_UNKNOWN;
  std::string read_op;   // empty: no read
  std::string write_op;  // empty: no write
  ReadValue value = ReadValue::Field;
};

struct PageSet {
  PageSetKind kind = PageSetKind::None;
  std::string apply_slot;  // the Apply slot's name
  std::string read_text, write_text;
  std::vector<RegPage> pages;
  std::vector<std::string> read_groups;
  std::vector<std::string> write_groups;
  std::vector<std::string> group_index;  // GroupIndexOf
  std::vector<std::string> hidden;       // field names not shown
  bool hide_na = true;                   // fields beginning with "na" hidden, rq44 joined
};

// The set for the chip's family flags (KV4030, TR6, QV3, TR7/TR8, NW2
// class, MZ5, TR9L25/TR9LF0, in this order of test); None for others.
PageSetKind ChoosePageSet(const ChipType& chip);
// The pages and groups of a set.  `transparent` chooses the write groups of
// the older sets; `table` serves the general set (may be null otherwise).
PageSet BuildPageSet(PageSetKind kind, const ChipType& chip, bool transparent, OperateRegTable* table);
// Position of `group` in the set's GroupIndexOf list, -1 when absent.
int GroupIndexOf(const PageSet& set, const std::string& group);
// Whether a set hides a field from its pages.
bool IsHiddenField(const PageSet& set, const std::string& name);

}  // namespace dl_gui
