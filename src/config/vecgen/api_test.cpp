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
#include "arch/chip_type.h"
#include "arch/text_table.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/packet/bit_tool_helpers.h"
#include "config/svf/chain_scan_flags.h"
#include "config/flash/flash_queries.h"
#include "config/vecgen/api_test.h"
#include "config/vecgen/package_header.h"
#include "bits/output_file.h"
#include "config/flash/download_setting.h"
#include "config/flash/flash_parameter.h"
#include "config/flash/reg_op_table.h"
#include "config/flash/settings_dump.h"
#include "config/vecgen/vecgen_commands.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void ReportText(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }


// A dump printed on standard output: false (PRG-8002) when the output did
// not take it, so a cut dump is not passed off as complete.
class StdoutDump {
 public:
  // The returned writer captures this object, so the StdoutDump must outlive it. After the first
  // short write ok_ stays false and every later line is refused, which keeps the output from going
  // on after a gap.
  DumpWriter Writer() {
    return [this](const std::string& line) {
      if (!ok_) return false;
      ok_ = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
      return ok_;
    };
  }
  int Finish() {
    // fwrite may only have filled the stdio buffer, so a full disk can show up first at this
    // flush. ferror also catches a failure of an earlier flush made outside the writer, as
    // CpldFlashMode does.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) ok_ = false;
    if (ok_) return TCL_OK;
    // The error flag of stdout is sticky. Left set, it would make the next dump of the same
    // process fail as well.
    std::clearerr(stdout);
    ReportMessage(MSG_PRG, 8002, "stdout");
    return TCL_ERROR;
  }

 private:
  bool ok_ = true;
};

int DownloadSettingMode() {
  StdoutDump dump;
  DumpDownloadSetting(dump.Writer(), *GetDownloadSetting());
  return dump.Finish();
}

int CpldFlashMode() {
  StdoutDump dump;
  const DumpWriter write = dump.Writer();
  cfg::FlashParameter* flash = GetFlashParameter();
  for (const auto& [key, value] : flash->GetCpldFlashMapping()) {
    // A refused line ends the loop only. The writer has already noted the failure in the dump, and
    // Finish turns it into the message and the error result.
    if (!write(key + " : " + value + "\n")) break;
    std::fflush(stdout);  // before the database's message about an unknown flash
    // The returned information is not used; the lookup is made for the message it gives about a
    // flash the database does not know.
    flash->GetFlashInfo(value);
  }
  return dump.Finish();
}

int FileInfoMode(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::vector<std::string> files;
  // Without -g the list stays empty and is still handed on, so DumpBitFileInfo decides the result
  // in that case too.
  if (HasOption(objc, objv, "-g")) GetOptionList(interp, objc, objv, "-g", files);
  return DumpBitFileInfo(files) ? TCL_OK : TCL_ERROR;
}

void PrintText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed at once, so that the text does not wait in the stdio buffer while later messages are
  // reported.
  std::fflush(stdout);
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// The device list, and with the pseudo names behind it.
std::vector<std::string> DeviceList(bool pseudo_names) {
  std::vector<std::string> names;
  cfg::ConfigChipIDCode::Instance()->GetDeviceList(names);
  // The modes that look up registers or per-device properties by name (usercode, stateholdio,
  // operate_register) ask for the list without these two entries. attr_block_show and start_addr
  // include them.
  if (pseudo_names) {
    names.push_back("No hardware");
    names.push_back("USB CABLE IS CONNECTED");
  }
  return names;
}

// Empty text passes, so crc32 with an empty -frame goes on and computes its values over no data.
bool IsBitText(const std::string& text) {
  for (char c : text)
    if (c != '0' && c != '1') return false;
  return true;
}

// 32 characters, most significant bit first.
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  // Index 0 takes bit 31 and index 31 takes bit 0, so the value 5 gives 29 zeros followed by 101.
  for (int i = 0; i < 32; ++i)
    if (v & (1u << (31 - i))) s[i] = '1';
  return s;
}

// Mirrors the word: bit i moves to bit 31 - i, so 0x00000001 becomes 0x80000000 and mirroring
// twice gives the value back.
uint32_t Reverse32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

uint32_t JamCrc(const std::vector<uint8_t>& bytes) { return GetCrc32ReflectedValue(bytes.data(), bytes.size()); }

// Returns the error code after reporting, so that ecc, crc32 and check_bin can each leave with a
// single return statement.
int FrameMissing() {
  ReportText("-frame argument is necessary.");
  return TCL_ERROR;
}

int EccMode(int objc, Tcl_Obj* const objv[]) {
  std::string hex;
  if (!GetOptionString(objc, objv, "-frame", hex)) return FrameMissing();
  std::string frame = HexToBin(hex);
  // An empty conversion counts as failed only when there was text to convert. An empty -frame goes
  // on to CalcFrameEcc, and an empty code from there is an error as well.
  if (frame.empty() && !hex.empty()) return TCL_ERROR;  // not hex text (PRG-5004)
  const std::string code = CalcFrameEcc(frame);
  if (code.empty()) return TCL_ERROR;
  PrintText("ECC is: " + code + "\n");
  return TCL_OK;
}

int Crc32Mode(int objc, Tcl_Obj* const objv[]) {
  std::string bits;
  if (!GetOptionString(objc, objv, "-frame", bits)) return FrameMissing();
  // This check has to come before the packing below, which compares with '1' only and would take
  // every other character for a 0.
  if (!IsBitText(bits)) {
    ReportText("-frame of mode crc32 must hold only the characters 0 and 1.");
    return TCL_ERROR;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(bits.size() / 8);
  // Packs eight characters into a byte, the first one as the most significant bit: "00000101"
  // gives 5. Only whole groups are taken, so 20 characters give two bytes and the last four do not
  // enter CRC1 to CRC4.
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t v = 0;
    for (size_t k = 0; k < 8; ++k) v = static_cast<uint8_t>((v << 1) | (bits[i + k] == '1'));
    bytes.push_back(v);
  }
  // This line is computed from the text itself, while the four below use the packed bytes.
  std::string out = "CRC32 is: " + BinStrToHexStr(GetCrc32OfBitText(bits)) + "\n";
  out += "CRC1 : " + GetCrc1String(bytes) + "\n";
  out += "CRC2 : " + GetCrc2String(bytes) + "\n";
  out += "CRC3 : " + GetCrc3String(bytes) + "\n";
  out += "CRC4 : " + GetCrc4String(bytes) + "\n";
  PrintText(out);
  return TCL_OK;
}

void AttrBlockShowMode() {
  std::string out;
  for (const std::string& name : DeviceList(true)) {
    const ChipType chip(name);
    const bool show = FamilyRowOf(chip).attr_block_shown;
    out += "Device: " + name + "    IsAttrBlockShow: " + TrueFalse(show) + "\n";
  }
  PrintText(out);
}

void FreqListMode() {
  std::string out;
  // The number beside each title is the type handed to GetFrequencyList. The list is created anew
  // for each title, so the second line cannot repeat entries of the first.
  const std::pair<const char*, int> lines[] = {{"ZRE: ", 0}, {"BENCH: ", 1}};
  for (const auto& [title, type] : lines) {
    std::vector<std::string> list;
    std::string message;
    GetFrequencyList(list, message, type);
    out += title;
    for (const std::string& f : list) out += f + " ";
    out += "\n";
  }
  PrintText(out);
}

void UsercodeMode() {
  for (const std::string& name : DeviceList(false)) {
    if (name.empty()) continue;
    const cfg::ConfigReg* reg = GetSharedConfigReg(name);
    // A device without a register description is reported and gets no output line; the remaining
    // devices are still listed.
    if (!reg) {
      ReportText("Get register failed from " + name + ".");
      continue;
    }
    std::string opcode;
    bool found = false;
    // The order matters: where a device has both instructions, read_usercode0 wins because the
    // search stops at the first one found.
    for (const char* inst : {"read_usercode0", "read_usercode"}) {
      const auto it = reg->inst_map.find(inst);
      if (it != reg->inst_map.end()) {
        opcode = it->second;
        found = true;
        break;
      }
    }
    // No continue here: a device with neither instruction still gets its output line after the
    // message, with the opcode left empty.
    if (!found) ReportText("Get usercode command failed from " + name + ".");
    PrintText(name + " " + BinStrToHexStr(opcode) + "\n");
  }
}

void StateHoldIoMode() {
  for (const std::string& name : DeviceList(false)) {
    const std::string text = name + ", state hold io " + TrueFalse(IsStateHoldIoDevice(name)) +
                             ", gui show non-burst & value " + TrueFalse(IsNonBurstShownDevice(name));
    ReportMessage(MSG_PRG, 1000, text.c_str());
  }
}

int CheckBinMode(int objc, Tcl_Obj* const objv[]) {
  // An empty value is still given to GetBitFileInfo, which refuses it.
  std::string file;
  if (!HasOption(objc, objv, "-frame")) return FrameMissing();
  GetOptionString(objc, objv, "-frame", file);
  // A file that cannot be read is an error, not a line of empty values.
  std::error_code ec;
  // The error_code form does not throw on a path that cannot be examined; it gives false and the
  // path is refused like a missing file. Directories are refused too. An empty name skips this
  // test so that GetBitFileInfo can deal with it.
  if (!file.empty() && !std::filesystem::is_regular_file(file, ec)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return TCL_ERROR;
  }
  std::string device, package, time, version;
  if (!GetBitFileInfo(file, device, package, time, version)) return TCL_ERROR;
  PrintText("Dev: " + device + " Package: " + package + " Time: " + time + " Version: " + version + "\n");
  return TCL_OK;
}

// Per device of the list with the pseudo names and per download mode: the
// start-address editor kind and its addresses (modes without one skipped).
void StartAddrMode() {
  static const char* const kKinds[] = {"COMBOBOX", "SPINBOX", "LINEEDITOR", "UNKNOWN"};
  std::string out;
  for (const std::string& device : DeviceList(true)) {
    std::vector<std::string> modes;
    // A device for which no mode list is found adds nothing to the output.
    if (!GetDownloadSetting()->GetModeList(device, modes)) continue;
    for (const std::string& mode : modes) {
      // Starts as the index of UNKNOWN, so a mode for which the call sets no kind is skipped
      // below.
      int kind = 3;
      std::vector<std::string> addresses;
      GetStartAddrByMode(mode, device, kind, addresses);
      // Keeps the index inside kKinds. Since 3 is skipped as well, the word UNKNOWN itself is not
      // printed.
      if (kind < 0 || kind >= 3) continue;
      out += device + " " + mode + " " + kKinds[kind] + " ";
      for (const std::string& a : addresses) out += a + " ";
      out += "\n";
    }
  }
  PrintText(out);
}

// "operate_register.dump": per device its readable and writable registers
// and their operation names.
int OperateRegisterMode() {
  std::string text;
  for (const std::string& device : DeviceList(false)) {
    OperateRegTable table(device, 0);
    text += device + ":\n";
    // The separator goes in front of every name but the first, so the two List lines end without a
    // space. The two cmd lines put a space after each name and therefore end with one.
    const auto join = [](const std::vector<std::string>& names) {
      std::string line;
      for (size_t i = 0; i < names.size(); ++i) line += (i ? " " : "") + names[i];
      return line;
    };
    text += "Read List: " + join(table.GetReadableRegNames()) + "\n";
    text += "Read cmd: ";
    // The flag selects the operation name: false for reading the register here, true for writing
    // it further down.
    for (int id : table.GetReadableRegIds()) text += GetOperateRegName(id, false) + " ";
    text += "\n";
    text += "Write List: " + join(table.GetWritableRegNames()) + "\n";
    text += "Write cmd: ";
    for (int id : table.GetWritableRegIds()) text += GetOperateRegName(id, true) + " ";
    text += "\n";
  }
  OutputFile out;
  // The conditions run from left to right and stop at the first failure, so Commit is reached only
  // when the stream took the whole text.
  if (!out.Open("operate_register.dump") || std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size() ||
      !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, "operate_register.dump");
    return TCL_ERROR;
  }
  return TCL_OK;
}

void BypassMode() {
  const std::string text = std::string("Chain scan flags: KD4 MCU on chain ") + TrueFalse(Kd4McuOnChain()) +
                           ", NW2P MCU on chain " + TrueFalse(Nw2pMcuOnChain());
  ReportMessage(MSG_PRG, 1000, text.c_str());
}

}  // namespace

// The four strings come from two CRC values, each shown in both bit orders. CRC1 is the reflected
// calculation and CRC2 its mirror; CRC4 is the other calculation and CRC3 its mirror. If CRC1 ends
// in 01, CRC2 therefore begins with 10.
std::string GetCrc1String(const std::vector<uint8_t>& bytes) { return Bits32(JamCrc(bytes)); }
std::string GetCrc2String(const std::vector<uint8_t>& bytes) { return Bits32(Reverse32(JamCrc(bytes))); }
std::string GetCrc3String(const std::vector<uint8_t>& bytes) {
  return Bits32(Reverse32(GetCrc32Value(bytes.data(), bytes.size())));
}
std::string GetCrc4String(const std::vector<uint8_t>& bytes) {
  return Bits32(GetCrc32Value(bytes.data(), bytes.size()));
}

namespace {

// Compares the -mode word with one name after another and returns from the first match. Only
// attr_block_show, file_info and download_setting ignore letter case: FILE_INFO is accepted, but
// IDCODE ends in the refusal at the bottom. A new mode needs its branch here and its name in that
// refusal's list.
int RunApiTest(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string mode;
  if (!GetOptionString(objc, objv, "-mode", mode)) {
    ReportText("-mode argument is necessary.");
    return TCL_ERROR;
  }
  if (mode == "idcode") {
    if (!cfg::ConfigChipIDCode::Instance()->WriteDeviceIdList()) {
      ReportMessage(MSG_PRG, 8002, "device_id_list.txt");
      return TCL_ERROR;
    }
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
  if (IsEqualNoCase(mode, "attr_block_show")) {
    AttrBlockShowMode();
    return TCL_OK;
  }
  if (mode == "freq_list") {
    FreqListMode();
    return TCL_OK;
  }
  if (mode == "ecc") return EccMode(objc, objv);
  if (mode == "usercode") {
    UsercodeMode();
    return TCL_OK;
  }
  if (mode == "bypass") {
    BypassMode();
    return TCL_OK;
  }
  if (mode == "crc32") return Crc32Mode(objc, objv);
  if (mode == "stateholdio") {
    StateHoldIoMode();
    return TCL_OK;
  }
  if (mode == "check_bin") return CheckBinMode(objc, objv);
  if (IsEqualNoCase(mode, "file_info")) return FileInfoMode(interp, objc, objv);
  if (IsEqualNoCase(mode, "download_setting")) return DownloadSettingMode();
  if (mode == "cpld_flash") return CpldFlashMode();
  if (mode == "user_flash") {
    // Each vendor:device entry is handed to the flash database; a refused
    // entry has been reported there, and the next entries are still tried.
    std::vector<std::string> entries;
    // Without -g there are no entries, and the mode ends with TCL_OK having added nothing.
    GetOptionList(interp, objc, objv, "-g", entries);
    for (const std::string& entry : entries) {
      const size_t colon = entry.find(':');
      // An entry without a colon cannot be divided into vendor and device and is passed over
      // without a message.
      if (colon == std::string::npos) continue;
      const size_t second = entry.find(':', colon + 1);
      FlashInfo info;
      info.vendor = entry.substr(0, colon);
      // The device ends at a second colon if there is one. In "ab:cd:ef" the colons are at 2 and
      // 5, so the length is 5 - 2 - 1 = 2 and the device is "cd"; the rest is ignored.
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
    if (!out.Open("flash_list.txt") || std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size() ||
        !out.Commit()) {
      ReportMessage(MSG_PRG, 8002, "flash_list.txt");
      return TCL_ERROR;
    }
    return TCL_OK;
  }
  if (mode == "start_addr") {
    StartAddrMode();
    return TCL_OK;
  }
  if (mode == "operate_register") return OperateRegisterMode();
  // A word that names no mode is refused, with the modes that exist.
  std::string text = "api_test: unknown mode " + mode +
                     ", the modes are: idcode 3rd_dev attr_block_show freq_list stateholdio ecc check_bin "
                     "usercode bypass crc32 user_flash flash_list file_info download_setting cpld_flash "
                     "start_addr operate_register";
  ReportText(text);
  // The text also becomes the command's result, so a script that catches the error can read it.
  // The interpreter may be null, in which case only the message is given.
  if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_ERROR;
}

}  // namespace

int ApiTestCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // Tcl calls commands through a C interface that exceptions must not cross, so those derived from
  // std::exception end here as a reported message and TCL_ERROR.
  try {
    return RunApiTest(interp, objc, objv);
  } catch (const std::exception& e) {
    ReportText(std::string("api_test: ") + e.what());
    return TCL_ERROR;
  }
}

namespace {

// Every ".csv" (any letter case) replaced by `ext`; a name without one gets
// `ext` appended, so the output never replaces the table itself.
std::string OutputName(const std::string& table, const std::string& ext) {
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < table.size();) {
    // The length test keeps the comparison to full four-character pieces. With ".h" as the
    // extension, both "map.CSV" and "map" give "map.h".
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
  // Commas pass through unchanged and none are added, which GenDeviceMappingCmd relies on when it
  // divides the escaped line into cells.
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
    // Empty cells are kept so that columns stay in place: "a,,b" gives three cells, "a," gives two
    // and an empty line gives one empty cell. Quotes have no special meaning, so a comma inside
    // them still divides.
    const size_t comma = line.find(',', start);
    cells.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return cells;
}

bool WriteHeaderFile(const std::string& name, const std::vector<std::string>& lines) {
  // The temporary file lies in the directory of the final name, so the rename stays within one
  // file system. The process id keeps two processes writing the same header from sharing a
  // temporary file.
  const std::string temp = name + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) return false;
    out << "#pragma once\n#include <vector>\n#include <string>\n"
        << "const std::vector<std::vector<std::string>> device_table = {\n";
    for (const std::string& l : lines) out << l << '\n';
    out << "};\n";
    // Closed before the test because buffered data may be written only now, and an error at that
    // point would go unnoticed if the destructor closed the file.
    out.close();
    if (out.fail()) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  // The rename puts the finished file in place of an existing header in one step. On any failure
  // before it the old header is left as it was.
  std::filesystem::rename(temp, name, ec);
  if (!ec) return true;
  std::filesystem::remove(temp, ec);
  return false;
}

}  // namespace

// Reads the table once and builds two forms of it side by side: cells for the text table and ready
// source lines for the C++ header. The -format option then decides which of the two is written.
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
    // getline removes only the line feed, so a file with CR LF line ends would otherwise keep the
    // CR, and its blank lines would not count as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string trimmed = TrimText(line);
    const bool heading = trimmed.size() >= 3 && IsEqualNoCase(trimmed.substr(0, 3), "FAM");
    if (heading) {
      // The heading goes into the header as a comment, so device_table holds data lines only.
      header_lines.push_back("////" + trimmed);
    } else {
      std::string out = "{\"";
      // The line is escaped first and divided at its commas afterwards. The other order would
      // escape the quotes added here as well. The line a,b becomes {"a", "b"}, with the comma that
      // ends each row.
      for (char c : LiteralText(trimmed)) {
        if (c == ',')
          out += "\", \"";
        else
          out += c;
      }
      out += "\"},";
      header_lines.push_back(std::move(out));
    }
    // Headings are kept here too, so the text table has its title row, and a file holding nothing
    // but a heading passes the test for empty rows below.
    rows.push_back(SplitCells(trimmed));
  }
  if (rows.empty()) {
    ReportText("Got device mapping failed.");
    return TCL_ERROR;
  }
  if (format) {
    // For map.csv this branch writes map.txt, while the other one writes map.h.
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
