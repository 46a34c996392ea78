// The diagnostic command api_test (device-table modes) and gen_device_mapping.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/text_table.h"
#include "bits/output_file.h"
#include "config/flash/flash_parameter.h"
#include "config/vecgen/vecgen_commands.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void ReportText(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Modes of api_test that read settings and flash tables this build does not
// carry yet; they fail with a message instead of doing nothing.
const char* const kUnavailableExactModes[] = {"start_addr", "cpld_flash", "freq_list",
                                              "stateholdio", "operate_register", "ecc",
                                              "check_bin", "usercode", "bypass", "crc32"};
const char* const kUnavailableNoCaseModes[] = {"file_info", "download_setting", "attr_block_show"};

}  // namespace

int ApiTestCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string mode;
  if (!GetOptionString(objc, objv, "-mode", mode)) {
    ReportText("-mode argument is necessary.");
    return TCL_ERROR;
  }
  if (mode == "idcode") {
    cfg::ConfigChipIDCode::Instance()->WriteDeviceIdList();
    return TCL_OK;
  }
  if (mode == "3rd_dev") {
    std::string out;
    for (const cfg::ChainInfo& dev : cfg::ConfigChipIDCode::Instance()->ExtraChainDevices()) {
      out += dev.name;
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return TCL_OK;
  }
  if (mode == "user_flash") {
    // Each vendor:device entry is handed to the flash database; a refused
    // entry has been reported there, and the next entries are still tried.
    std::vector<std::string> entries;
    GetOptionList(interp, objc, objv, "-g", entries);
    for (const std::string& entry : entries) {
      const size_t colon = entry.find(':');
      if (colon == std::string::npos) continue;
      const size_t second = entry.find(':', colon + 1);
      FlashInfo info;
      info.vendor = entry.substr(0, colon);
      info.device = entry.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
      std::string message;
      GetFlashParameter()->AddUserFlash(info, message);
    }
    return TCL_OK;
  }
  if (mode == "flash_list") {
    cfg::FlashParameter* flash = GetFlashParameter();
    std::string text;
    for (const std::string& vendor : flash->GetFlashVendorList()) {
      text += vendor + ": \n";
      for (const std::string& device : flash->GetFlashDeviceList(vendor)) text += "  " + device + "\n";
      text += "\n";
    }
    OutputFile out;
    if (out.Open("flash_list.txt")) {
      std::fwrite(text.data(), 1, text.size(), out.Stream());
      out.Commit();
    }
    return TCL_OK;
  }
  bool unavailable = false;
  for (const char* m : kUnavailableNoCaseModes) unavailable = unavailable || IsEqualNoCase(mode, m);
  for (const char* m : kUnavailableExactModes) unavailable = unavailable || mode == m;
  if (unavailable) {
    const std::string text = "api_test -mode " + mode + " is not available in this build.";
    ReportText(text);
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
    return TCL_ERROR;
  }
  // A word that names no mode is refused, with the modes that exist.
  std::string text = "api_test: unknown mode " + mode + ", the modes are: idcode 3rd_dev";
  for (const char* m : kUnavailableNoCaseModes) text += std::string(" ") + m;
  for (const char* m : kUnavailableExactModes) text += std::string(" ") + m;
  ReportText(text);
  if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_ERROR;
}

namespace {

// Every ".csv" (any letter case) replaced by `ext`; a name without one gets
// `ext` appended, so the output never replaces the table itself.
std::string OutputName(const std::string& table, const std::string& ext) {
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < table.size();) {
    if (i + 4 <= table.size() && IsEqualNoCase(table.substr(i, 4), ".csv")) {
      out += ext;
      i += 4;
      replaced = true;
    } else {
      out += table[i++];
    }
  }
  if (!replaced) out += ext;
  return out;
}

// Text inside a C++ string literal: quotes and backslashes escaped.
std::string LiteralText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> SplitCells(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return cells;
}

bool WriteHeaderFile(const std::string& name, const std::vector<std::string>& lines) {
  const std::string temp = name + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) return false;
    out << "#pragma once\n#include <vector>\n#include <string>\n"
        << "const std::vector<std::vector<std::string>> device_table = {\n";
    for (const std::string& l : lines) out << l << '\n';
    out << "};\n";
    out.close();
    if (out.fail()) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, name, ec);
  if (!ec) return true;
  std::filesystem::remove(temp, ec);
  return false;
}

}  // namespace

int GenDeviceMappingCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string table_file;
  if (!GetOptionString(objc, objv, "-table", table_file)) {
    ReportText("-table argument is necessary.");
    return TCL_ERROR;
  }
  std::ifstream in(table_file);
  if (!in) {
    ReportText("Open file failed: " + table_file);
    return TCL_ERROR;
  }
  const bool format = HasOption(objc, objv, "-format");

  TableRows rows;
  std::vector<std::string> header_lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string trimmed = TrimText(line);
    const bool heading = trimmed.size() >= 3 && IsEqualNoCase(trimmed.substr(0, 3), "FAM");
    if (heading) {
      header_lines.push_back("////" + trimmed);
    } else {
      std::string out = "{\"";
      for (char c : LiteralText(trimmed)) {
        if (c == ',')
          out += "\", \"";
        else
          out += c;
      }
      out += "\"},";
      header_lines.push_back(std::move(out));
    }
    rows.push_back(SplitCells(trimmed));
  }
  if (rows.empty()) {
    ReportText("Got device mapping failed.");
    return TCL_ERROR;
  }
  if (format) {
    WriteTableFile(rows, "", 64, 2000, OutputName(table_file, ".txt"), false, 0, true, 1001, true);
  } else {
    // An output that cannot be written is an error, not a silent success.
    const std::string header_file = OutputName(table_file, ".h");
    if (!WriteHeaderFile(header_file, header_lines)) {
      ReportMessage(MSG_USR, 8003, header_file.c_str());
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}
