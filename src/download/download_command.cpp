/*
 * Turns a record of the window's state into one download command line and decides whether a run
 * may start. DownloadCommandWords collects the words in a fixed order, taking the file from
 * RunFile and the mode part from ModePartWords; BuildDownloadCommand then quotes and joins them.
 * CheckDownloadStart works through the possible refusals and returns the first that applies,
 * asking the caller's query functions for what the record does not hold. It belongs before the
 * building step and on the same record, because the builder refuses nothing itself.
 */
#include "download/download_command.h"

#include <algorithm>
#include <cctype>

#include "ui/tcl_word.h"
#include "ui/text_compare.h"

namespace dl_gui {
namespace {

// The text with every "Mbits" removed, letter case ignored.
std::string WithoutMbits(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // Compares five characters at a time: "16Mbits" copies '1' and '6', matches at i = 2, jumps to
    // 7 and yields "16". With fewer than five characters left, the rest is copied unchanged.
    if (i + 5 <= text.size()) {
      std::string part = text.substr(i, 5);
      std::transform(part.begin(), part.end(), part.begin(), [](unsigned char c) { return std::tolower(c); });
      if (part == "mbits") {
        i += 5;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Words that the code writes itself (option words, numbers) stand bare.
bool IsOwnWord(const std::string& w) {
  // A bare empty word would vanish between two blanks and shift the words after it, so it is left
  // to QuotedTclWord.
  if (w.empty()) return false;
  // A dash needs a letter after it: "-spd" and "-bit2" stand bare, while "-5" falls to the digit
  // test below, fails on its dash and is quoted.
  if (w[0] == '-' && w.size() > 1 && std::isalpha(static_cast<unsigned char>(w[1]))) {
    return std::all_of(w.begin() + 1, w.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
  }
  return std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::vector<std::string> ModePartWords(const DownloadRunState& s) {
  std::vector<std::string> w;
  if (!s.command_mode.empty()) w.push_back(s.command_mode);
  // The limit is compared as text, so "4096" adds nothing while "04096" would be sent as typed.
  if (s.download_debug && s.error_max != "4096") {
    w.push_back("-error_max");
    w.push_back(s.error_max);
  }
  if (s.golden_lock_shown && s.golden_lock_checked && s.golden_lock_allowed) w.push_back("-golden_lock");
  if (s.data_length_shown) {
    w.push_back("-data_length");
    w.push_back(TrimText(s.data_length));
  }
  if (s.start_addr_shown) {
    w.push_back("-start_addr");
    w.push_back(TrimText(s.start_addr));
  }
  // A blank hex cell adds no option here; RunFilesRefusal is what stops such a run.
  if (s.hex2_shown && !TrimText(s.hex2).empty()) {
    w.push_back("-hex2");
    w.push_back(TrimText(s.hex2));
  }
  return w;
}

std::string RunFile(const DownloadRunState& s) { return s.default_bit_shown ? s.default_bit : s.selected_file; }

std::string FileKind(const std::string& file) {
  if (file.empty()) return "bit";
  const size_t dot = file.rfind('.');
  // A name without a dot is returned whole: "up.BIT" gives "BIT", "up" gives "up".
  return dot == std::string::npos ? file : file.substr(dot + 1);
}

// Index 0 gives 2 and index 4 gives 6, the same number that a hidden speed cell stands for.
int SpeedNumber(const DownloadRunState& s) { return s.speed_shown ? s.speed_index + 2 : 6; }

std::string OptionKind(const std::string& file) {
  std::string kind = FileKind(file);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  return kind;
}

std::vector<std::string> DownloadCommandWords(const DownloadRunState& s) {
  const std::string file = RunFile(s);
  // The kind follows RunFile, so a shown default-bit cell also decides the option word and whether
  // -chip is added below.
  const std::string kind = OptionKind(file);
  std::vector<std::string> w = {"download", "-" + kind, file, "-mode"};
  for (const std::string& m : ModePartWords(s)) w.push_back(m);
  w.push_back("-spd");
  w.push_back(std::to_string(SpeedNumber(s)));
  w.push_back("-cable");
  w.push_back(std::to_string(s.cable));
  if (s.flash_size_shown) {
    w.push_back("-flashsize");
    w.push_back(WithoutMbits(s.flash_size));
  }
  if (s.golden_bit_shown) {
    w.push_back("-bit2");
    w.push_back(s.golden_bit);
  }
  if (s.sector_shown) {
    w.push_back("-sec");
    // An index other than 1, also the -1 of an empty box, gives 64.
    w.push_back(s.sector_index == 1 ? "4" : "64");
  }
  if (kind == "svf") {
    w.push_back("-chip");
    w.push_back(s.device);
  }
  if (s.rdbk_shown) {
    w.push_back("-rdbk");
    w.push_back(s.rdbk);
  }
  return w;
}

std::string BuildDownloadCommand(const DownloadRunState& s) {
  const std::vector<std::string> words = DownloadCommandWords(s);
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) line += ' ';
    // The command word and the file's option word are the code's own; a
    // file kind made of odd characters is quoted like any value.
    if (i == 0 || IsOwnWord(words[i]))
      line += words[i];
    else
      line += QuotedTclWord(words[i]);
  }
  return line;
}

namespace {

// The file checks of a run as its refusal (id empty when they pass).
StartRefusal RunFilesRefusal(const DownloadRunState& s) {
  StartRefusal r;
  // Set before the tests, so a passing result carries it too; callers go by the id or the text.
  r.running = true;
  if (s.hex2_shown && TrimText(s.hex2).empty()) {
    r.id = "hex_file";
    r.text = "Please select a hex file ...";
  } else if (s.default_bit_shown && s.golden_bit_shown &&
             (TrimText(s.default_bit).empty() || TrimText(s.golden_bit).empty())) {
    r.id = "bit_files";
    r.title = RefusalTitle::kProduct;
    r.text = "Choose a <b>BIT</b> file in Mode Selection table, and try again!";
  } else if (s.rdbk_shown && TrimText(s.rdbk).empty()) {
    r.id = "save_file";
    r.text = "Please select a save file ...";
  }
  return r;
}

StartRefusal Refusal(const char* id, RefusalBox box, RefusalTitle title, std::string text) {
  StartRefusal r;
  r.id = id;
  r.box = box;
  r.title = title;
  r.text = std::move(text);
  return r;
}

// The line under a bit-box mismatch: the device the file was built for and
// the one on the cable, so the user knows which to change.
std::string MismatchDetail(const DownloadRunState& s, const DownloadStartQueries& q, bool golden) {
  // This query may be left unset; the file then counts as one whose device is unknown.
  std::string built_for = q.bit_built_for ? q.bit_built_for(golden) : std::string();
  if (built_for.empty()) built_for = "a device it does not name";
  return "The file was built for " + built_for + ", the device found is " + s.device + ".\n";
}

}  // namespace

const char kDeviceNotFoundText[] =
    "Device not found!Please check whether the FPGA JTAG circuit is normal,whether the FPGA power supply is "
    "normal,or whether the JTAG downloader is properly connected.";

bool IsIdentifiedDevice(const std::string& name) {
  return !name.empty() && name != "No hardware" && name != "USB cable is connected" && name != "Unknown cable";
}

std::string CheckRunFiles(const DownloadRunState& s, int* title_kind) {
  const StartRefusal r = RunFilesRefusal(s);
  if (title_kind) *title_kind = r.title == RefusalTitle::kProduct ? 1 : 0;
  return r.text;
}

StartRefusal FlashParametersRefusal(const DownloadRunState& s) {
  FlashParamFields p;
  p.start_addr = s.start_addr;
  p.start_shown = s.start_addr_shown;
  p.start_enabled = s.start_addr_edit_enabled;
  p.data_length = s.data_length;
  p.length_shown = s.data_length_shown;
  p.length_enabled = s.data_length_enabled;
  p.flash_size = s.flash_size;
  p.update_shown = s.update_shown;
  p.update_index = s.update_index;
  p.sector_index = s.sector_index;
  StartRefusal r;
  // The message comes back as the result and the field to focus through r.focus. An empty message
  // means that the fields pass, and the id stays empty.
  r.text = CheckFlashParameters(p, r.focus);
  if (!r.text.empty()) r.id = "parameter";
  return r;
}

StartRefusal CheckDownloadStart(const DownloadRunState& s, const DownloadStartQueries& q) {
  using B = RefusalBox;
  using T = RefusalTitle;
  if (s.eram_busy)
    return Refusal("eram_busy", B::kCritical, T::kCritical,
                   "ERAM Editor is acquiring data now,please stop it and then start to download ...");
  if (!IsIdentifiedDevice(s.device)) return Refusal("no_device", B::kWarning, T::kWarning, kDeviceNotFoundText);
  const std::string& file = s.selected_file;
  // The queries here and below are called without a test for being set, and an empty std::function
  // throws when called, so the caller has to fill them in; bit_built_for alone may stay unset.
  if (!q.spi_bin_input(s.gui_mode, file)) {
    if (!q.default_bit_matches())
      return Refusal("default_mismatch", B::kCritical, T::kProduct,
                     "The default bit is not match with the device.\n" + MismatchDetail(s, q, false));
    if (!q.golden_bit_matches())
      return Refusal("golden_mismatch", B::kCritical, T::kProduct,
                     "The golden bit is not match with the device.\n" + MismatchDetail(s, q, true));
  }
  if (file.empty())
    return Refusal("no_file", B::kWarning, T::kProduct,
                   "Choose a <b>BIT</b> file in table, and try again;\nOr you can click \"Add\" to add BIT file!");
  if (s.data_length_shown && s.start_addr_shown) {
    StartRefusal r = FlashParametersRefusal(s);
    if (!r.id.empty()) return r;
  }
  // An SVF file has no header to match against the device: the command
  // names the device itself (-chip).  Only the empty-field check applies.
  std::string message;
  const bool input_ok =
      (EndsWithNoCase(file, ".svf") && !s.gui_mode.empty()) || q.input_file_fits(s.gui_mode, s.device, file, message);
  // The address query is reached only when the file fits, so message holds the reason of the one
  // check that failed. An empty address skips the query.
  if (!input_ok || (s.start_addr_shown && !s.start_addr.empty() &&
                    !q.flash_addr_inside(s.flash_size, s.start_addr, message)))
    return Refusal("input_check", B::kWarning, T::kProduct, message);
  StartRefusal files = RunFilesRefusal(s);
  if (!files.id.empty()) return files;
  // Programming the flash is let through while a capture runs; the other modes are refused.
  if (s.command_mode != kProgramFlashMode && s.capture_busy) {
    StartRefusal r = Refusal("capture_busy", B::kCritical, T::kCritical,
                             "It cannot download bits, because \nTracelens is acquiring data from device");
    r.running = true;
    return r;
  }
  return {};
}

}  // namespace dl_gui
