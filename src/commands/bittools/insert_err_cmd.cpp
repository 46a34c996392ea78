// insert_err: plants single-bit upsets in a configured SRAM-family device:
// each chosen frame is taken from the bitstream, one bit inverted, and the
// frame written back over JTAG by a nested "program -mode svf".
#include <climits>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/bittools/frame_rewrite.h"
#include "config/frame/frame_address.h"
#include "config/packet/parse_bit.h"
#include "config/svf/cable_hold.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/vecgen.h"
#include "config/packet/bit_file_id.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Hexadecimal digits of at most 32 bits.
bool ParseHex32(const std::string& text, uint32_t& v) {
  const std::string t = TrimText(text);
  if (t.empty() || t.size() > 8) return false;
  v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

struct ErrorPos {
  uint32_t frame;
  uint32_t bit;
};

// One -g entry; false (reported) for an entry that is not hexadecimal or
// wider than 32 bits; `ignored` for a count of parts the command skips.
bool ParseEntry(std::string entry, ErrorPos& pos, bool& ignored) {
  ignored = false;
  const std::string original = entry;
  for (size_t at; (at = ToLowerText(entry).find("0x")) != std::string::npos;) entry.erase(at, 2);
  std::vector<std::string> parts;
  size_t b = 0;
  while (b <= entry.size()) {
    size_t c = entry.find(':', b);
    if (c == std::string::npos) c = entry.size();
    if (c > b) parts.push_back(entry.substr(b, c - b));
    b = c + 1;
  }
  uint32_t a = 0, w = 0, x = 0;
  bool ok = false;
  if (parts.size() == 3) {
    ok = ParseHex32(parts[0], a) && ParseHex32(parts[1], w) && ParseHex32(parts[2], x) && w < 0x08000000u;
    pos = {a, 32 * w + x};
  } else if (parts.size() == 2) {
    ok = ParseHex32(parts[0], a) && ParseHex32(parts[1], x);
    pos = {a, x};
  } else if (parts.size() == 1) {
    ok = ParseHex32(parts[0], x);
    pos = {x >> 12, x & 0xFFFu};
  } else {
    ignored = true;
    return true;
  }
  if (!ok) Refuse("Error position " + original + " is not hexadecimal of at most 32 bits");
  return ok;
}

}  // namespace

int InsertErrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int cable = 0, speed = 1, total = 1, current = 1;
  GetOptionInt(objc, objv, "-cable", cable);
  GetOptionInt(objc, objv, "-spd", speed);
  // The frames are written to the device at the place given: a place that
  // is not a decimal count, 0 or past the chain is refused, not played into
  // another device.  A negative value counts as 1.
  const NumberRange any = NumberRange::Between(INT_MIN, INT_MAX);
  if (!ReadNumberOption(objc, objv, "insert_err:", "-total_dev", any, total) ||
      !ReadNumberOption(objc, objv, "insert_err:", "-cur_dev", any, current))
    return TCL_ERROR;
  if (total < 0) total = 1;
  if (current < 0) current = 1;
  if (total > kMaxChainDevices) {
    ReportMessage(MSG_PRG, 8001, "insert_err:",
                  ("-total_dev " + std::to_string(total) + ": out of range 1 to " + std::to_string(kMaxChainDevices))
                      .c_str());
    return TCL_ERROR;
  }
  if (!CheckChainPlace("insert_err:", total, current, nullptr)) return TCL_ERROR;
  std::string bit;
  if (!GetOptionString(objc, objv, "-bit", bit)) {
    Refuse("-bit parameter is necessary.");
    return TCL_ERROR;
  }
  std::string device, package;
  GetIdPackageFromFile(bit, device, package);
  if (package.empty()) {
    Refuse("Got device package failed from " + bit);
    return TCL_ERROR;
  }
  const ChipType chip(package);
  ChainInfo chain(total, current, "");
  if (FamilyRowOf(chip).ps_tap) {
    std::vector<std::string> list;
    int count = total;
    const std::string bypass = MakeBypassList(count, current, list);
    chain = ChainInfo(count, current, bypass);
  }
  std::vector<ErrorPos> positions;
  if (HasOption(objc, objv, "-g")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-g", items);
    for (const std::string& item : items) {
      ErrorPos p{};
      bool ignored = false;
      if (!ParseEntry(item, p, ignored)) return TCL_ERROR;
      if (!ignored) positions.push_back(p);
    }
  }
  bool wide = false;
  auto parser = bittool::MakePacketParser(chip, bit, &wide);
  if (!parser) {
    Refuse("Command Only support NW2/3 family device.");
    return TCL_ERROR;
  }
  cfg::FrameGrid grid;
  if (!parser->GetFrameData(grid)) return TCL_ERROR;
  const uint32_t address_bits = static_cast<uint32_t>(FamilyRowOf(chip).frame_address_bits);
  const uint32_t frame_words = wide ? 91 : 81;
  const uint32_t frame_bits = frame_words * 32;

  // Every frame is taken and checked before anything is recorded or played.
  std::vector<FrameRewrite> planted;
  for (const ErrorPos& p : positions) {
    FrameRewrite f;
    const FrameFlipResult r = FlipFrameBit(chip, grid, p.frame, p.bit, frame_bits, f);
    if (r == FrameFlipResult::kNoFrame) {
      Refuse("Got empty frame data, need to check input frame parameter");
      return TCL_ERROR;
    }
    if (r == FrameFlipResult::kBitPastFrame) {
      Refuse("bit index is: " + std::to_string(p.bit) + " bigger than frame size");
      return TCL_ERROR;
    }
    planted.push_back(f);
  }

  // The cable is this command's from the engine reset to the end of the play.
  CableHold hold;
  if (!hold) {
    ReportMessage(MSG_PRG, 9520);
    return TCL_ERROR;
  }
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("insert_err");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->SetChainPosition(chain);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0xFF);
  e->SirValue(8, 0x30);
  e->RunTest(3000);
  for (const FrameRewrite& p : planted) RecordFrameWrite(e, address_bits, p);
  e->SirValue(8, 0x71);
  e->RunTest(15);
  e->SirValue(8, 0x32);
  e->RunTest(3000);
  e->SirValue(8, 0xFF);
  e->RunTest(15);
  e->FlushDelay();
  return EvalWithRunHidden(ProgramSvfLine(speed, cable), interp) == TCL_OK ? TCL_OK : TCL_ERROR;
}
