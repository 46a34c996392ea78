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
  if (w.empty()) return false;
  if (w[0] == '-' && w.size() > 1 && std::isalpha(static_cast<unsigned char>(w[1]))) {
    return std::all_of(w.begin() + 1, w.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
  }
  return std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::vector<std::string> ModePartWords(const DownloadRunState& s) {
  std::vector<std::string> w;
  if (!s.command_mode.empty()) w.push_back(s.command_mode);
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
  return dot == std::string::npos ? file : file.substr(dot + 1);
}

int SpeedNumber(const DownloadRunState& s) { return s.speed_shown ? s.speed_index + 2 : 6; }

std::string OptionKind(const std::string& file) {
  std::string kind = FileKind(file);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  return kind;
}

std::vector<std::string> DownloadCommandWords(const DownloadRunState& s) {
  const std::string file = RunFile(s);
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

std::string CheckRunFiles(const DownloadRunState& s, int* title_kind) {
  if (title_kind) *title_kind = 0;
  if (s.hex2_shown && TrimText(s.hex2).empty()) return "Please select a hex file ...";
  if (s.default_bit_shown && s.golden_bit_shown && (TrimText(s.default_bit).empty() || TrimText(s.golden_bit).empty())) {
    if (title_kind) *title_kind = 1;
    return "Choose a <b>BIT</b> file in Mode Selection table, and try again!";
  }
  if (s.rdbk_shown && TrimText(s.rdbk).empty()) return "Please select a save file ...";
  return {};
}

}  // namespace dl_gui
