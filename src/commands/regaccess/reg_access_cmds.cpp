// JTAG_REG_ACCESS, JTAG_REG_ACCESS_VEC, JTAG_AXIS_APB_ACCESS and
// gen_jtag_axis_vec: registers behind the register-access data register and
// the AXIS/APB bridge of a device's JTAG port.
#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "bits/int_hex.h"
#include "commands/regbus/axis_apb.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/regbus/reg_access.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/vecgen.h"
#include "log/log.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kRegAccessTag = "JTAGREGAccess";
constexpr const char* kAxisTag = "JTAGAXISAPBAccess";
constexpr const char* kAxisVecTag = "Generate Jtag Axis apb access vector";

std::string StringOption(int objc, Tcl_Obj* const objv[], const char* name, const char* fallback) {
  std::string v = fallback;
  if (HasOption(objc, objv, name)) GetOptionString(objc, objv, name, v);
  return v;
}

// An unreadable value counts as an absent one and gives the fallback.
int IntOption(int objc, Tcl_Obj* const objv[], const char* name, int fallback) {
  int v = fallback;
  if (HasOption(objc, objv, name) && !GetOptionInt(objc, objv, name, v)) v = fallback;
  return v;
}

// Reads the named number options in order, each of 0 to 2^bits - 1;
// false after the reader's PRG-8001 with `tag`.
bool Numbers(int objc, Tcl_Obj* const objv[], const char* tag,
             std::initializer_list<std::pair<const char*, uint32_t*>> items, int bits = 32) {
  // Stops at the first bad option; those before it have already been stored.
  for (const auto& [name, out] : items)
    if (!ReadNumberOption(objc, objv, tag, name, NumberRange::Bits(bits), *out)) return false;
  return true;
}

// The low `n` bits of v, most significant first (bit j of a longer field is
// bit j modulo 32 of v).
std::string LowBits(uint32_t v, int n) {
  // LowBits(5, 4) gives "0101".
  std::string s(static_cast<size_t>(n), '0');
  for (int j = 0; j < n; ++j)
    if ((v >> (j % 32)) & 1u) s[static_cast<size_t>(n - 1 - j)] = '1';
  return s;
}

bool EndsWithVec(const std::string& name) {
  // The length is tested first, because size() - 4 would wrap round for a shorter name.
  return name.size() >= 4 && IsEqualNoCase(name.substr(name.size() - 4), ".vec");
}

// The first read-back run's top 32 bits as 8 upper-case hex digits.
bool ReadResult(std::string& hex) {
  std::vector<std::string> runs;
  cfg::Svf2Vec::Instance()->GetReadbackData(runs);
  if (runs.empty() || runs[0].size() < 32) {
    ReportMessage(MSG_PRG, 8000, "get readback content fail");
    return false;
  }
  // A capture starts with the bit shifted out first, which is the lowest. Reversed, its first 32
  // characters are the data field, since the register words are built with the data in front of
  // address and operation.
  const std::string r(runs[0].rbegin(), runs[0].rend());
  hex = BinStrToHexStr(r.substr(0, 32));
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}

// Sends the text to both the interpreter and the log.
void SetResult(Tcl_Interp* interp, const std::string& text) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
  WriteLogLine(text.c_str());
}

}  // namespace

// Builds one register word from the options, plays it and, for a read, returns the captured data
// field. The chip text selects the word layout and the extra scans around it, and the arguments
// are checked before the device is contacted.
int JtagRegAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string mode = StringOption(objc, objv, "-m", "apb");
  const std::string chip_text = StringOption(objc, objv, "-chip", "NW2A100");
  const ChipType chip(chip_text);
  const bool form6200 = chip_text.find("6200") != std::string::npos;
  for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 1);
  const bool read = HasOption(objc, objv, "-r");
  const bool write = HasOption(objc, objv, "-w");
  // The address must fit the address field of the word: L bits.
  const bool ctrl2 = FamilyRowOf(chip).jtag_reg_ctrl2;
  // This is only the default; -addr_len replaces it. The length then bounds the address, so 15
  // bits admit at most 0x7FFF.
  int len = form6200 ? 32 : (ctrl2 ? 16 : 15);
  uint32_t address = 0, data = 0;
  if (!ReadNumberOption(objc, objv, kRegAccessTag, "-addr_len", NumberRange::Between(1, 32), len) ||
      !Numbers(objc, objv, kRegAccessTag, {{"-addr", &address}}, len) ||
      !Numbers(objc, objv, kRegAccessTag, {{"-data", &data}}))
    return TCL_ERROR;
  if (!read && !write) {
    ReportMessage(MSG_PRG, 9531, "-w/-r is necessary argument");
    return TCL_ERROR;
  }
  if (read && write) {
    ReportMessage(MSG_PRG, 8000, "JTAGREGAccess: -w and -r can not be given together.");
    return TCL_ERROR;
  }
  if (!CheckRegisterAccessDevice(cable)) return TCL_ERROR;
  // The two lowest bits of the word, and so the first ones shifted.
  const std::string op = read ? "01" : "10";
  const std::string d = LowBits(data, 32), a = LowBits(address, len);
  std::string word;
  // With default lengths the word has 32 + 1 + 16 + 2 = 51 bits here, 67 in the 6200 form and 49
  // in the plain one. The 6200 form uses the extra bit to tell a "reg" mode from the others.
  if (ctrl2) word = d + "0" + a + op;
  else if (form6200) word = d + (mode.find("reg") != std::string::npos ? "1" : "0") + a + op;
  else word = d + a + op;

  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset(kRegAccessTag);
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  if (form6200) {
    e->SirValue(8, 0xFF);
    e->RunTest(15);
    e->SirValue(8, 0xE0);
    e->RunTest(15);
  }
  // Writes a 32-bit value through 0x42, bracketed by 0x31 and 0x32, and leaves 0xFF loaded. It is
  // used twice, so bit 0 of the value is set before the register scans and cleared after them.
  auto kv7000_ctrl2 = [&](uint32_t value) {
    e->SirValue(8, 0x31);
    e->RunTest(1000);
    e->SirValue(8, 0x42);
    e->RunTest(15);
    e->SdrValue(32, value);
    e->RunTest(15);
    e->SirValue(8, 0x32);
    e->RunTest(1000);
    e->SirValue(8, 0xFF);
  };
  if (ctrl2) {
    kv7000_ctrl2(0x7C01);
    e->Hir(0, "", "", "");
    e->Tir(0, "", "", "");
    e->Hdr(0, "", "", "");
    // Every data scan from here on carries one extra trailing bit, until the lengths are set back
    // to 0 further down.
    e->Tdr(1, "0", "", "");
    // A fixed write of 0x20 to address 0 ahead of the requested access. Its single bit after the
    // data is 1, where the requested word has 0.
    e->SdrBits(LowBits(0x20, 32) + "1" + std::string(16, '0') + "10", "", "", "");
    e->RunTest(200);
    e->SirValue(8, 0xFF);
  }
  const std::string capture_tdi(word.size(), '0'), capture_mask(word.size(), '1');
  if (write) {
    e->SdrBits(word, "", "", "");
  } else if (ctrl2) {
    // A fixed pattern takes the place of the data and the bit after it, so -data has no influence
    // on this read.
    const std::string rword = "111111111111111100000000000000000" + a + "01";
    e->SdrBits(rword, "", "", "");
    e->SirValue(8, 0xFF);
    e->SdrBits(rword, "", "", "");
    // Zeros are shifted in while the answer comes out; the mask of ones captures each bit of it.
    e->SdrBits(std::string(rword.size(), '0'), "", "", std::string(rword.size(), '1'));
  } else {
    // The request is sent twice, and only the third scan captures.
    e->SdrBits(word, "", "", "");
    e->SdrBits(word, "", "", "");
    e->SdrBits(capture_tdi, "", "", capture_mask);
  }
  if (ctrl2) {
    // The lengths go back to 0 before the closing write, which would otherwise carry the extra
    // trailing bit.
    e->Hir(0, "", "", "");
    e->Tir(0, "", "", "");
    e->Hdr(0, "", "", "");
    e->Tdr(0, "", "", "");
    kv7000_ctrl2(0x7C00);
  }
  if (form6200) {
    e->SirValue(8, 0xFF);
    e->RunTest(15);
  }
  e->RunTest(15);
  e->FlushDelay();
  if (!RunCurrentSvfAtSpeed(speed, cable)) return TCL_ERROR;
  // A write ends without a Tcl result.
  if (read) {
    std::string hex;
    if (!ReadResult(hex)) return TCL_ERROR;
    SetResult(interp, hex);
  }
  return TCL_OK;
}

// Plays a 64-bit register access on the device, writes it to a vector file, or does both. The
// program is built separately for each, because the device run captures the answer while the file
// holds an expected value and a mask.
int JtagRegAccessVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 1);
  const bool read = HasOption(objc, objv, "-r");
  const bool write = HasOption(objc, objv, "-w");
  uint32_t address = 0, data = 0;
  if (!Numbers(objc, objv, kRegAccessTag, {{"-addr", &address}, {"-data", &data}})) return TCL_ERROR;
  // 32 data bits, 30 address bits and 2 operation bits make up the 64. The top two address bits
  // are dropped, so 0xC0000004 is sent as 4.
  const std::string word = LowBits(data, 32) + LowBits(address & 0x3FFFFFFFu, 30) + (read ? "01" : "10");
  std::string vec;
  const bool has_vec = HasOption(objc, objv, "-vec") && GetOptionString(objc, objv, "-vec", vec);
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  // Starts an empty program from a reset TAP; needed before each of the two builds so the second
  // doesn't continue the first.
  auto begin = [&] {
    e->Reset(kRegAccessTag);
    e->State(TAP_RESET);
    e->State(TAP_IDLE);
  };
  if (!read && !write) {
    ReportMessage(MSG_PRG, 9531, "-w/-r is necessary argument");
    return TCL_ERROR;
  }
  // With -vec alone the device is neither checked nor accessed.
  if (!has_vec || HasOption(objc, objv, "-both")) {
    if (!CheckRegisterAccessDevice(cable)) return TCL_ERROR;
    begin();
    e->SdrBits(word, "", "", "");
    if (!write) e->SdrBits(std::string(64, '0'), "", "", std::string(64, '1'));
    e->RunTest(15);
    e->FlushDelay();
    if (!RunCurrentSvfAtSpeed(speed, cable)) return TCL_ERROR;
    if (!write) {
      std::string hex;
      if (!ReadResult(hex)) return TCL_ERROR;
      SetResult(interp, hex);
    }
    if (!has_vec) return TCL_OK;
  }
  if (!EndsWithVec(vec)) {
    ReportMessage(MSG_PRG, 8003, kRegAccessTag, "vec", vec.c_str());
    return TCL_ERROR;
  }
  uint32_t expected = 0, mask = 0;
  // Read only when a file is wanted. Both default to 0, and a mask of 0 compares no bit.
  if (!Numbers(objc, objv, kRegAccessTag, {{"-exp", &expected}, {"-mask", &mask}})) return TCL_ERROR;
  begin();
  e->SdrBits(word, "", "", "");
  if (!write)
    e->SdrBits(std::string(64, '0'), LowBits(expected, 32) + std::string(32, '0'),
               LowBits(mask, 32) + std::string(32, '0'), "");
  e->RunTest(15);
  e->FlushDelay();
  return e->WriteVecFile(vec, false) ? TCL_OK : TCL_ERROR;
}

// Runs a list of address and data pairs through the AXIS/APB bridge; the options and the pair file
// are read in full before the bridge is used.
int JtagAxisApbAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  const int cable = IntOption(objc, objv, "-cable", 0);
  const int speed = IntOption(objc, objv, "-spd", 1);
  const bool read = HasOption(objc, objv, "-r");
  const bool write = HasOption(objc, objv, "-w");
  int total = 1, current = 1;
  uint32_t address = 0, data = 0;
  if (!ReadChainOption(objc, objv, kAxisTag, "-total_dev", total) ||
      !ReadChainOption(objc, objv, kAxisTag, "-cur_dev", current) ||
      !Numbers(objc, objv, kAxisTag, {{"-addr", &address}, {"-data", &data}}))
    return TCL_ERROR;
  std::vector<RegisterPair> list;
  if (HasOption(objc, objv, "-mc")) {
    std::string file;
    GetOptionString(objc, objv, "-mc", file);
    std::ifstream in(file);
    if (!in) {
      ReportMessage(MSG_PRG, 8002, file.c_str());
      return TCL_ERROR;
    }
    if (!ReadRegisterPairFile(in, list)) return TCL_ERROR;
  }
  // Without pairs from a file, the single pair of -addr and -data is used, each being 0 when not
  // given.
  if (list.empty()) list.push_back(RegisterPair{address, data});
  const std::string block = StringOption(objc, objv, "-loc", "");
  std::vector<uint32_t> values;
  if (!RunAxisApbAccess(block, list, values, write, read, total, current, speed, cable)) return TCL_ERROR;
  if (read) {
    std::string text;
    // One value per line, 8 digits each, with no line break after the last.
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "\n" : "") + IntToHexStr(values[i], 8);
    SetResult(interp, text);
  }
  return TCL_OK;
}

// Turns register lists from files into a vector file without using a device. The chain is worked
// out first, then the lists are read, the output name is checked against them, and the program is
// streamed out.
int GenJtagAxisVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int total = 1, current = 1;
  if (!ReadChainOption(objc, objv, kAxisVecTag, "-total_dev", total) ||
      !ReadChainOption(objc, objv, kAxisVecTag, "-cur_dev", current))
    return TCL_ERROR;
  // No device answers for the file: a place outside the chain (0, or past
  // the count) is refused, not written for another device.  A negative
  // value counts as 1.
  int given_total = 1, given_current = 1;
  // Reads the plain numbers again, so the place check sees what was given.
  ReadNumberOption(objc, objv, kAxisVecTag, "-total_dev", NumberRange::Between(INT_MIN, INT_MAX), given_total);
  ReadNumberOption(objc, objv, kAxisVecTag, "-cur_dev", NumberRange::Between(INT_MIN, INT_MAX), given_current);
  if (!CheckChainPlace(kAxisVecTag, given_total < 0 ? 1 : given_total, given_current < 0 ? 1 : given_current,
                       nullptr))
    return TCL_ERROR;
  const ChipType chip(StringOption(objc, objv, "-chip", ""));
  // The file is made without the board at hand: a KV9000/KV9100 target
  // stands for the four TAPs its die brings, as every generator writes it,
  // not for the TAPs whichever board the session scanned last showed.
  std::string bypass;
  // Other families keep an empty bypass text.
  if (FamilyRowOf(chip).bypass == ChainBypass::kList) {
    std::vector<std::string> list;
    bypass = GeneratorChain(chip, false, total, current, list);
  }
  ChainInfo chain(total, current, bypass);
  std::vector<RegisterPair> writes;
  std::vector<RegisterTriple> reads;
  std::vector<std::string> inputs;
  // Reads the files of one option in the order given and appends their entries to out. The type of
  // out picks the type of the entries, so one helper serves both the pairs and the triples.
  auto files = [&](const char* option, const char* empty_text, auto& out, auto reader) {
    std::vector<std::string> names;
    if (GetOptionList(interp, objc, objv, option, names) == 0) {
      ReportMessage(MSG_PRG, 8000, empty_text);
      return false;
    }
    for (const std::string& name : names) {
      std::ifstream in(name);
      if (!in) {
        const std::string msg = std::string(kAxisVecTag) + " cannot open the qsx file " + name;
        ReportMessage(MSG_PRG, 8000, msg.c_str());
        return false;
      }
      // Each file is parsed into its own list, so a file that fails adds nothing to out.
      typename std::remove_reference_t<decltype(out)> part;
      if (!reader(in, part)) return false;
      out.insert(out.end(), part.begin(), part.end());
      // Remembered for the check that the output isn't one of the inputs, which is why -vec is
      // looked at only after the lists.
      inputs.push_back(name);
    }
    return true;
  };
  if (HasOption(objc, objv, "-w") &&
      !files("-w", "input config file list empty.", writes, ReadRegisterPairFile))
    return TCL_ERROR;
  if (HasOption(objc, objv, "-r") &&
      !files("-r", "input read file list empty.", reads, ReadRegisterTripleFile))
    return TCL_ERROR;
  std::string vec;
  if (!HasOption(objc, objv, "-vec") || !GetOptionString(objc, objv, "-vec", vec)) {
    ReportMessage(MSG_PRG, 8000, "-vec is an necessary argument.");
    return TCL_ERROR;
  }
  // The program never replaces one of the register lists it is built from.
  if (!EndsWithVec(vec) || OutputNamesInput(vec, inputs)) {
    ReportMessage(MSG_PRG, 8003, kAxisVecTag, "vec", vec.c_str());
    return TCL_ERROR;
  }
  // The program goes into the file while it is built, a few MB of pins at a
  // time, so a long register list never stands in memory as pins; the file
  // appears under its name only when complete.
  OutputFile out;
  if (!out.Open(vec)) {
    ReportMessage(MSG_PRG, 8002, vec.c_str());
    return TCL_ERROR;
  }
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  // 1 << 22 is 4194304 bytes, or 4 MB.
  constexpr size_t kDrainBytes = 1 << 22;
  // Below the limit it reports success without writing; above it, the result is that of the write.
  const auto drain = [&] { return e->Pins().size() < kDrainBytes || e->DrainVecText(out.Stream(), false); };
  // The second drain writes the rest that stayed below the limit. Commit comes last and is skipped
  // when an earlier step fails, so an incomplete program doesn't appear under the requested name.
  if (!BuildAxisVectorProgram(chain, writes, reads, drain) || !e->DrainVecText(out.Stream(), false) ||
      !out.Commit()) {
    ReportMessage(MSG_PRG, 8002, vec.c_str());
    return TCL_ERROR;
  }
  return TCL_OK;
}
