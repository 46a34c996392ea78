// The diagnostic report "device_id_list.txt" of the chip identification table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unistd.h>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/text_table.h"
#include "bits/int_hex.h"

namespace cfg {

namespace {

// Ties one report column to a ChipType flag and to the device name whose listed part supplies the
// column heading.
struct FlagColumn {
  bool ChipType::*flag;
  const char* representative;
};

// The heading loop and FlagRow both walk this array, so its order alone fixes the columns and
// keeps headings above their values.
constexpr FlagColumn kFlagColumns[] = {
    {&ChipType::is_qv3, "varkel_15"},    {&ChipType::is_tr6, "tr6_1"},       {&ChipType::is_tr7, "tr7_9"},
    {&ChipType::is_mz5, "mz5_6"},        {&ChipType::is_mz6, "mz6_1"},       {&ChipType::is_nw2a100, "nw2_100"},
    {&ChipType::is_nw2a400, "nw2_400"},  {&ChipType::is_nw2a180, "nw2_180"}, {&ChipType::is_nw2a90, "nw2_90"},
    {&ChipType::is_nw2a60, "nw2_60"},    {&ChipType::is_nw2a60c, "nw2_60"},  {&ChipType::is_tr8, "tr8_9"},
    {&ChipType::is_kv4030, "tr7_5"},     {&ChipType::is_kv7000, "nw3_106"},  {&ChipType::is_kv9000, "kd4_90"},
    {&ChipType::is_kv9100, "kd4_300p"},  {&ChipType::is_nw2p100, "nw2_100p"}, {&ChipType::is_nw2p35, "nw2_35p"},
    {&ChipType::is_nw2p55, "nw2_50p"},   {&ChipType::is_tr9l25, "tr9l25"},   {&ChipType::is_tr9lf0, "tr9l150"},
};

constexpr uint32_t kAllRows = 2147483647u;

// Classifies the name afresh and returns one cell for the name plus one per flag column, the same
// width as the heading row. A name that resolves to no device gives "False" in every flag cell.
std::vector<std::string> FlagRow(const std::string& name) {
  const ChipType chip(name);
  std::vector<std::string> row;
  row.reserve(1 + std::size(kFlagColumns));
  row.push_back(name);
  for (const FlagColumn& c : kFlagColumns) row.push_back(chip.*c.flag ? "True" : "False");
  return row;
}

}  // namespace

// Builds both tables in memory, writes them to the report file, then prints a plain part listing
// to stdout. The listing is printed even when the file could not be written; the result speaks
// only for the file.
bool ConfigChipIDCode::WriteDeviceIdList() const {
  std::set<uint32_t> ids;
  // The set drops duplicates and sorts, so the first table has one row per idcode in ascending
  // order, however many parts share it.
  for (const auto& [part, rec] : _standard_parts) ids.insert(rec.idcode);

  TableRows table_a;
  table_a.push_back({"idcode", "ext_gui_name", "ext_pkg_name", "int_fmt_name", "int_dev_name", "int_pkg_names",
                     "int_gui_name", "ext_dev_name"});
  for (uint32_t id : ids) {
    std::vector<std::string> row(8);
    row[0] = "0x" + IntToHexStr(id, 8);
    const std::string gui_name = GetNamesByIdcode(id, false);
    // A flag, not a test for an empty cell, decides on the separator, so an empty value still
    // keeps its place among the joined pieces.
    bool first = true;
    for (const auto& [part, rec] : _standard_parts) {
      if (rec.idcode != id) continue;
      const std::string package = GetPackageName(part);
      const std::string values[7] = {gui_name, part, GetInternalFamilyName(rec.family_name), GetDeviceName(part),
                                     package, package, rec.device_name};
      // Column 0 holds the idcode, hence the shift by one. Parts A and B with the same idcode give
      // "A_B" in column 2, and the other columns join their values in the same part order.
      for (int k = 0; k < 7; ++k) {
        if (!first) row[k + 1] += '_';
        row[k + 1] += values[k];
      }
      first = false;
    }
    table_a.push_back(std::move(row));
  }

  TableRows table_b;
  std::vector<std::string> header{"Name"};
  for (const FlagColumn& c : kFlagColumns) {
    std::string name;
    for (const auto& [part, rec] : _standard_parts) {
      if (rec.listed && rec.device_name == c.representative) {
        name = GetNameByIdcode(rec.idcode);
        break;
      }
    }
    // Pushed even when no listed part was found, since a skipped heading would shift the later
    // ones over the wrong flags.
    header.push_back(name);
  }
  table_b.push_back(std::move(header));
  std::vector<std::string> entries;
  GetDeviceList(entries);
  for (const std::string& e : entries) table_b.push_back(FlagRow(e));
  // The same entries again, this time classified by the device name each resolves to, so both
  // spellings can be compared.
  for (const std::string& e : entries) table_b.push_back(FlagRow(GetDeviceName(e)));

  std::string text;
  FormatTable(text, table_a, "\n", 100, kAllRows);
  text += "\n";
  text += "\n\n\n";
  FormatTable(text, table_b, "\n", 100, kAllRows);
  text += "\n";

  // Written under a temporary name, then renamed over any earlier report.
  const std::string file_name = "device_id_list.txt";
  // The process id keeps two simultaneous runs from writing to the same temporary file.
  const std::string temp_name = file_name + ".tmp" + std::to_string(::getpid());
  bool written = false;
  {
    std::ofstream out(temp_name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (out) {
      out << text;
      // Closing flushes the buffered text, so a write error such as a full disk may show only now;
      // the stream state is therefore tested after it.
      out.close();
      std::error_code ec;
      // A failed write skips the rename, leaving an earlier report as it was. Otherwise the comma
      // expression renames first and then tests the error code.
      if (out.fail() || (std::filesystem::rename(temp_name, file_name, ec), ec))
        std::filesystem::remove(temp_name, ec);
      else
        written = true;
    }
  }

  std::string listing;
  listing.reserve(_standard_parts.size() * 48);
  for (const auto& [part, rec] : _standard_parts) {
    listing += rec.device_name;
    listing += ' ';
    listing += rec.package_name;
    listing += ' ';
    listing += part;
    listing += ' ';
    // Shows what the lookup by device and package name returns, not the idcode stored in this
    // record.
    listing += IntToHexStr(GetIdcode(rec.device_name, rec.package_name), 8);
    listing += '\n';
  }
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  std::fflush(stdout);
  return written;
}

}  // namespace cfg
