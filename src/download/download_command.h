// The download command line of the download window and the checks of its
// Run action, built from a record of the window's state (what each
// parameter cell shows and whether it is shown).  Pure functions: no
// widget, no file and no command is touched; the checks that read a file
// ask it through the functions they are given.
//
// Every value that comes from a widget, a path or the settings enters the
// line as one Tcl word (QuotedTclWord), so the command receives it
// character for character and the interpreter substitutes nothing in it.
// Paths keep their "/" separators; the window passes them absolute, so a
// file whose name starts with "-" is never taken for an option word.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/flash/flash_queries.h"

namespace dl_gui {

// The `download -mode` word of programming the SPI flash (a run of it asks
// before the flash is cleared).
inline constexpr char kProgramFlashMode[] = "program_spi";

// The text of the refusal for a device entry that names no found device.
extern const char kDeviceNotFoundText[];

// A device entry's name that stands for a device found on the cable, not
// for a cable without one (or no cable at all).  Compared with case.
bool IsIdentifiedDevice(const std::string& name);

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
  // What the run's checks read besides the cells above.
  std::string gui_mode;             // the mode box's text
  bool eram_busy = false;           // GUI parameter bram_editor_busy is "1"
  bool capture_busy = false;        // the worker reports the logic analyser busy
  bool start_addr_edit_enabled = true;  // the start-address line edit (true without one)
  bool data_length_enabled = true;
  bool update_shown = false;
  int update_index = 0;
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

// What the checks of a run ask outside the state record: each reads a file
// or may report to the log, so it is asked only when its check is reached.
struct DownloadStartQueries {
  // CheckSpiBinInputFile (mode text, file): a raw SPI image, no device to match.
  std::function<bool(const std::string& mode, const std::string& file)> spi_bin_input;
  // The default / golden bit box's file is one for the device.
  std::function<bool()> default_bit_matches;
  std::function<bool()> golden_bit_matches;
  // The device the default (false) or golden (true) file was built for, as
  // its header names it; empty when unknown.  Asked only after a mismatch.
  std::function<std::string(bool golden)> bit_built_for;
  // CheckInputFileForMode (mode text, device, file): the reason in `message`.
  std::function<bool(const std::string& mode, const std::string& device, const std::string& file,
                     std::string& message)>
      input_file_fits;
  // The start address lies inside the flash size: the reason in `message`.
  std::function<bool(const std::string& flash_size, const std::string& start_addr, std::string& message)>
      flash_addr_inside;
};

enum class RefusalBox { kWarning, kCritical };
enum class RefusalTitle { kWarning, kCritical, kProduct };  // "WARNING", "CRITICAL", the window's

// A run refused: the box to show (its automation id, kind, title and text).
struct StartRefusal {
  std::string id;  // empty: the run may go on
  RefusalBox box = RefusalBox::kWarning;
  RefusalTitle title = RefusalTitle::kWarning;
  std::string text;
  // Shown once the window has entered its running state (it then goes back).
  bool running = false;
  // The field the window focuses after the box (flash parameters).
  FlashParamFocus focus = FlashParamFocus::kNone;
};

// The flash parameters check (start address, data length) as a "parameter"
// refusal with the field to focus; id empty when the fields pass.
StartRefusal FlashParametersRefusal(const DownloadRunState& s);

// The checks of the Run action, in order, the first failing one given:
// "eram_busy", "no_device", "default_mismatch" and "golden_mismatch" (unless
// the file is a raw SPI image), "no_file", "parameter" (flash parameters,
// when data length and start address are shown), "input_check" (the file
// for the mode and device, then the start address against the flash size),
// then while running "hex_file", "bit_files", "save_file" (CheckRunFiles)
// and, outside the flash programming mode, "capture_busy".  The Run action
// asks before it clears the flash only after these.
StartRefusal CheckDownloadStart(const DownloadRunState& s, const DownloadStartQueries& q);

}  // namespace dl_gui
