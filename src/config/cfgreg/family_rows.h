// Rows of a family register map and the loader that enters them into a
// register model.  A family's data file (families/<family>_data.inc) is a
// list of the QN_* rows below; its constructor hands the rows to
// ApplyFamilyRows after the parent constructor has run.
#pragma once

#include <cstdint>
#include <span>

#include "config/cfgreg/config_reg.h"

namespace cfg {

enum class RowKind : uint8_t {
  Field,        // type, field name, default bits: the Field rows of one type are its whole list (replacing)
  Alias,        // type, user option name, field name (inserted: an existing entry stays)
  Option,       // type, field name, value, bits (inserted into option_encode and option_decode)
  Inst,         // instruction name, opcode bit text (assigned)
  Pin,          // pin setting name, "1" dedicated / "0" released (assigned)
  Desc,         // option name, description (assigned)
  Help,         // option name, help text (assigned)
  Idcode,       // IDCODE pattern, compare mask
  RemoveReg,    // type: drop an inherited register
  ClearOptions, // type: drop the inherited aliases and option tables of a type
  ClearDesc,    // drop every inherited description
  ClearPins,    // drop every inherited pin setting
  ClearFieldOptions,  // type, field: drop the inherited value table of one field
  ClearEncodings,     // drop every inherited option_encode / option_decode table (aliases stay)
  AliasSet,     // type, user option name, field name (assigned: retargets an inherited option name)
  RemoveDesc,   // option name: drop one inherited description (the option is no longer offered)
};

struct FamilyRow {
  RowKind kind;
  RegType type;
  const char* a;
  const char* b;
  const char* c;
};

#define QN_FIELD(type, name, bits) {::cfg::RowKind::Field, ::cfg::type, name, bits, nullptr},
#define QN_ALIAS(type, option, field) {::cfg::RowKind::Alias, ::cfg::type, option, field, nullptr},
#define QN_ALIAS_SET(type, option, field) {::cfg::RowKind::AliasSet, ::cfg::type, option, field, nullptr},
#define QN_OPTION(type, field, value, bits) {::cfg::RowKind::Option, ::cfg::type, field, value, bits},
#define QN_INST(name, opcode) {::cfg::RowKind::Inst, ::cfg::REG_UNKNOWN, name, opcode, nullptr},
#define QN_PIN(name, dedicated) {::cfg::RowKind::Pin, ::cfg::REG_UNKNOWN, name, dedicated ? "1" : "0", nullptr},
#define QN_DESC(name, text) {::cfg::RowKind::Desc, ::cfg::REG_UNKNOWN, name, text, nullptr},
#define QN_HELP(name, text) {::cfg::RowKind::Help, ::cfg::REG_UNKNOWN, name, text, nullptr},
#define QN_IDCODE(pattern, mask) {::cfg::RowKind::Idcode, ::cfg::REG_UNKNOWN, pattern, mask, nullptr},
#define QN_REMOVE_REG(type) {::cfg::RowKind::RemoveReg, ::cfg::type, nullptr, nullptr, nullptr},
#define QN_CLEAR_OPTIONS(type) {::cfg::RowKind::ClearOptions, ::cfg::type, nullptr, nullptr, nullptr},
#define QN_CLEAR_FIELD_OPTIONS(type, field) {::cfg::RowKind::ClearFieldOptions, ::cfg::type, field, nullptr, nullptr},
#define QN_CLEAR_ENCODINGS() {::cfg::RowKind::ClearEncodings, ::cfg::REG_UNKNOWN, nullptr, nullptr, nullptr},
#define QN_CLEAR_PINS() {::cfg::RowKind::ClearPins, ::cfg::REG_UNKNOWN, nullptr, nullptr, nullptr},
#define QN_REMOVE_DESC(name) {::cfg::RowKind::RemoveDesc, ::cfg::REG_UNKNOWN, name, nullptr, nullptr},
#define QN_CLEAR_DESC() {::cfg::RowKind::ClearDesc, ::cfg::REG_UNKNOWN, nullptr, nullptr, nullptr},

// Enters the rows in order.  Field rows are collected per type and replace
// that type's list once all rows are read.
void ApplyFamilyRows(ConfigReg& reg, std::span<const FamilyRow> rows);

// The IDCODE pattern and mask of the rows (empty texts when none is given).
void FamilyIdcode(std::span<const FamilyRow> rows, std::string& pattern, std::string& mask);

}  // namespace cfg
