// ps_register_operate: reads and writes the system-control registers of the
// KD4M processing system by name, through the processing-system TAP, after
// checking that TAP's identification.
#include "commands/regaccess/ps_register.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "commands/regbus/axis_apb.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/efusemap/efuse_privacy.h"
#include "commands/regaccess/ps_efuse.h"
#include "commands/regbus/reg_access.h"
#include "config/svf/svf2vec.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Turns register names and hex values into one JTAG program that writes registers, reads them, or
// writes and then reads them, saves it as files, and with -dl plays it and reports what came back.
// PsRegisterOperateCmd first checks the requests against the name table, then adds an
// identification compare and the 67-bit APB scans to the shared Svf2Vec instance. In a download a
// read request leaves one captured run, so run i belongs to request i. Requests for key words are
// flagged when added, and that flag steers what is logged, saved and reported.
struct RegisterRow {
  const char* name;
  uint32_t offset;
};

constexpr RegisterRow kRegisterRows[] = {
#define QN_PS_REGISTER(name, offset) {name, offset},
#include "commands/regaccess/ps_register_map.inc"
#undef QN_PS_REGISTER
};

constexpr uint32_t kSysBase = 0xF8806000u;
constexpr const char* kTag = "PSRegisterOperate";
constexpr const char* kDataMask = "7FFFFFFF800000000";
constexpr const char* kIllegalData = "-data input illegal, please using hex data(32bit)";
// The words that mirror the two encryption keys (EFUSE_CSUM0 .. EFUSE_CSUM15).
constexpr uint32_t kKeyWordsFirst = 0x400, kKeyWordsLast = 0x43C;

std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

struct Request {
  std::string name;
  std::string value;  // hex digits, no prefix; empty reads as 0
  uint32_t offset = 0;
  bool key = false;
};

// The value text of a request: an optional "0x", then at most 8 hex digits.
bool TakeHexValue(std::string text, std::string& value) {
  // The prefix is looked for before trimming, so it must stand at the very start of the text. On
  // refusal the output stays unchanged.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  text = TrimText(text);
  if (text.size() > 8) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  value = text;
  return true;
}

// Puts the most significant bit first: bit i lands at index 31 - i, so 5 gives 29 zeros and then
// 101.
std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if (v & (1u << i)) s[31 - i] = '1';
  return s;
}

}  // namespace

void BuildPsRegisterTable(std::map<std::string, uint32_t>& map) {
  map.clear();
  for (const RegisterRow& r : kRegisterRows) map[r.name] = r.offset;
}

bool IsPsKeyRegister(uint32_t offset) { return offset >= kKeyWordsFirst && offset <= kKeyWordsLast; }

int PsRegisterOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // Without -chip the family is assumed rather than read from the chain; the identification
  // compare in the program is what meets the real device.
  std::string chip = "KD4M";
  if (HasOption(objc, objv, "-chip")) GetOptionString(objc, objv, "-chip", chip);
  if (!FamilyRowOf(ChipType(chip)).ps_tap) {
    ReportMessage(MSG_PRG, 8000, "Only support KD4M device");
    return TCL_ERROR;
  }
  int cable = 0, speed = 1;
  if (HasOption(objc, objv, "-cable") && !GetOptionInt(objc, objv, "-cable", cable)) cable = 0;
  if (HasOption(objc, objv, "-spd") && !GetOptionInt(objc, objv, "-spd", speed)) speed = 1;
  const bool read = HasOption(objc, objv, "-r");
  const bool write = HasOption(objc, objv, "-w");
  // The logging option comes back as the command found it on every way out
  // (a user's debug_mode ON stays on).
  LoggingOptionRestore restore_logging;
  if (!read && !write) {
    ReportMessage(MSG_PRG, 8000, "-w/r is a necessary parameter.");
    return TCL_ERROR;
  }
  const bool download = HasOption(objc, objv, "-dl");
  std::string svf;
  const bool has_svf = HasOption(objc, objv, "-svf") && GetOptionString(objc, objv, "-svf", svf) && !svf.empty();
  const bool comment = has_svf || HasOption(objc, objv, "-comment");
  if (comment) LoggingOption = true;

  std::map<std::string, uint32_t> map;
  BuildPsRegisterTable(map);
  // Every name and value is checked before anything is built.
  std::vector<Request> requests;
  bool after_bare_key = false;  // the item before was a key word's name with no value
  // Looks the name up exactly, letter case included, and reports the reason for a refusal.
  // after_bare_key is captured by reference, so a call sees the flag left by the item before it.
  auto add = [&](const std::string& name, const std::string& value_text) {
    const auto it = map.find(name);
    if (it == map.end()) {
      // Right after a key word's name, the word is most likely its value.
      const std::string shown = after_bare_key ? std::string("******") : name.substr(0, 200);
      const std::string text = std::string(kTag) + ": " + shown + " is not a PS register name.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    Request r{name, "", it->second, IsPsKeyRegister(it->second)};
    if (!TakeHexValue(value_text, r.value)) {
      ReportMessage(MSG_PRG, 1000, kIllegalData);
      return false;
    }
    requests.push_back(std::move(r));
    return true;
  };
  if (HasOption(objc, objv, "-l")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-l", items);
    for (const std::string& item : items) {
      const size_t colon = item.find(':');
      const std::string name = TrimText(item.substr(0, colon));
      std::string value;
      if (colon != std::string::npos) {
        const size_t next = item.find(':', colon + 1);
        // Takes the text between the first and second colon and ignores the rest:
        // JTAG_CTRL:0x1:abc gives 0x1.
        value = TrimText(item.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
      }
      if (!add(name, value)) return TCL_ERROR;
      // Set after add, so that on the next turn it describes the previous item; requests.back()
      // exists because add has just succeeded.
      after_bare_key = requests.back().key && colon == std::string::npos;
    }
  }
  // -name and -data are a fallback for a missing or empty list. -data is looked at just for a
  // write, so a read alone carries an empty value, which counts as 0.
  if (requests.empty()) {
    std::string name = "JTAG_CTRL";
    if (HasOption(objc, objv, "-name")) GetOptionString(objc, objv, "-name", name);
    std::string data;
    if (write) {
      if (!HasOption(objc, objv, "-data") || !GetOptionString(objc, objv, "-data", data)) {
        ReportMessage(MSG_PRG, 1000, "-data is an necessary parameter if -l <list> is not using.");
        return TCL_ERROR;
      }
    }
    if (!add(TrimText(name), data)) return TCL_ERROR;
  }
  bool secret = false;
  for (const Request& r : requests) secret = secret || r.key;

  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset(kTag);
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  // Ones in the 9 and 8 padding instruction bits put the other TAPs in BYPASS, and their one-bit
  // registers account for the 2 header and 1 trailer data bits.
  e->Hir(9, "1FF", "", "");
  e->Tir(8, "FF", "", "");
  e->Hdr(2, "0", "", "");
  e->Tdr(1, "0", "", "");
  e->SirValue(4, 0xE);
  char idcode[16];
  snprintf(idcode, sizeof idcode, "%08x", arch_const::kIdcodePsTap);
  // The identification is compared ahead of the switch to the APB instruction, so a mismatch shows
  // before the first register scan.
  e->Sdr(32, "00000000", idcode, "FFFFFFFF", "");
  e->RunTest(100);
  e->SirValue(4, 0x5);
  auto note = [&](const std::string& text) {
    if (LoggingOption) e->Comment(text);
  };
  size_t reads = 0;
  for (const Request& r : requests) {
    const uint32_t address = kSysBase + r.offset;
    const uint32_t data = HexStrToInt(r.value);
    const std::string shown = r.key && !r.value.empty() ? std::string("******") : r.value;
    if (write) {
      note(Format("Write operation, Register name: %s, addr is: %3x, data is: %s", r.name.c_str(), r.offset,
                  shown.c_str()));
      // The write precedes the read of the same request, so with both options the read shows the
      // register after the write.
      e->Sdr(67, MakeApbAccessWord(address, data, false), "", "", "");
      e->RunTest(100);
    }
    if (read) {
      note(Format("Read operation, Register name: %s, addr is: %3x, data is: %s", r.name.c_str(), r.offset,
                  shown.c_str()));
      // A read takes two scans: the first issues it, and the second shifts out its data while
      // sending the same word again. Just the second one captures in a download, which keeps it at
      // one run per request.
      const std::string word = MakeApbAccessWord(address, data, true);
      e->Sdr(67, word, "", "", "");
      e->RunTest(50);
      if (download) {
        e->Sdr(67, word, "", "", kDataMask);
      } else if (r.key) {
        e->Sdr(67, word, "", "", "");  // a key word is never written as an expected value
      } else {
        // The 32 expected bits go above 35 zeros. The same text serves as the mask, so just the
        // bits given as 1 are compared: 5 checks data bits 0 and 2, and 0 checks none.
        const std::string x = BinStrToUpperHexStr(Bits32(data) + std::string(35, '0'));
        e->Sdr(67, word, x, x, "");
      }
      e->RunTest(50);
      ++reads;
    }
  }
  e->RunTest(15);
  e->FlushDelay();
  const ForgetKeyProgram forget(secret, e);
  if (!WriteProgramFiles(objc, objv, e, has_svf, svf, comment, secret)) return TCL_ERROR;
  if (!download) return TCL_OK;

  // The speed setting outlives this command, so it is put back straight after the play and ahead
  // of the failure test; a failed play restores it too.
  const int saved = GetJtagSpeed();
  SetJtagSpeed(speed);
  const bool played = RunCurrentSvfReported(cable);
  SetJtagSpeed(saved);
  if (!played) return TCL_ERROR;
  if (!read) return TCL_OK;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  if (runs.size() < reads) {
    ReportMessage(MSG_PRG, 8000, "get readback content fail");
    return TCL_ERROR;
  }
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    const std::string text = Format("item %s, data %x", r.name.c_str(), HexStrToInt(ReadbackRunToHex(runs[i])));
    if (r.key) ConsoleOnlyLine("PRG-1000 : " + text);
    else ReportMessage(MSG_PRG, 1000, text.c_str());
  }
  return TCL_OK;
}
