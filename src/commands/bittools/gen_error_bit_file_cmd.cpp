// gen_error_bit_file: a copy of a CPLD bitstream with the fuse bits that a
// word-line/bit-line log names inverted, each frame record carrying a new
// CRC-16 and the file a new bitstream CRC and transfer CRC.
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

// Frame 0's CRC-16 runs over the record before the first frame record (the
// stream's frame command, which carries the family's frame count) followed
// by the frame's fuses, as change_cpld_frame computes it; a stream whose
// first record is a frame takes the command of a KV4030 stream.
const char* const kFrame0CrcPrefix = "11101100111100000000010010101110";
// A frame record carries the frame's fuses, its CRC-16 and 32 zero bits:
// 48 bits more than the frame, whatever the family's frame length.
constexpr size_t kFrameRecordTailBits = 16 + 32;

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
// A bit line that is no 32-bit number is reported and sets `bad`: the
// command then fails rather than write a file without that error.
bool ReadErrorMap(const std::string& path, std::map<std::string, std::set<int32_t>>& errors, bool& bad) {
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
      bad = true;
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
  bool bad_line = false;
  if (!ReadErrorMap(log_path, errors, bad_line)) {
    Refuse("open log file failed!");
    return TCL_ERROR;
  }
  if (bad_line) return TCL_ERROR;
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
  // The log's bit lines are fuse bit lines as get_bit_info reports them,
  // without the family's dummy bits: each is placed in the shifted frame
  // past the dummy blocks in front of it.
  uint64_t layout_length = 0;
  std::vector<int32_t> dummy_at, dummy_bits;
  if (cfg::GetFlashFuseLayout(chip, layout_length, dummy_at, dummy_bits, 0) != 0) return TCL_ERROR;

  // Every frame is rebuilt (changed or not) with a fresh CRC-16; `changed`
  // marks those that carry an inverted bit.
  std::string frame0_prefix = kFrame0CrcPrefix;
  for (size_t k = 0; !content.frame_vec.empty() && k < file.records.size(); ++k)
    if (file.records[k].size() == content.frame_vec[0].size() + kFrameRecordTailBits) {
      if (k > 0) frame0_prefix = file.records[k - 1];
      break;
    }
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
        const int64_t pos = b < 0 ? -1 : cfg::FuseBitToFramePosition(dummy_at, dummy_bits, b);
        if (pos >= 0 && static_cast<uint64_t>(pos) < frame.size()) {
          const size_t p = static_cast<size_t>(pos);
          frame[p] = frame[p] == '0' ? '1' : frame[p] == '1' ? '0' : frame[p];
          hit = true;
        } else {
          std::printf("Position out of range\n");
          std::fflush(stdout);
        }
      }
    }
    const std::string crc = GetCrc16BitString(key == "0" ? frame0_prefix + frame : frame);
    rebuilt.push_back(frame + crc + std::string(32, '0'));
    changed.push_back(hit);
  }

  // Frame records (each as long as its rebuilt frame) take the rebuilt
  // frames in order.
  size_t next = 0;
  for (std::string& r : file.records)
    if (next < rebuilt.size() && r.size() == content.frame_vec[next].size() + kFrameRecordTailBits)
      r = rebuilt[next++];
  for (size_t i = next; i < rebuilt.size(); ++i)
    if (changed[i]) {
      Refuse("Frame " + std::to_string(i) + " has no frame record to be written to.");
      return TCL_ERROR;
    }

  std::string body, bits;
  for (const std::string& r : file.records) {
    bittool::AppendRecordBytes(body, r);
    bits += r;
  }
  // The header without its closing empty line and the old transfer CRC.
  std::vector<std::string> header = file.header;
  if (!header.empty() && header.back().empty()) header.pop_back();
  if (!header.empty() && StartsWithNoCase(header.back(), "# Transfer CRC")) header.pop_back();
  std::string out;
  for (const std::string& line : header) {
    // The data changed: the old bitstream CRC would make the loaders
    // refuse the file, so it is computed again over the new records.
    if (!ContainsNoCase(line, "architecture") && ContainsNoCase(line, "Bitstream CRC"))
      out += "# Bitstream CRC: " + GetCrc32BitStringFromBits(bits) + "\n";
    else
      out += line + "\n";
  }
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
