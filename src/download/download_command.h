// The download command line of the download window, built from a record of
// the window's state (what each parameter cell shows and whether it is
// shown).  Pure functions: no widget, no file and no command is touched.
//
// Every value that comes from a widget, a path or the settings enters the
// line as one Tcl word (QuotedTclWord), so the command receives it
// character for character and the interpreter substitutes nothing in it.
// Paths keep their "/" separators; the window passes them absolute, so a
// file whose name starts with "-" is never taken for an option word.
#pragma once

#include <string>
#include <vector>

namespace dl_gui {

struct DownloadRunState {
  std::string selected_file;      // the selected row's file (absolute path)
  std::string command_mode;       // GetCommandLineMode of the GUI mode
  std::string device;             // the device box's device name
  int cable = 0;                  // the device item's cable index
  bool download_debug = false;    // the process-wide download-debug flag
  std::string error_max = "4096"; // error-limit text (not gated by shown)
  bool golden_lock_shown = false;
  bool golden_lock_checked = false;
  bool golden_lock_allowed = false;  // CheckGoldenAddrForFile of the device
  bool data_length_shown = false;
  std::string data_length;
  bool start_addr_shown = false;
  std::string start_addr;
  bool hex2_shown = false;
  std::string hex2;
  bool speed_shown = false;
  int speed_index = 0;
  bool flash_size_shown = false;
  std::string flash_size;  // e.g. "16Mbits"
  bool default_bit_shown = false;
  std::string default_bit;
  bool golden_bit_shown = false;
  std::string golden_bit;
  bool sector_shown = false;
  int sector_index = 0;  // 0 "64k", 1 "4k"
  bool rdbk_shown = false;
  std::string rdbk;
};

// The words of the mode part: the command-line mode, then -error_max,
// -golden_lock, -data_length, -start_addr and -hex2 with their values.
std::vector<std::string> ModePartWords(const DownloadRunState& s);

// The file of the run: the default-bit text when that cell is shown, else
// the selected file.
std::string RunFile(const DownloadRunState& s);

// The suffix of a file (text after the last '.', case kept), "bit" for an
// empty file name.
std::string FileKind(const std::string& file);

// The kind of the file's option word: FileKind in lower case (the command's
// option words are lower case, so "UP.BIT" is passed after "-bit").
std::string OptionKind(const std::string& file);

// The speed number of -spd: speed index + 2 when shown, else 6.
int SpeedNumber(const DownloadRunState& s);

// The words of the command, option words and values in order.
std::vector<std::string> DownloadCommandWords(const DownloadRunState& s);

// The command line: the words joined by single blanks, every value quoted
// as one Tcl word; option words and numbers stand bare.
std::string BuildDownloadCommand(const DownloadRunState& s);

// The file checks before a run; empty when the run may go on, else the
// message and, in *title_kind, 0 for "WARNING" or 1 for the product title.
std::string CheckRunFiles(const DownloadRunState& s, int* title_kind);

}  // namespace dl_gui
