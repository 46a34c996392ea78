// Command lines of the device chain window, as word lists: every value that
// comes from a field, a table cell, a device description or the file
// system is one word of the line, whatever characters it holds, and Text()
// shows it as QuotedTclWord gives it.  Pure functions: no widget, no file
// is touched (the SVF path's folder is created by the caller).
#pragma once

#include <string>
#include <vector>

#include "ui/command_line.h"

namespace dl_gui {

// The options record of one chain device's SVF file (the options dialog
// fills it; the window turns it into one svfgen line).
struct SVF_PROPERTY {
  std::string svf_file;
  int mode = 0;
  bool add_comments = false;
  bool enable_header = false;
  std::string flash_name;
  bool use_tool = false;
  std::string len_mode = "normal";
  bool bg_mode = false;
  bool rf_mode = true;
  bool verify = false;
  bool programn_pin_low = false;
  std::string freq = "1MHz";
  std::string start_addr;
  std::string erase_area;
  std::string burst_mode = "jtag_burst";
  bool golden_lock = false;
  std::string usrdata_file;
  std::string usrdata_addr;
  std::string riscv_hex;
  bool enable_loop = false;
  bool enable_hir_hdr_tir_tdr = true;
  bool stateholdio = false;
  bool non_burst = true;
  bool gen_zep = false;
  bool zep_full = false;
  int flow = 0;
};

// What the svfgen line of a row reads from the window besides the record.
struct SvfRowWords {
  std::string file;        // the row's File text, trimmed (relative where the caller could)
  std::string level_text;  // the row's Level text as it stands
  std::string bypass;      // the bypass texts of all rows joined by '_'
  std::string svf_path;    // the SVF path as NormalizeSvfPath gives it (relative where asked)
  int total = 1;           // the number of chain buttons (mode 4)
};

// Mode numbers 0-10: the scan word ("" outside), the button text and the
// failure text of each.
const char* SvfScanWord(int mode);
const char* SvfModeButtonText(int mode);
const char* SvfModeFailureText(int mode);

// `svf_file` with ".svf" appended when it does not end with it (case
// sensitive), every '\' turned into '/'.
std::string NormalizeSvfPath(const std::string& svf_file);
// The folder part (before the last '/'), empty without '/'.
std::string SvfPathFolder(const std::string& path);
// The Level text read as svfgen's -level: 1 for an empty text, the trimmed
// text as a decimal number, 0 when it is not one.
int SvfLevel(const std::string& level_text);
// Bypass texts (trimmed) joined by '_'.
std::string JoinBypass(const std::vector<std::string>& texts);

// The svfgen line of one row; nullopt-like: a line of no words for a mode
// outside 0-10.
CommandLine BuildSvfgenLine(const SVF_PROPERTY& p, const SvfRowWords& row);

// "read_device_id -total N -level P -bypass B -cable C".
CommandLine BuildReadDeviceIdLine(int total, int level, const std::string& bypass, int cable);
// "program_svf -svf PATH -spd S -cable C" (the path as it is, untrimmed).
CommandLine BuildProgramSvfLine(const std::string& svf_path, int speed, int cable);
// "svfgen -svf OUT -merge LIST": the list one word, each file one element.
CommandLine BuildMergeLine(const std::string& output, const std::vector<std::string>& files);
// The merge dialog's output name: ".svf" appended unless it ends with it.
std::string MergeOutputName(const std::string& output);
// "read_flash -start_addr A -length L -output F -level V -total N"
// ("rdbk_spi.hex" for an empty F).
CommandLine BuildReadFlashLine(const std::string& start_addr, const std::string& length, const std::string& file,
                               int level, int total);
// "read_sram -level V -total N -output F [-row_num R]" ("rdbk_sram.dat" for
// an empty F).
CommandLine BuildReadSramLine(const std::string& row_num, const std::string& file, int level, int total);

}  // namespace dl_gui
