// gen_error_bit_file: a copy of a CPLD bitstream with the fuse bits that a
// word-line/bit-line log names inverted, each frame record carrying a new
// CRC-16 and the file a new transfer CRC.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/crc_text.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "config/frame/flash_fuse_layout.h"
#include "config/svfgen/bit_content.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Frame 0's CRC-16 runs over this prefix followed by the frame's fuses.
const char* const kFrame0CrcPrefix = "11101100111100000000010010101110";
// Records of this many bits carry one frame (fuses, CRC-16, 32 zero bits).
constexpr size_t kFrameRecordBits = 2664;

// A bit-line text as a 32-bit number; false when it does not fit.
bool BitLineNumber(const std::string& text, int32_t& out) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Word-line text -> bit lines to invert, read line by line (CR LF or LF).
bool ReadErrorMap(const std::string& path, std::map<std::string, std::set<int32_t>>& errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string wl, bl;
    cfg::ParseWlBl(line, wl, bl);
    if (bl.empty()) continue;
    int32_t b = 0;
    if (!BitLineNumber(bl, b)) {
      Refuse("invalid log line : " + line);
      continue;
    }
    errors[wl].insert(b);
  }
  return true;
}

}  // namespace

int GenErrorBitFileCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string bit_path, log_path, out_path;
  GetOptionString(objc, objv, "-bit", bit_path);
  GetOptionString(objc, objv, "-log", log_path);
  GetOptionString(objc, objv, "-out", out_path);

  std::map<std::string, std::set<int32_t>> errors;
  if (!ReadErrorMap(log_path, errors)) {
    Refuse("open log file failed!");
    return TCL_ERROR;
  }
  {
    std::ifstream probe(bit_path, std::ios::binary);
    if (bit_path.empty() || !probe) {
      Refuse("open bit file failed!");
      return TCL_ERROR;
    }
  }
  const ChipType chip(bittool::DeviceOfFile(bit_path));
  if (!FamilyRowOf(chip).flash_based) {
    Refuse("Current command only support cpld device.");
    return TCL_ERROR;
  }
  PartialBitContent content;
  bittool::CpldBitFile file;
  if (!GetPartialBitContentFromFile(bit_path, chip, content) || !bittool::ReadCpldBitFile(bit_path, file)) {
    Refuse("Get bit content fail!");
    return TCL_ERROR;
  }

  // Every frame is rebuilt (changed or not) with a fresh CRC-16; `changed`
  // marks those that carry an inverted bit.
  std::vector<std::string> rebuilt;
  std::vector<bool> changed;
  rebuilt.reserve(content.frame_vec.size());
  for (size_t i = 0; i < content.frame_vec.size(); ++i) {
    std::string frame = content.frame_vec[i];
    const std::string key = std::to_string(i);
    bool hit = false;
    const auto it = errors.find(key);
    if (it != errors.end()) {
      for (int32_t b : it->second) {
        const auto pos = static_cast<uint32_t>(b);
        if (pos < frame.size()) {
          frame[pos] = frame[pos] == '0' ? '1' : frame[pos] == '1' ? '0' : frame[pos];
          hit = true;
        } else {
          std::printf("Position out of range\n");
          std::fflush(stdout);
        }
      }
    }
    const std::string crc = GetCrc16BitString(key == "0" ? kFrame0CrcPrefix + frame : frame);
    rebuilt.push_back(frame + crc + std::string(32, '0'));
    changed.push_back(hit);
  }

  // Frame records take the rebuilt frames in order.
  size_t next = 0;
  for (std::string& r : file.records)
    if (r.size() == kFrameRecordBits && next < rebuilt.size()) r = rebuilt[next++];
  for (size_t i = next; i < rebuilt.size(); ++i)
    if (changed[i]) {
      Refuse("Frame " + std::to_string(i) + " has no frame record to be written to.");
      return TCL_ERROR;
    }

  std::string body;
  for (const std::string& r : file.records) bittool::AppendRecordBytes(body, r);
  // The header without its closing empty line and the old transfer CRC.
  std::vector<std::string> header = file.header;
  if (!header.empty() && header.back().empty()) header.pop_back();
  if (!header.empty() && StartsWithNoCase(header.back(), "# Transfer CRC")) header.pop_back();
  std::string out;
  for (const std::string& line : header) out += line + "\n";
  out += "# Transfer CRC: " + bittool::CrcBitText(body) + "\n\n";
  if (out_path.empty()) {
    Refuse("open out file failed!");
    return TCL_ERROR;
  }
  if (!bittool::WriteOutputParts(out_path, bit_path, {std::string_view(out), std::string_view(body)})) {
    Refuse("open out file failed!");
    return TCL_ERROR;
  }
  return TCL_OK;
}
