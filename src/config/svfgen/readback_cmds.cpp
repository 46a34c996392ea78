// read_sram and read_flash: one device of a chain of 8-bit IR devices read
// back to a file.
#include <climits>
#include <string>
#include <vector>

#include "bits/bit_text.h"
#include "config/svf/chain_info.h"
#include "config/svfgen/readback_live.h"
#include "config/svfgen/svfgen_commands.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

struct ChainArgs {
  int level = 1;
  int total = 1;
  std::string output;
  int cable = 0;
};

// The chain options and the output; PRG-9034 for a level outside 1 ..
// total, PRG-8001 for a level or total that is not a decimal number and
// without -output.  The chain list holds one entry a device: a count
// beyond any chain is refused before it is built.
bool ReadChain(int objc, Tcl_Obj* const objv[], const char* tag, ChainArgs& a) {
  if (!RefuseCountAbove(objc, objv, tag, "-total", kMaxChainDevices)) return false;
  // A place that does not read as a decimal count is refused: read as the
  // default it would read another device of the chain.
  const NumberRange any = NumberRange::Between(INT_MIN, INT_MAX);
  if (!ReadNumberOption(objc, objv, tag, "-level", any, a.level) ||
      !ReadNumberOption(objc, objv, tag, "-total", any, a.total))
    return false;
  if (a.total > kMaxChainDevices &&
      !ReadNumberOption(objc, objv, tag, "-total", NumberRange::Between(1, kMaxChainDevices), a.total))
    return false;
  GetOptionString(objc, objv, "-output", a.output);
  GetOptionInt(objc, objv, "-cable", a.cable);
  if (a.level < 1 || a.total < a.level) {
    ReportMessage(MSG_PRG, 9034, tag, a.total, a.level);
    return false;
  }
  if (a.output.empty()) {
    // Refused before the device is read, not after.
    ReportMessage(MSG_PRG, 8001, tag, "please name the output file with -output <file>.");
    return false;
  }
  return true;
}

bool ParseStartAddr(const std::string& text, uint32_t& addr) {
  const bool hex = StartsWithNoCase(text, "0x");
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8) return false;
  uint64_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  if (v > 0xFFFFFF) return false;  // the READ command carries 24 address bits
  addr = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int ReadSramCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  try {
    ChainArgs a;
    if (!ReadChain(objc, objv, "read_sram:", a)) return TCL_ERROR;
    // 0: every frame; the device's frame count bounds the rest.  A negative
    // count is refused before the cable is touched.
    int rows = 0;
    if (!ReadNumberOption(objc, objv, "read_sram:", "-row_num", NumberRange::Between(0, INT_MAX), rows))
      return TCL_ERROR;
    const std::vector<std::string> bypass(static_cast<size_t>(a.total), "11111111");
    return GenReadBackSramSvfCmd(a.level, bypass, a.output, rows, a.cable) ? TCL_OK : TCL_ERROR;
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string("read_sram: ") + e.what()).c_str());
    return TCL_ERROR;
  }
}

int ReadFlashCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  try {
    ChainArgs a;
    if (!ReadChain(objc, objv, "read_flash:", a)) return TCL_ERROR;
    std::string start_text = "0";
    GetOptionString(objc, objv, "-start_addr", start_text);
    uint32_t start = 0;
    if (!ParseStartAddr(start_text, start)) {
      const std::string text = "read_flash: the start address " + start_text +
                               " is not a decimal or 0x-prefixed hex address of at most 0xFFFFFF.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return TCL_ERROR;
    }
    // The READ command's 24 address bits reach 16 MiB: the bytes from the
    // start address to there.
    int length = 0;
    if (!ReadNumberOption(objc, objv, "read_flash:", "-length", NumberRange::Between(0, (1 << 24) - start), length))
      return TCL_ERROR;
    const std::vector<std::string> bypass(static_cast<size_t>(a.total), "11111111");
    return GenReadBackFlashSvf(a.level, bypass, a.output, start, length, a.cable) ? TCL_OK : TCL_ERROR;
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string("read_flash: ") + e.what()).c_str());
    return TCL_ERROR;
  }
}
