/*
 * Turns the engine's read-back bit strings into hex for a file or a message, and exports the
 * recorded program log as SVF. PrintRdbk fetches the strings, converts each one and either passes
 * them to WriteHexLines or joins them into a single message.
 */
#include "config/svf/export_program_log.h"

#include <cstdio>

#include "config/svf/svf_commands.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

std::string ReadbackToHex(const std::string& bits) {
  // For example, "10000000" becomes "00000001" before the conversion to hex.
  std::string reversed(bits.rbegin(), bits.rend());
  std::string hex = BinStrToHexStr(reversed);
  for (char& c : hex) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return hex;
}

bool WriteHexLines(const std::string& path, const std::vector<std::string>& hex_lines, const std::string& input) {
  OutputFile out;
  if (!out.Open(path, input)) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  std::string text;
  for (const auto& line : hex_lines) {
    text += line;
    text += '\n';
  }
  // An empty list skips the write and goes straight to Commit; a short write fails before Commit
  // is reached.
  if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) || !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  return true;
}

bool PrintRdbk(cfg::Svf2Vec* engine, const std::string& path, const std::string& input) {
  std::vector<std::string> bits;
  engine->GetReadbackData(bits);
  if (!path.empty()) {
    std::vector<std::string> hex;
    hex.reserve(bits.size());
    for (const auto& b : bits) hex.push_back(ReadbackToHex(b));
    return WriteHexLines(path, hex, input);
  }
  // Each value is preceded by a tab, so the text starts with one; with no read-back the message
  // still appears, with empty text.
  std::string text;
  for (const auto& b : bits) {
    text += '\t';
    text += ReadbackToHex(b);
  }
  ReportMessage(MSG_PRG, 2507, "PrintRdbk: ", text.c_str());
  return true;
}

// export_program_log -svf <file>: writes the program log as an SVF file.
int ExportProgramLogCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (!LoggingOption) {
    static constexpr const char* kOff = "Logging option is off";
    // The interpreter may be null; the log line is written either way.
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(kOff, -1));
    WriteLogLine(kOff, 0, "");
    return TCL_ERROR;
  }
  std::string path;
  if (!GetOptionString(objc, objv, "-svf", path) || path.empty()) {
    ReportMessage(MSG_PRG, 8001, "ExportLogSvf", "Please specify the log file");
    return TCL_ERROR;
  }
  return cfg::Svf2Vec::Instance()->Recorder().GenSvfFile(path) ? TCL_OK : TCL_ERROR;
}
