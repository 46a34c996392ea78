// adsr_to_fuse, frameaddr_to_fuse and fuse_to_adsr: one location at a time
// between the frame view and the fuse (word line, bit line) view of an
// SRAM-family device, printed on standard output.
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>

#include "arch/chip_type.h"
#include "commands/bittools/bittools_commands.h"
#include "config/frame/frames2data.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"

namespace {

void Fail(const char* tag, const std::string& detail) { ReportMessage(MSG_PRG, 8001, tag, detail.c_str()); }

// The device of the -chip option (into `chip`) and its frame geometry; null
// when -chip is missing (reported under `tag`) or the device has none.
std::unique_ptr<cfg::Frames2Data> RequiredChipGeometry(int objc, Tcl_Obj* const objv[], const char* tag,
                                                       ChipType& chip) {
  std::string chip_name;
  if (!GetOptionString(objc, objv, "-chip", chip_name)) {
    Fail(tag, "-chip is required");
    return nullptr;
  }
  chip = ChipType(chip_name);
  return cfg::CreateFrames2Data(chip);
}

// The whole text as a signed 32-bit decimal number (optional sign).
bool ParseWholeInt(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// An unsigned number read from the start of the text: leading blanks and a
// sign allowed, reading stops at the first other character.  No digit, or
// a value beyond 32 bits, fails with the reader's text.
bool ParseLeadingUnsigned(const std::string& text, uint32_t& value, std::string& error) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  if (i == text.size() || text[i] < '0' || text[i] > '9') {
    error = text + ": not a decimal number";
    return false;
  }
  uint64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    if (v > 0xFFFFFFFFull) {
      error = text + ": out of range 0 to 4294967295";
      return false;
    }
  }
  value = static_cast<uint32_t>(neg ? (0 - v) : v);
  return true;
}

void PrintWlBl(uint32_t wl, uint32_t bl) {
  std::cout << "wl = " << wl << "\n" << "bl = " << bl << std::endl;
}

}  // namespace

int AdsrToFuseCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  static const char* kTag = "AdsrToFuse:";
  static const char* kNames[] = {"row", "sec", "col", "mif", "fid"};
  int32_t v[5] = {};
  for (int i = 0; i < 5; ++i) {
    const std::string text = GetPositionalArg(objc, objv, kNames[i]);
    if (!ParseWholeInt(text, v[i])) {
      Fail(kTag, "bad lexical cast: source type value could not be interpreted as target");
      return TCL_ERROR;
    }
  }
  ChipType chip;
  auto geo = RequiredChipGeometry(objc, objv, kTag, chip);
  if (!geo) return TCL_ERROR;
  const bool kv7000 = FamilyRowOf(chip).Nw3Frames();
  const cfg::FrameAddress addr(v[0], v[1], v[2], v[3], kv7000 ? 1 : 0);
  const uint32_t word = kv7000 ? ((static_cast<uint32_t>(v[0]) * 64u + static_cast<uint32_t>(v[1])) * 1024u +
                                  static_cast<uint32_t>(v[2])) * 128u + static_cast<uint32_t>(v[3])
                               : ((static_cast<uint32_t>(v[0]) * 4u + static_cast<uint32_t>(v[1])) * 1024u +
                                  static_cast<uint32_t>(v[2])) * 128u + static_cast<uint32_t>(v[3]);
  uint32_t wl = 0, bl = 0;
  geo->FrameAddrToFuse(word, static_cast<uint32_t>(v[4]), wl, bl);
  cfg::PrintFrameAddress(std::cout, addr);
  std::cout << "-----------------\n";
  PrintWlBl(wl, bl);
  return TCL_OK;
}

int FrameaddrToFuseCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  static const char* kTag = "FrameAddrToFuse:";
  const std::string frame_text = GetPositionalArg(objc, objv, "frame");
  const std::string dword_text = GetPositionalArg(objc, objv, "dword");
  const std::string bit_text = GetPositionalArg(objc, objv, "bit");
  ChipType chip;
  auto geo = RequiredChipGeometry(objc, objv, kTag, chip);
  if (!geo) return TCL_ERROR;
  uint32_t dword = 0, bit = 0, frame = 0;
  std::string error;
  for (auto [name, text, out] : {std::tuple{"dword", &dword_text, &dword}, std::tuple{"bit", &bit_text, &bit},
                                  std::tuple{"frame", &frame_text, &frame}}) {
    if (!ParseLeadingUnsigned(*text, *out, error)) {
      Fail(kTag, std::string(name) + " " + error);
      return TCL_ERROR;
    }
  }
  // The same offset as print_frame and get_bit_info: 32 bits per word.
  const uint32_t offset = dword * 32u + bit;
  uint32_t wl = 0, bl = 0;
  geo->FrameAddrToFuse(frame, offset, wl, bl);
  PrintWlBl(wl, bl);
  return TCL_OK;
}

int FuseToAdsrCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  static const char* kTag = "FuseToAdsr:";
  std::string chip_name;
  const bool has_chip = GetOptionString(objc, objv, "-chip", chip_name);
  if (!has_chip && !HasOption(objc, objv, "-chip")) {
    Fail(kTag, "-chip is required");
    return TCL_ERROR;
  }
  int wl = 0, bl = 0;
  if (!GetOptionInt(objc, objv, "-wl", wl)) {
    Fail(kTag, "-wl is required");
    return TCL_ERROR;
  }
  if (!GetOptionInt(objc, objv, "-bl", bl)) {
    Fail(kTag, "-bl is required");
    return TCL_ERROR;
  }
  if (chip_name.empty()) return TCL_ERROR;
  const ChipType chip(chip_name);
  auto geo = cfg::CreateFrames2Data(chip);
  if (!geo) return TCL_ERROR;
  uint32_t idx = 0;
  const cfg::FrameAddress a = geo->FuseToFrameAddr(static_cast<uint32_t>(wl), static_cast<uint32_t>(bl), idx);
  cfg::PrintFrameAddress(std::cout, a);
  std::cout << "\tidx = " << idx << std::endl;
  return TCL_OK;
}
