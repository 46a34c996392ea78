// ps_efuse_operate: programs and reads fields of the processing-system
// eFuse array through the processing-system TAP.
#include "commands/regaccess/ps_efuse.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "commands/regbus/axis_apb.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/device/device_status.h"
#include "commands/efusemap/efuse_commands.h"
#include "commands/efusemap/efuse_privacy.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/svf/chain_scan_flags.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "ui/command_line.h"
#include "ui/cmd_options.h"
#include "ui/interp.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Builds one JTAG program that burns named eFuse fields, reads them back, or does both, then saves
// it as files or plays it on a cable. PsEfuseOperateCmd turns the -l items into requests that
// point into the field table, adds 67-bit scans to the shared Svf2Vec instance through Builder,
// and with -dl rebuilds and plays the stream. Read-back is decoded by walking the requests again,
// so the loop that adds captures and the loop that consumes them must keep the same order. Key
// fields are flagged early, because logging, expected values and reports treat them differently.
struct FieldRow {
  uint32_t msb, lsb;
  const char* name;
  uint32_t width;
  const char* kind;
  const char* domain;
  // For a field of 32 bits or more, mask_or_words is a word count and word is the offset of the
  // most significant word; for a narrower one it is the bit mask inside that word. The width >= 32
  // test is repeated wherever locations is used, so the places must agree.
  uint32_t word, mask_or_words;
};

constexpr FieldRow kFieldRows[] = {
#define QN_PS_FIELD(msb, lsb, name, width, kind, domain, word, extra) {msb, lsb, name, width, kind, domain, word, extra},
#include "commands/regaccess/ps_efuse_fields.inc"
#undef QN_PS_FIELD
};

constexpr uint32_t kCtrlBase = 0xF8801000u;
constexpr uint32_t kSysBase = 0xF8806000u;
// Selects bits 66 to 35 of a 67-bit scan, which hold the 32 data bits; the 35 bits below them are
// left out.
constexpr const char* kDataMask = "7FFFFFFF800000000";
constexpr const char* kZeros67 = "00000000000000000";

std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Gives the shift that brings a mask's lowest set bit down to bit 0: 0x00000F00 gives 8. A zero
// mask ends the loop at 32.
int TrailingZeros(uint32_t m) {
  int n = 0;
  while (n < 32 && !((m >> n) & 1u)) ++n;
  return n;
}

struct Request {
  std::string name;
  std::string value;  // bit text of the field's width, most significant first
  // Points into the command's local field vector, which must outlive the requests and must not
  // grow once parsing has started.
  const PsEfuseField* field;
  bool key;
};

class Builder {
 public:
  explicit Builder(cfg::Svf2Vec* e) : e_(e) {}
  void Comment(const std::string& text) {
    if (LoggingOption) e_->Comment(text);
  }
  void Write(uint32_t address, uint32_t data) { e_->Sdr(67, MakeApbAccessWord(address, data, false), "", "", ""); }
  // Issues the read; its data comes out in the next 67-bit scan, which the caller adds after some
  // idle time.
  void Read(uint32_t address) { e_->Sdr(67, MakeApbAccessWord(address, 0, true), "", "", ""); }

 private:
  cfg::Svf2Vec* e_;
};

}  // namespace

std::vector<PsEfuseField> BuildPsEfuseFieldTable() {
  std::vector<PsEfuseField> out;
  out.reserve(std::size(kFieldRows));
  for (const FieldRow& r : kFieldRows) {
    PsEfuseField f{r.msb, r.lsb, r.name, r.width, r.kind, r.domain, {}};
    if (r.width >= 32) {
      for (uint32_t k = 0; k < r.mask_or_words; ++k) f.locations.push_back(r.word - 4 * k);
    } else {
      f.locations = {r.word, r.mask_or_words};
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<PsClockSetting> BuildPsClockSettings() {
  return {
      {0x224, 0x07311E4F, 0xFFFFFF80, {0x4F, 0x77, 0x4F}},
      {0x220, 0x350F0F01, 0xFFFFFF80, {0x1, 0x1, 0x0}},
      {0x248, 0x01000001, 0x80FFFF80, {0x01000001, 0x01000001, 0x01000001}},
      {0x24C, 0x04000003, 0x80FFFF80, {0x04000003, 0x04000003, 0x04000003}},
      {0x250, 0x4F010008, 0x80FFFF80, {0x4F000028, 0x4F000028, 0x4F000028}},
      {0x254, 0x1800000D, 0x80FFFF80, {0x1800000D, 0x1800000D, 0x1800000D}},
  };
}

uint32_t LookupPsClockSetting(const std::vector<PsClockSetting>& rows, uint32_t offset, int mhz) {
  // Picks the column of settings. An unsupported frequency is reported before the rows are
  // searched, while an unknown offset gives 0 without a message.
  const int index = mhz == 50 ? 0 : mhz == 33 ? 1 : mhz == 25 ? 2 : -1;
  if (index < 0) {
    ReportMessage(MSG_PRG, 8000, "Haven`t found value for Setting.");
    return 0;
  }
  for (const PsClockSetting& r : rows)
    if (r.offset == offset) return r.settings[index];
  return 0;
}

std::string ReadbackRunToHex(const std::string& run) {
  // Runs hold the least significant bit first, so the text is reversed before the cut. A full
  // 67-bit run then keeps its 32 data bits, and a 32-bit run is kept whole.
  std::string r(run.rbegin(), run.rend());
  if (r.size() > 32) r.resize(32);
  return BinStrToUpperHexStr(r);
}

bool IsPsKeyField(const std::string& name) {
  // Trailing digits are dropped so that numbered names count too: "abc_KEY12" becomes "abc_KEY"
  // and matches, while "KEY_x" does not.
  std::string n = name;
  while (!n.empty() && std::isdigit(static_cast<unsigned char>(n.back()))) n.pop_back();
  return n.size() >= 3 && IsEqualNoCase(n.substr(n.size() - 3), "key");
}

int PsEfuseOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int cable = 0;
  if (HasOption(objc, objv, "-cable") && !GetOptionInt(objc, objv, "-cable", cable)) cable = 0;
  std::string chip;
  if (HasOption(objc, objv, "-chip")) GetOptionString(objc, objv, "-chip", chip);
  if (chip.empty()) {
    uint32_t idcode = 0;
    if (!CheckChainPosition(interp, chip, idcode, cable, nullptr)) return TCL_ERROR;
    const ChipType found(chip);
    if (FamilyRowOf(found).ps_tap && !Kd4McuOnChain()) {
      ReportMessage(MSG_PRG, 8000, "no-daisy chain mode doesn't support current operate.");
      return TCL_ERROR;
    }
  }
  if (!FamilyRowOf(ChipType(chip)).ps_efuse) {
    ReportMessage(MSG_PRG, 8000, "Only support KD4M device");
    return TCL_ERROR;
  }
  int speed = 6;
  if (HasOption(objc, objv, "-spd") && !GetOptionInt(objc, objv, "-spd", speed)) speed = 6;
  const bool read = HasOption(objc, objv, "-r");
  const bool write = HasOption(objc, objv, "-w");
  // Has to exist before LoggingOption is changed below, because it saves the state that the later
  // returns bring back.
  LoggingOptionRestore restore_logging;
  if (!read && !write) {
    ReportMessage(MSG_PRG, 8000, "-w/r is a necessary parameter.");
    return TCL_ERROR;
  }
  // -name and -data name no field here: a value given through them would
  // be dropped while the command reports success.
  for (const char* option : {"-name", "-data"}) {
    if (HasOption(objc, objv, option)) {
      ReportMessage(MSG_PRG, 8001, option, "is not taken by this command, give the fields with -l name:value.");
      return TCL_ERROR;
    }
  }
  const bool download = HasOption(objc, objv, "-dl");
  std::string svf;
  const bool has_svf = HasOption(objc, objv, "-svf") && GetOptionString(objc, objv, "-svf", svf) && !svf.empty();
  const bool comment = has_svf || HasOption(objc, objv, "-comment");
  if (comment || download) LoggingOption = true;

  const std::vector<PsEfuseField> fields = BuildPsEfuseFieldTable();
  std::vector<Request> requests;
  if (HasOption(objc, objv, "-l")) {
    std::vector<std::string> items;
    GetOptionList(interp, objc, objv, "-l", items);
    bool after_bare_key = false;  // the item before was a key field with no value
    for (const std::string& item : items) {
      std::vector<std::string> parts;
      size_t start = 0;
      while (true) {
        const size_t pos = item.find(':', start);
        parts.push_back(item.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
      }
      const std::string name = parts[0];
      const std::string trimmed = TrimText(name);
      auto it = std::find_if(fields.begin(), fields.end(),
                             [&](const PsEfuseField& f) { return IsEqualNoCase(f.name, trimmed); });
      if (it == fields.end()) {
        // Right after a key name, the word is most likely the key itself.
        ReportMessage(MSG_PRG, 8001, after_bare_key ? "******" : name.c_str(), " not in PS side Efsue area.");
        return TCL_ERROR;
      }
      const bool key = IsPsKeyField(it->name);
      after_bare_key = key && parts.size() == 1;
      std::string bits(it->width, '0');
      // A bare key name is passed to the check as an empty value when writing, but stands as all
      // zeros for a read alone.
      if (key && (parts.size() > 1 || write)) {
        // A key burns once: exactly its digits, or nothing at all.
        if (!KeyValueBits(name, parts.size() > 1 ? parts[1] : std::string(), it->width, bits)) {
          for (std::string& p : parts) SecureWipe(p);
          return TCL_ERROR;
        }
      } else if (parts.size() > 1) {
        std::string hex = parts[1];
        if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex = hex.substr(2);
        std::string b = HexToBin(hex);
        const size_t one = b.find('1');
        // Leading zeros do not count toward the limit: 05F is 000001011111, whose first 1 is at
        // index 5, so it has 7 significant bits and fits a 7-bit field as 1011111.
        const size_t significant = one == std::string::npos ? 0 : b.size() - one;
        if (significant > it->width) {
          const std::string msg = Format("%s width is: %d input value size is: %d. exceed.", name.c_str(),
                                         static_cast<int>(it->width), static_cast<int>(significant));
          ReportMessage(MSG_PRG, 8000, msg.c_str());
          return TCL_ERROR;
        }
        if (b.size() < it->width) b.insert(0, it->width - b.size(), '0');
        bits = b.substr(b.size() - it->width);
      }
      if (key)
        for (std::string& p : parts) SecureWipe(p);
      requests.push_back(Request{name, bits, &*it, key});
    }
  }
  const bool secret = std::any_of(requests.begin(), requests.end(), [](const Request& r) { return r.key; });
  auto shown = [](const Request& r) { return r.key ? std::string("******") : BinStrToUpperHexStr(r.value); };

  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  Builder b(e);
  e->Reset("PSEfuseOperate");
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  // The padding steps over the other TAPs: ones in 9 and 8 instruction bits put them in BYPASS,
  // and their one-bit registers account for the 2 header and 1 trailer data bits. The program thus
  // fits one fixed chain layout.
  e->Hir(9, "1FF", "", "");
  e->Tir(8, "FF", "", "");
  e->Hdr(2, "0", "", "");
  e->Tdr(1, "0", "", "");
  e->SirValue(4, 0xA);
  b.Comment(Format("Setting jtag_ctrl to 0. Based addr is: %8x, Register addr is: %3x, data is: %8x", kSysBase, 0xA8,
                   0));
  b.Write(kSysBase + 0xA8, 0);
  e->RunTest(100);
  int mhz = 50;
  if (HasOption(objc, objv, "-iopll") && !GetOptionInt(objc, objv, "-iopll", mhz)) mhz = 50;
  const std::vector<PsClockSetting> clocks = BuildPsClockSettings();
  for (const PsClockSetting& c : clocks) {
    // Bits under the mask come from the row's value, the others from the frequency setting. For
    // 0x224 at 33 MHz, 0x07311E4F & 0xFFFFFF80 is 0x07311E00, and 0x77 makes it 0x07311E77.
    const uint32_t d = LookupPsClockSetting(clocks, c.offset, mhz) | (c.value & c.mask);
    b.Comment(Format("choosing clk setting %d, for efuse write. Based addr is: %8x, Register addr is: %3x, data is: %8x",
                     mhz, kCtrlBase, c.offset, d));
    b.Write(kCtrlBase + c.offset, d);
    e->RunTest(100);
  }
  if (write) {
    for (const Request& r : requests) {
      b.Comment(Format("Write efuse. Field name is: %s, data is: %s", r.name.c_str(), shown(r).c_str()));
      b.Comment(Format("io25 clk, for efuse write. Based addr is: %8x, Register addr is: %3x, data is: %8x", kCtrlBase,
                       0x40, 4));
      b.Write(kCtrlBase + 0x40, 4);
      e->RunTest(100);
      // TMR fields hold three neighbouring copies of a bit: with lsb 100, value bit 2 burns
      // locations 106, 107 and 108. Other kinds burn one location per bit.
      const bool tmr = r.field->kind.size() >= 3 && IsEqualNoCase(r.field->kind.substr(0, 3), "TMR");
      const uint32_t w = r.field->width;
      for (uint32_t k = 0; k < w; ++k) {
        // The value text is most significant first, so index w - 1 - k is value bit k. Zero bits
        // are skipped, so an all-zero value burns nothing.
        if (r.value[w - 1 - k] != '1') continue;
        const uint32_t copies = tmr ? 3 : 1;
        for (uint32_t c = 0; c < copies; ++c) {
          const uint32_t loc = r.field->lsb + (tmr ? 3 * k + c : k);
          b.Comment(Format("Write efuse. Based addr is: %8x, Register addr is: %3x, original loc is: %8x", kCtrlBase,
                           0x410, loc));
          b.Write(kCtrlBase + 0x410, loc);
          e->RunTest(100);
          b.Comment(Format("Trigger. Based addr is: %8x, Register addr is: %3x, data is: %8x", kCtrlBase, 0x410,
                           0x20000));
          // The location is written alone first, then again with bit 17 set to trigger the burn,
          // which is followed by a much longer wait than the plain register writes.
          b.Write(kCtrlBase + 0x410, loc | 0x20000);
          e->RunTest(30000);
        }
      }
    }
  }
  // Read-back words in request order: {request index, word index}.
  size_t words = 0;
  if (read) {
    b.Comment(Format("Switch to efuse read. Based addr is: %8x, Register addr is: %3x, data is: %8x", kCtrlBase, 0x40, 0));
    b.Write(kCtrlBase + 0x40, 0);
    e->RunTest(100);
    b.Comment(Format("Reload. Based addr is: %8x, Register addr is: %3x, data is: %8x", kSysBase, 0x1F0, 0));
    // The reload comes after the burning and before the field reads, so that the words read from
    // kSysBase reflect what was just burned.
    b.Write(kSysBase + 0x1F0, 0);
    e->RunTest(300000);
    b.Comment(Format("Check efuse ready. Based addr is: %8x, Register addr is: %3x, data is: %8x, mask is: %8x",
                     kCtrlBase, 0x410, 0x100000, 0x100000));
    b.Read(kCtrlBase + 0x410);
    e->RunTest(100);
    // Bit 55 of the scan is data bit 20 (55 - 35), the 0x100000 ready flag, and is the one bit
    // compared. Without a capture mask this scan adds no run, so it is not counted in words.
    e->Sdr(67, kZeros67, "00080000000000000", "00080000000000000", "");
    e->RunTest(20000);
    for (const Request& r : requests) {
      const PsEfuseField& f = *r.field;
      if (f.width >= 32) {
        // Pads on the right so that the top value bits line up with the first location: a 48-bit
        // value gets 16 zeros and fills the upper half of its second word.
        const std::string x = r.value + std::string(32 - f.width % 32, '0');
        for (size_t k = 0; k < f.locations.size(); ++k) {
          const uint32_t word = f.locations[k];
          b.Comment(Format("Read efuse. Field name is: %s, data is: %s, addr is %8x", r.name.c_str(), shown(r).c_str(),
                           word));
          const std::string chunk = 32 * k + 32 <= x.size() ? x.substr(32 * k, 32) : std::string(32, '0');
          const std::string t = BinStrToUpperHexStr(chunk + std::string(35, '0'));
          b.Read(kSysBase + word);
          e->RunTest(50);
          if (download) e->Sdr(67, kZeros67, "", "", kDataMask);
          else if (r.key) e->Sdr(67, kZeros67, "", "", "");  // a key is never written as an expected value
          else e->Sdr(67, kZeros67, t, kDataMask, "");
          e->RunTest(50);
          ++words;
        }
      } else {
        const uint32_t word = f.locations[0], mask = f.locations[1];
        // Moves the value to its place in the word: 1010 with mask 0xF00 gets 8 zeros on the right
        // and 20 on the left, giving 0x00000A00.
        std::string x = r.value + std::string(static_cast<size_t>(TrailingZeros(mask)), '0');
        if (x.size() % 32) x.insert(0, 32 - x.size() % 32, '0');
        b.Comment(Format("Read efuse. Field name is: %s, data is: %s, addr is %8x", r.name.c_str(), shown(r).c_str(),
                         word));
        const std::string t = BinStrToUpperHexStr(x + std::string(35, '0'));
        b.Read(kSysBase + word);
        e->RunTest(50);
        // A download captures the data bits; otherwise the expected text doubles as the mask, so
        // just the bits requested as 1 are compared.
        if (download) e->Sdr(67, kZeros67, "", "", kDataMask);
        else e->Sdr(67, kZeros67, t, t, "");
        e->RunTest(50);
        ++words;
      }
    }
  }
  e->RunTest(15);
  e->FlushDelay();
  // Stays in scope through the file writing, the play and the read-back, so it covers the failure
  // returns below as well.
  const ForgetKeyProgram forget(secret, e);
  if (!WriteProgramFiles(objc, objv, e, has_svf, svf, comment, secret)) return TCL_ERROR;
  if (!download) return TCL_OK;

  // A copy, because GenVector refills the same instance from these lines.
  const std::vector<std::string> lines = e->Recorder().lines;
  if (secret) {
    KeyRecordingPause pause;  // the rebuilt stream records nothing again
    GenVector(e, lines, false);
  } else {
    GenVector(e, lines, false);
  }
  CommandLine line = ProgramSvfLine(speed, cable);
  line.Word("-p");
  if (EvalWithRunHidden(line, GetThreadInterp()) != TCL_OK) return TCL_ERROR;
  if (!read) return TCL_OK;
  std::vector<std::string> runs;
  e->GetReadbackData(runs);
  // words counted one per captured scan, so this test keeps the runs[next++] reads below in range.
  if (runs.size() < words) {
    ReportMessage(MSG_PRG, 8000, "get readback content fail");
    return TCL_ERROR;
  }
  size_t next = 0;
  bool mismatch = false;
  for (const Request& r : requests) {
    const PsEfuseField& f = *r.field;
    if (f.width >= 32) {
      std::string got;
      for (size_t k = 0; k < f.locations.size(); ++k) got += ReadbackRunToHex(runs[next++]);
      const std::string read_out = Format("item %s, read out data %s", r.name.c_str(), got.c_str());
      if (r.key) ConsoleOnlyLine("PRG-1000 : " + read_out);
      else ReportMessage(MSG_PRG, 1000, read_out.c_str());
      const std::string given = BinStrToUpperHexStr(r.value);
      // A request without a single 1, such as a bare name, is reported but not compared. A
      // mismatch does not stop the loop, so the remaining fields are still shown before the
      // command fails.
      if (r.value.find('1') != std::string::npos && !IsEqualNoCase(given, got)) {
        mismatch = true;
        const std::string msg = Format("item %s, expected data %s", r.name.c_str(), shown(r).c_str());
        ReportMessage(MSG_PRG, 8000, msg.c_str());
      }
    } else {
      const uint32_t mask = f.locations[1];
      // With mask 0xF00 a word of 0x00000A00 gives A. Narrow fields are reported and do not affect
      // mismatch.
      const uint32_t v = (HexStrToInt(ReadbackRunToHex(runs[next++])) & mask) >> TrailingZeros(mask);
      const std::string msg = Format("item %s, data %8x", r.name.c_str(), v);
      ReportMessage(MSG_PRG, 1000, msg.c_str());
    }
  }
  return mismatch ? TCL_ERROR : TCL_OK;
}
