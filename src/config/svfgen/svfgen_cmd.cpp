// svfgen: identifies the target, places it in its chain, reads the
// bitstream, writes the prologue, the work mode's body and the epilogue, and
// writes the SVF file (under a temporary name, renamed when whole).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "bits/output_file.h"
#include "bits/path_check.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/flash_parameter.h"
#include "config/packet/bit_file_id.h"
#include "config/svf/chain_info.h"
#include "config/svfgen/feature_gen.h"
#include "config/vecgen/vecgen_helpers.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/svfgen/spi_svf_modes.h"
#include "config/svfgen/spi_svf_sram.h"
#include "config/svfgen/svf_tools.h"
#include "config/svfgen/svfgen_commands.h"
#include "config/svfgen/zep_runner.h"
#include "config/vecgen/vecgen.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "SvfGen:";

// The list serves both IsMode's check and the usage text of ModeListText. Body needs a branch for
// each name here: a name without one passes IsMode, then falls through to Body's last return and
// fails with no message.
const char* const kModes[] = {"id",          "prog_sram",         "prog_spi",   "sector_erase_4k",
                              "refresh",     "erase_sram",        "check_status_done", "io_refresh",
                              "prog_usrbin", "prog_riscv",        "check_status_lock", "prog_eram",
                              "verify_spi",  "prog_axis",         "prog_feature",      "prog_register"};

bool IsMode(const std::string& m) {
  for (const char* k : kModes)
    if (m == k) return true;
  return false;
}

// Puts a slash before each name but the first, giving "id/prog_sram/prog_spi/..." in the order of
// the table.
std::string ModeListText() {
  std::string s = "Please specify the option: -scan_mode <";
  for (size_t i = 0; i < std::size(kModes); ++i) s += (i ? "/" : "") + std::string(kModes[i]);
  return s + ">.";
}

void Err8001(const std::string& text) { ReportMessage(MSG_PRG, 8001, kTag, text.c_str()); }
void Err8000(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// Sixteen digits, zero-filled, because the callers put the result in "SDR 64" statements: 64 bits
// at four bits a digit. The buffer also has room for the terminator.
std::string Hex64(uint64_t v) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// "-freq": a number and KHz, MHz or M; without the option 1 MHz.  The
// number must be finite and above 0; a text without a unit, a negative one
// or none at all is refused rather than left for 1 MHz.
bool ParseFreq(int objc, Tcl_Obj* const objv[], double& mhz) {
  // Set before the option is looked for, so that a missing "-freq" succeeds with the default in
  // place.
  mhz = 1.0;
  if (!HasOption(objc, objv, "-freq")) return true;
  std::string text;
  GetOptionString(objc, objv, "-freq", text);
  // A dash followed by a letter is the next option taken as the value, as in "-freq -bit". A text
  // such as "-5MHz" passes here, because a digit follows its dash, and is refused below when its
  // number is not above 0.
  if (text.empty() || (text.size() > 1 && text[0] == '-' && std::isalpha(static_cast<unsigned char>(text[1])))) {
    Err8001("-freq: needs a value");
    return false;
  }
  std::string rest;
  double scale = 1.0;
  // `rest` keeps the number alone and `scale` brings it to MHz: "500KHz" gives 500 / 1000 = 0.5,
  // while "25MHz" and "25M" both give 25.
  if (EndsWithNoCase(text, "KHz")) {
    rest = text.substr(0, text.size() - 3);
    scale = 1.0 / 1000.0;
  } else if (EndsWithNoCase(text, "MHz")) {
    rest = text.substr(0, text.size() - 3);
  } else if (EndsWithNoCase(text, "M")) {
    rest = text.substr(0, text.size() - 1);
  } else {
    Err8001("-freq " + text + ": a frequency needs its unit (KHz, MHz or M)");
    return false;
  }
  double v = 0;
  // The finite test is needed beside `v <= 0`: a NaN compares false with everything and infinity
  // is above 0, so both would otherwise reach the FREQUENCY line and the generators.
  if (!ParseDoubleArg(rest, v) || !std::isfinite(v) || v <= 0) {
    Err8001("the frequency " + text + " is not a positive number");
    return false;
  }
  mhz = v * scale;
  return true;
}

// SVF wants the rate in HZ, hence the factor of a million. Three significant digits are written: 1
// MHz gives "1.00e+06" and 12.345 MHz gives "1.23e+07". The generators get the unrounded value
// through r.freq.
std::string FrequencyLine(double mhz) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "FREQUENCY %.2e HZ;", mhz * 1000000.0);
  return buf;
}

// The state of one svfgen call. SvfGen fills in the options, chain and target, WritePrologue, Body
// and WriteEpilogue append to `svf` in that order, and WriteSvf puts the result on disk. The first
// three members must stay first and in this order, since SvfGen initializes them by position.
struct Run {
  int objc;
  Tcl_Obj* const* objv;
  Tcl_Interp* interp;
  std::string mode;
  std::string svf_file;
  std::string input;
  // Place of the target in the chain, counted from 1; SvfGen refuses a value below 1 or above the
  // device count.
  int level = 1;
  // Bypass instruction bits as '0'/'1' text, one entry a device until SplitMultiTapEntries has run
  // on it.
  std::vector<std::string> chain;
  // The size of `chain` after SplitMultiTapEntries, not the number given with "-total".
  int devices = 1;
  bool comments = true;
  double freq = 1.0;
  ChipType chip;
  std::string idcode, arch, part;
  BitContent content;
  bool content_read = false;
  // Set by "-stateholdio": the prologue then stops after the padding statements and the epilogue
  // writes nothing.
  bool statehold = false;
  SvfLineList svf;
  // Holds the writers of the deferred scans that lines in `svf` refer to, so it has to live until
  // WriteSvf has gone through the list.
  cfg::SvfFileGen gen;

  bool Has(const char* o) const { return HasOption(objc, objv, o); }
  // Callers that preset `v`, such as the "-flow" readers with "program", count on it keeping its
  // value when the option is absent.
  bool Str(const char* o, std::string& v) const { return GetOptionString(objc, objv, o, v); }
};


// Appends everything that comes before the mode's own statements: the optional header, the reset
// to idle, the clock rate, the chain padding, then the register word and the IDCODE check where
// they apply. False, with nothing usable in the list, when the chain cannot be split or holds
// something other than bit text.
bool WritePrologue(Run& r) {
  using namespace arch_const;
  if (r.Has("-header")) {
    r.svf.push_back("// Created using " + GetCompanyName() + " Software, " + GetFullVersion());
    r.svf.push_back("// Date: " + GetDateStr());
    r.svf.push_back("// Architecture: " + r.arch);
    r.svf.emplace_back("");
  }
  for (const char* l : {"TRST OFF;", "ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET;", "STATE IDLE;"}) r.svf.emplace_back(l);
  r.svf.push_back(FrequencyLine(r.freq));
  std::string tdr, tir, hdr, hir;
  // The padding must come before the first SIR or SDR: it applies to the scans after it, and
  // PlanJoin in the merge stops looking for it at the first scan. For place 2 in a chain of three
  // one-TAP devices PlanJoin expects TDR 1, TIR 8, HDR 1 and HIR 8.
  if (!SplitBypassByLevel(r.level, r.chain, tdr, tir, hdr, hir)) return false;
  std::string line;
  for (auto [kw, bits] : {std::pair<const char*, const std::string*>{"TDR", &tdr}, {"TIR", &tir}, {"HDR", &hdr},
                          {"HIR", &hir}}) {
    // Empty bits are no error: they give "<keyword> 0 ;". A lone device thus still gets all four
    // statements, which also clears any padding a player holds from an earlier file.
    if (!FormatChainHeaderSvf(kw, *bits, line)) {
      Err8001("the bypass text " + *bits + " is not bit text");
      return false;
    }
    r.svf.push_back(line);
  }
  const FamilyRow& row = FamilyRowOf(r.chip);
  // WriteEpilogue tests the same four things before it shifts its own word through instruction 80.
  // Change both together, or a file will carry one of the two words without the other.
  const bool a = !r.statehold && row.dualboot_off != DualbootOff::kNone && r.mode != "io_refresh" &&
                 r.mode != "prog_register";
  if (a) {
    const bool bg = r.Has("-bg_prog_sram");
    uint64_t word;
    // In the kKv group "-bg_prog_sram" alone selects the background word. In the other groups the
    // die must also be flash based: with the option given for a die that is not, the plain
    // kDualBootOffWord is written.
    if (row.dualboot_off == DualbootOff::kKv)
      word = bg ? kDualBootOffWordKvBg : kDualBootOffWordKv;
    else
      word = (bg && row.flash_based) ? kDualBootOffWordBg : kDualBootOffWord;
    if (r.comments) r.svf.emplace_back("//Disable Dual boot loop. ");
    r.svf.push_back(SirLine("80"));
    r.svf.push_back("SDR 64 TDI (" + Hex64(word) + ") ;");
    r.svf.push_back(RuntestLine(200));
  }
  // The condition above leaves io_refresh out, so a file never gets both this word and the
  // dual-boot word.
  if (!r.statehold && row.io_refresh_mfg_out31 && r.mode == "io_refresh") {
    if (r.comments) r.svf.emplace_back("//setting mfg_out[31]. ");
    r.svf.push_back(SirLine("80"));
    r.svf.push_back("SDR 64 TDI (" + Hex64(kMfgOut31Word) + ") ;");
    r.svf.push_back(RuntestLine(200));
  }
  if (!r.statehold) {
    if (r.comments) r.svf.emplace_back("//Loading device with 'bypass' instruction. ");
    r.svf.push_back(SirLine("FF"));
    r.svf.push_back(SirLine("FF"));
    if (!r.Has("-no_id_check")) {
      if (r.comments) r.svf.emplace_back("//Loading device with 'idcode' instruction.");
      r.svf.push_back(SirLine("06"));
      r.svf.push_back(RuntestLine(15));
      // The mask compares all 32 bits, so a player fails here when another device answers.
      // MergeSvf depends on this form too: IdcodeReadOf takes the TDO of the first SDR after an
      // SIR of 06 to learn which die the file is for. With "-no_id_check" the merge finds no
      // IDCODE here.
      r.svf.push_back("SDR 32 TDI (00000000) TDO (" + r.idcode + ") MASK (FFFFFFFF) ;");
    }
  }
  return true;
}

// Runs after Body, so its word is the last thing shifted. It writes no comment line, whatever
// r.comments says.
void WriteEpilogue(Run& r) {
  if (!r.statehold && FamilyRowOf(r.chip).dualboot_off != DualbootOff::kNone && r.mode != "io_refresh" &&
      r.mode != "prog_register") {
    r.svf.push_back(SirLine("80"));
    r.svf.push_back("SDR 64 TDI (" + Hex64(arch_const::kMfgReleaseWord) + ") ;");
    r.svf.push_back(RuntestLine(200));
  }
}

// Gives the name of the mask file that belongs to a bitstream, by name alone; whether the file
// exists is not looked at. A name with none of the three extensions keeps its own.
std::string MaskFileName(std::string name) {
  auto replace_end = [&](const char* from, const char* to) {
    if (EndsWithNoCase(name, from)) name = name.substr(0, name.size() - 4) + to;
  };
  replace_end(".bit", ".bmk");
  replace_end(".bas", ".bma");
  replace_end(".bin", ".bmk");
  // Drops the compression mark, so a compressed bitstream shares the mask of the plain one:
  // "top_compress.bit" is "top_compress.bmk" by now and becomes "top.bmk". The match is case
  // sensitive and covers the whole path. Each pass shortens the name, so the loop ends.
  for (size_t at; (at = name.find("_compress.")) != std::string::npos;) name.replace(at, 10, ".");
  return name;
}

// The SPI-flash and bridge modes: their option checks, then this build's
// answer (their generators are not part of it).
bool SpiModeUnavailable(Run& r, const std::string& what) {
  Err8000("svfgen -scan_mode " + what + " is not available in this build.");
  (void)r;
  return false;
}

// `chip` and `content` are pointers into `r`, so the context must not outlive the Run. objc and
// objv go along, so the generator can read further options itself.
SpiModeContext SpiContext(const Run& r) {
  SpiModeContext c;
  c.interp = r.interp;
  c.objc = r.objc;
  c.objv = r.objv;
  c.mode = r.mode;
  c.input = r.input;
  c.chip = &r.chip;
  c.content = &r.content;
  c.comments = r.comments;
  c.freq = r.freq;
  c.devices = r.devices;
  c.svf_file = r.svf_file;
  return c;
}

// Appends the statements of the chosen mode to r.svf, by its own code or by one generator. False
// ends the command before anything is written to disk.
bool Body(Run& r) {
  const std::string& m = r.mode;
  const ChipType& c = r.chip;
  if (m == "id") {
    if (r.comments) r.svf.emplace_back("//Loading device with 'bypass' instruction.");
    r.svf.push_back(SirLine("FF"));
    r.svf.push_back(RuntestLine(20));
    return true;
  }
  if (m == "prog_sram") {
    // "-verify_sram_only" wins over "-bg_prog_sram", and both return before the ordinary
    // programming arguments are gathered, so "-g", "-mode" and "-prog_spi_tck" are not read here
    // for them.
    if (r.Has("-verify_sram_only"))
      return GenVerifySramOnlySvf(r.chip, r.input, r.content, r.comments,
                                  r.Has("-verify") ? MaskFileName(r.input) : r.input, r.svf, r.devices,
                                  r.Has("-verify_eram"), &r.gen);
    if (r.Has("-bg_prog_sram")) return GenProgSramSvfBg(r.chip, r.input, r.comments, r.svf);
    ProgSramArgs a;
    a.chip = &r.chip;
    a.bit_file = r.input;
    a.content = &r.content;
    a.comments = r.comments;
    a.verify = r.Has("-verify");
    a.freq = r.freq;
    // Without "-verify" the field holds the bitstream's own name, not an empty text.
    a.mask_file = a.verify ? MaskFileName(r.input) : r.input;
    r.Str("-mode", a.mode);
    a.non_burst = r.Has("-non_burst");
    a.statehold = r.statehold;
    a.svf_file = r.svf_file;
    std::string comb;
    a.combined_statehold = r.Str("-statehold_bypass_mode", comb) && IsEqualNoCase(comb, "combined");
    std::vector<std::string> g;
    GetOptionList(r.interp, r.objc, r.objv, "-g", g);
    for (const std::string& item : g) {
      const size_t colon = item.find(':');
      // Only items with exactly one colon count: "NAME:VALUE" is cut into a pair, while an item
      // with no colon or with two is passed over without a message. prog_register below reads "-g"
      // by the same rule.
      if (colon != std::string::npos && item.find(':', colon + 1) == std::string::npos)
        a.reg_settings.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    }
    int tck = 0;
    if (!ReadNumberOption(r.objc, r.objv, kTag, "-prog_spi_tck", NumberRange::Between(0, INT32_MAX), tck))
      return false;
    a.prog_spi_tck = tck;
    a.chain_length = r.devices;
    return GenProgSramSvf(r.gen, a, r.svf);
  }
  if (m == "prog_spi" || m == "sector_erase_4k" || m == "verify_spi") {
    return GenSpiModeSvf(r.gen, SpiContext(r), r.svf);
  }
  if (m == "prog_usrbin") {
    std::string data;
    // Only the presence of the option is tested. The text read here is not handed on; the
    // generator has the argument list through SpiContext.
    if (!r.Str("-usrdata", data)) {
      ReportMessage(MSG_PRG, 9031, kTag, "generating user data svf file");
      return false;
    }
    return GenSpiModeSvf(r.gen, SpiContext(r), r.svf);
  }
  if (m == "prog_riscv") {
    std::string image;
    // "-bin2" is tried first, and "-hex2" is read only when it is absent; one of them is enough.
    if (!r.Str("-bin2", image) && !r.Str("-hex2", image)) {
      ReportMessage(MSG_PRG, 9031, kTag, "generating user data svf file");
      return false;
    }
    return GenSpiModeSvf(r.gen, SpiContext(r), r.svf);
  }
  if (m == "check_status_lock") return GenGoldenLockCheckSvf(c, static_cast<uint32_t>(r.devices), r.comments, r.svf);
  if (m == "refresh") return GenRefreshSvf(c, r.comments, r.Has("-programn_pin_low"), r.svf);
  if (m == "erase_sram") return GenIscEraseSvf(c, r.comments, r.svf);
  if (m == "check_status_done") return GenReadStatusSvf(c, r.comments, r.svf);
  if (m == "io_refresh") {
    std::string boundary, chip_name, rf;
    int num = 0;
    if (!r.Str("-boundary_reg", boundary)) {
      Err8001("the boundary reg chain is needed for IO Refresh");
      return false;
    }
    if (!r.Str("-chip", chip_name)) {
      Err8001("the option [-chip] is needed for IO Refresh");
      return false;
    }
    if (!GetOptionInt(r.objc, r.objv, "-num", num)) {
      Err8001("the option [-num] is needed for IO Refresh");
      return false;
    }
    // Only the exact text "yes" turns the refresh on; "YES" or any other value counts as no.
    const bool refresh = r.Str("-rf_mode", rf) && rf == "yes";
    std::string mode;
    r.Str("-mode", mode);
    return GenRefreshIO(boundary, num, r.comments, refresh, mode, r.svf, chip_name);
  }
  if (m == "prog_eram") {
    if (FamilyRowOf(c).flash_based && r.devices > 1) {
      Err8000("Device: " + c.device_name + " not support operate eram in cascade mode.");
      return false;
    }
    // The default stands when "-flow" is absent.
    std::string flow = "program";
    r.Str("-flow", flow);
    EramContentMap contents;
    return GenProgEramSvf(r.gen, c, r.input, GetFlowKind(flow), r.comments, r.svf, contents, false, {});
  }
  if (m == "prog_axis") {
    std::string mc, loc;
    if (r.Str("-mc", mc)) {
      // Opened only to find out early that the file can be read, then closed; the generator gets
      // the name. "-mc" is optional, and without it `mc` goes on empty.
      std::FILE* f = std::fopen(mc.c_str(), "rb");
      if (!f) {
        ReportMessage(MSG_PRG, 8002, mc.c_str());
        return false;
      }
      std::fclose(f);
    }
    if (!r.Str("-loc", loc)) {
      Err8000("-loc parameter is necessary.");
      return false;
    }
    std::string flow = "program";
    r.Str("-flow", flow);
    return GenProgAxisSvf(mc, static_cast<int32_t>(GetFlowKind(flow)), r.comments, r.svf, loc, c);
  }
  if (m == "prog_feature") {
    if (!FamilyRowOf(c).FeatureTail()) {
      Err8000("program feature not support current device.");
      return false;
    }
    return GenSpiModeSvf(r.gen, SpiContext(r), r.svf);
  }
  if (m == "prog_register") {
    if (!FamilyRowOf(c).prog_register_svf) {
      Err8000("Current device not support");
      return false;
    }
    PartialBitContent pc;
    if (!GetPartialBitContentFromFile(r.input, c, pc)) return false;
    if (pc.control.empty()) {
      Err8000("Input bitstream doesn`t contain ctrl register");
      return false;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> g;
    GetOptionList(r.interp, r.objc, r.objv, "-g", g);
    for (const std::string& item : g) {
      const size_t colon = item.find(':');
      if (colon != std::string::npos && item.find(':', colon + 1) == std::string::npos)
        pairs.emplace_back(item.substr(0, colon), item.substr(colon + 1));
    }
    std::unique_ptr<cfg::ConfigReg> reg = CreateConfigReg(c);
    if (!reg) {
      Err8000("Get configReg failed.");
      return false;
    }
    // The bitstream's register values are loaded first and the "-g" settings applied on top, so
    // the settings start from what the bitstream holds. Startup and trim are loaded only when the
    // bitstream has them; the control value was required above.
    reg->SetRegValue(cfg::REG_CTRL, pc.control);
    if (!pc.startup.empty()) reg->SetRegValue(cfg::REG_STARTUP, pc.startup);
    if (!pc.trim.empty()) reg->SetRegValue(cfg::REG_TRIM, pc.trim);
    // Maps each register to be written to its instruction code. Being a map, it yields the
    // registers in order of their number, not in the order of the "-g" items.
    std::map<int32_t, std::string> written;
    if (!ApplyRegValuesToConfigReg(reg.get(), pairs, written)) return false;
    // With no setting applied, the control register from the bitstream is still written, so the
    // file never lacks a register write.
    if (written.empty()) written[cfg::REG_CTRL] = "11";
    r.svf.push_back(RuntestLine(100000));
    r.svf.push_back(SirLine("31"));
    r.svf.push_back(RuntestLine(15));
    for (const auto& [type, code] : written) {
      std::string bits;
      reg->GetRegValue(type, bits);
      r.svf.push_back(SirLine(code.c_str()));
      r.svf.push_back(RuntestLine(5));
      // The length 32 is fixed text and is not taken from `bits`, so the register's value has to
      // be 32 bits long for the statement to be consistent.
      r.svf.push_back("SDR 32 TDI (" + BinStrToHexStr(bits) + ") ;");
      r.svf.push_back(RuntestLine(15));
    }
    r.svf.push_back(SirLine("3d"));
    r.svf.push_back(RuntestLine(15));
    r.svf.push_back(SirLine("ff"));
    r.svf.push_back(RuntestLine(15));
    return true;
  }
  return false;
}

// The file's text gathered in large blocks: lines are copied into one
// buffer and the buffer goes to the file when full, so short lines cost a
// copy, not a library call each.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* f) : f_(f) { buf_.reserve(kBlock); }
  // Order is kept because the buffer is flushed before a piece that does not fit. With 1,000,000
  // bytes held, a line of 100,000 would pass 1,048,576, so the buffer goes out first and the line
  // starts a new one. A piece of a full block or more then goes straight to the file. The buffer
  // thus never outgrows its reserved size.
  bool Put(const char* p, size_t n) {
    if (buf_.size() + n > kBlock && !Flush()) return false;
    if (n >= kBlock) return std::fwrite(p, 1, n, f_) == n;
    buf_.append(p, n);
    return true;
  }
  // The buffer is emptied even when the write fails, so a failed writer cannot be retried. There
  // is no destructor that flushes: the owner must call this after the last Put, or the tail of the
  // text is lost.
  bool Flush() {
    const bool ok = buf_.empty() || std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
    buf_.clear();
    return ok;
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::FILE* f_;
  std::string buf_;
};

// Writes the list through one BlockWriter, ordinary lines and deferred scans alike, so their order
// in the file is that of the list. The target is replaced only by the Commit at the end.
bool WriteSvf(const std::string& file, const SvfLineList& svf, const cfg::SvfFileGen& gen) {
  OutputFile out;
  if (!out.Open(file)) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  BlockWriter w(out.Stream());
  const TextSink sink = [&w](const char* p, size_t n) { return w.Put(p, n); };
  // A write that fails says so and why (a full disk, a file-size limit):
  // the file was opened.
  auto failed = [&file] {
    // errno is read straight after the failed write, before another library call can change it.
    ReportWriteFailed(file, errno);
    return false;
  };
  for (const std::string& l : svf) {
    // Such an element is only a key for its writer, which makes the text now and hands it to the
    // sink in pieces. No line end is added here, so the writer has to supply its own.
    if (const cfg::SvfFileGen::DeferredWriter* d = gen.Deferred(l)) {
      if (!(*d)(sink)) return failed();
      continue;
    }
    if (!w.Put(l.data(), l.size()) || !w.Put("\n", 1)) return failed();
  }
  // Must come before Commit: up to one block of text may still be in the buffer.
  if (!w.Flush()) return failed();
  if (!out.Commit()) {
    ReportWriteFailed(file, out.error());
    return false;
  }
  return true;
}

// Runs the whole command: option checks, chain, target, bitstream, statements, then the file. All
// statements are gathered in memory and disk output starts in WriteSvf, so a failure in any
// earlier step leaves an existing SVF as it was. The merge is the exception, as it writes its own
// output.
int SvfGen(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  Run r{objc, objv, interp};
  // Set before Body, whose generators may then leave long scans as deferred lines. From here on
  // r.svf is not plain text throughout: it has to go through WriteSvf, or through Materialize
  // before it is edited.
  r.gen.defer_long_scans = true;
  SvfDebugFlag() = r.Has("-debug");
  r.statehold = r.Has("-stateholdio");
  const bool has_mode = r.Str("-scan_mode", r.mode);
  const bool has_svf = r.Str("-svf", r.svf_file);
  // prog_riscv is the one mode that may come without "-svf"; its name is then made from the
  // input's. A merge has an empty mode at this point, so its output name is checked here as well.
  if (r.mode != "prog_riscv") {
    if (!has_svf) {
      Err8001("Please specify the svf file name");
      return TCL_ERROR;
    }
    if (!EndsWithNoCase(r.svf_file, ".svf")) {
      ReportMessage(MSG_PRG, 8003, kTag, "svf", r.svf_file.c_str());
      return TCL_ERROR;
    }
  }
  if (!has_mode) {
    std::vector<std::string> merge;
    // "-merge" is looked at only when there is no "-scan_mode", and none of the chain or target
    // options matter to it.
    if (GetOptionList(interp, objc, objv, "-merge", merge) > 0) return MergeSvf(merge, r.svf_file) ? TCL_OK : TCL_ERROR;
    Err8001(ModeListText());
    return TCL_ERROR;
  }
  if (!IsMode(r.mode)) {
    Err8001(ModeListText());
    return TCL_ERROR;
  }
  // The bitstream modes of the flash write the input bitstream alone: a
  // second data file given to them would be dropped without a word.
  if (r.mode == "prog_spi" || r.mode == "sector_erase_4k" || r.mode == "verify_spi") {
    for (const auto& [option, mode] : {std::pair{"-usrdata", "prog_usrbin"}, std::pair{"-bin2", "prog_riscv"},
                                       std::pair{"-hex2", "prog_riscv"}})
      if (r.Has(option)) {
        Err8001(std::string("scan mode ") + r.mode + " does not use " + option + ": it writes the " +
                "-bit/-bas/-bin/-hex file alone; the file of " + option + " is written by -scan_mode " + mode + ".");
        return TCL_ERROR;
      }
  }
  std::string input_option;
  // The first option present in this order gives the input: with both "-bit" and "-bin" given, the
  // "-bin" file is not used.
  for (const char* o : {"-bit", "-bas", "-bin", "-hex"})
    if (r.Str(o, r.input)) {
      input_option = o;
      break;
    }
  if (!r.input.empty() && !CheckPathLength(r.input)) return TCL_ERROR;
  // An input that does not open is said once, before its header is looked up.
  if (!r.input.empty()) {
    std::FILE* f = std::fopen(r.input.c_str(), "rb");
    if (f == nullptr) {
      ReportMessage(MSG_PRG, 8002, r.input.c_str());
      return TCL_ERROR;
    }
    std::fclose(f);
  }
  // The SVF is never written over a file the run reads.
  {
    // The same rule as the one that sets r.svf_file just before writing, so a derived name is
    // checked too. All eight file options are compared, not only the one chosen as the input.
    const std::string out = r.svf_file.empty() && r.mode == "prog_riscv" ? RiscvSvfName(r.input) : r.svf_file;
    for (const char* o : {"-bit", "-bas", "-bin", "-hex", "-bin2", "-hex2", "-usrdata", "-mc"}) {
      std::string in;
      if (r.Str(o, in) && (in == out || IsSameFile(in, out))) {
        ReportMessage(MSG_PRG, 8003, kTag, "svf", out.c_str());
        return TCL_ERROR;
      }
    }
  }

  // The chain.
  int total = 1;
  const bool has_total = r.Has("-total");
  // A value that is present but no number becomes 0, which the range tests below refuse, instead
  // of falling back to the default of 1. "-total" is treated the same way.
  if (r.Has("-level") && !GetOptionInt(objc, objv, "-level", r.level)) r.level = 0;
  if (has_total && !GetOptionInt(objc, objv, "-total", total)) total = 0;
  // The chain list holds one entry a device: a count beyond any chain is
  // refused before it is built.
  if (total > kMaxChainDevices &&
      !ReadNumberOption(objc, objv, kTag, "-total", NumberRange::Between(1, kMaxChainDevices), total))
    return TCL_ERROR;
  std::string bypass;
  const bool has_bypass = r.Str("-bypass", bypass);
  if (has_bypass) {
    // Entries are cut at '_': "11111_11111111" gives two devices with 5 and 8 instruction bits.
    // The list starts with one empty entry so that the first character has a place to go. Without
    // "-total" the number of entries becomes the total.
    r.chain.assign(1, std::string());
    for (char ch : bypass) {
      if (ch == '_')
        r.chain.emplace_back();
      else
        r.chain.back() += ch;
    }
    if (!has_total) total = static_cast<int>(r.chain.size());
  } else if (total > 0) {
    r.chain.assign(static_cast<size_t>(total), kDefaultBypassInstr);
  }
  if (r.level < 1) {
    // Position 0 or below names no device of the chain.
    ReportMessage(MSG_PRG, 9034, kTag, total, r.level);
    return TCL_ERROR;
  }
  // Past this test 1 <= level <= total holds. It also catches a total of 0 or less, for which no
  // chain was built above.
  if (total < r.level) {
    ReportMessage(MSG_PRG, 9034, kTag, total, r.level);
    return TCL_ERROR;
  }
  std::string opt;
  // Comments go only for exactly "no_comment"; any other "-opt" value leaves them on.
  r.comments = !(r.Str("-opt", opt) && opt == "no_comment");
  if (!ParseFreq(objc, objv, r.freq)) return TCL_ERROR;

  // The target.
  std::string chip_name;
  const bool has_chip = r.Str("-chip", chip_name);
  if (r.mode == "io_refresh") {
    if (!has_chip) {
      Err8001("the option [-chip] is needed for IO Refresh");
      return TCL_ERROR;
    }
    r.part = r.arch = chip_name;
    r.idcode = IntToHexStr(cfg::ConfigChipIDCode::Instance()->GetIdcodeOfName(chip_name), 8);
  } else if (has_chip) {
    r.part = chip_name;
    const uint32_t id = cfg::ConfigChipIDCode::Instance()->GetIdcodeOfName(chip_name);
    if (id == 0) {
      Err8001("Can`t get id from bit file, please check bit file package item.");
      return TCL_ERROR;
    }
    r.idcode = IntToHexStr(id, 8);
  } else {
    r.idcode = r.input.empty() ? std::string() : GetIdPackageFromFile(r.input, r.arch, r.part);
    // A header that names only the architecture names the device by it,
    // and so its IDCODE (a lookup with no package would take any part's).
    if (r.part.empty() && !r.arch.empty()) {
      r.part = r.arch;
      r.idcode = IntToHexStr(cfg::ConfigChipIDCode::Instance()->GetIdcodeOfName(r.arch), 8);
    }
    // Done here, ahead of the common Init below, because the next test needs the die name. An
    // explicit "-chip" is tested by its IDCODE instead.
    r.chip.Init(r.part);
    // The family decides every instruction and bit of the file: a device
    // that is known by IDCODE but not by family is not guessed.
    if (HexStrToInt(r.idcode) == 0 || r.chip.die_name.empty()) {
      Err8001("Can`t get id from bit file, please check bit file package item.");
      return TCL_ERROR;
    }
  }
  if (has_chip || r.mode == "io_refresh") r.chip.Init(r.part);

  // Dies with several TAPs.  A KV9000/KV9100 target given no chain list
  // is written for the chain the die brings, its four TAPs, as bit_to_vec
  // and download write it; a list given says the chain as it stands.
  const FamilyRow& row = FamilyRowOf(r.chip);
  if (!has_bypass && row.ps_tap && static_cast<size_t>(r.level) <= r.chain.size())
    r.chain[static_cast<size_t>(r.level - 1)] = std::string(kQuadTapOnes, '1');
  int count = static_cast<int>(r.chain.size());
  SplitMultiTapEntries(r.chain, r.level, count);
  // Counted again because the split can change the number of entries. The generators and the
  // prologue work with this chain, so all changes to it belong before WritePrologue.
  r.devices = static_cast<int>(r.chain.size());
  const std::string& m = r.mode;
  if (row.ps_tap && (m == "prog_spi" || m == "sector_erase_4k" || m == "prog_usrbin" || m == "prog_riscv" ||
                     m == "check_status_lock" || m == "verify_spi")) {
    Err8001("Device : " + r.part + ", doesn`t support current mode: " + m);
    return TCL_ERROR;
  }
  // The lock check reads the protection bits the golden lock of TR6 and
  // TR7-class parts writes; for any other die it would read nothing and
  // pass whatever the flash holds.
  if (m == "check_status_lock" && !row.golden_lock) {
    Err8001("Device : " + r.part + ", doesn`t support current mode: " + m);
    return TCL_ERROR;
  }
  if (row.processor_tap && r.Has("-mcu_on"))
    SetChainBypassEntry(r.devices, r.level, r.chain, true);

  // The bitstream.
  std::string sram_mode;
  r.Str("-mode", sram_mode);
  // These modes get their bitstream through r.content. prog_register is not among them because
  // Body reads its file in another form, and prog_sram with the mode "asr_mode_" takes no
  // bitstream here.
  const bool read = m == "prog_spi" || m == "sector_erase_4k" || m == "prog_riscv" || m == "prog_eram" ||
                    m == "verify_spi" || m == "prog_feature" ||
                    (m == "prog_sram" && !IsEqualNoCase(sram_mode, "asr_mode_"));
  if (read) {
    if (!ReadBitContentByExt(r.input, r.chip, r.content)) {
      if (!EndsWithNoCase(r.input, ".bit") && !EndsWithNoCase(r.input, ".bas") &&
          !EndsWithNoCase(r.input, ".bin") && !EndsWithNoCase(r.input, ".hex"))
        ReportMessage(MSG_PRG, 8003, kTag, "bit", r.input.c_str());
      return TCL_ERROR;
    }
    r.content_read = true;
    r.gen.SetInput(r.input, r.content.file);
    if (FamilyRowOf(r.chip).flash_based && (EndsWithNoCase(r.input, ".bit") || EndsWithNoCase(r.input, ".bas"))) {
      std::string device;
      uint32_t frame_bits = 0;
      const bool encrypted = EndsWithNoCase(r.input, ".bit") && IsBitFileEncrypted(r.input);
      // Only the verdict is used; `device` and `frame_bits` just receive the call's results.
      // Encryption is looked up for ".bit" alone, so a ".bas" file is checked as unencrypted.
      if (!CheckBitContent(r.content.lines, device, frame_bits, encrypted, false)) return TCL_ERROR;
    } else if (!FamilyRowOf(r.chip).flash_based && m != "sector_erase_4k" && !EndsWithNoCase(r.input, ".bin") &&
               !CheckStreamHasConfigData(r.input)) {
      // A .bin is a flash image written as it stands; a bitstream with a
      // header must carry a configuration stream.
      return TCL_ERROR;
    }
  }

  if (!WritePrologue(r)) return TCL_ERROR;
  std::string flash;
  // The option is read first in this condition, so `flash` is filled for every mode. A name given
  // where none is required is therefore still looked up below.
  if (!r.Str("-flash", flash) && (m == "prog_spi" || m == "sector_erase_4k" || m == "prog_usrbin")) {
    Err8000("flash parameter is necessary.");
    return TCL_ERROR;
  }
  // The flash's commands, sizes and times come from the flash list: a flash
  // it does not hold (or a list that could not be read) is not replaced by
  // another flash's figures.
  if (!flash.empty() && !RequireFlashInfo(flash)) return TCL_ERROR;
  if (!Body(r)) return TCL_ERROR;
  WriteEpilogue(r);
  // Materialize has to run first: the edit works on statement texts, and a deferred line holds
  // none yet. A chain of one entry is skipped, as it has no other device to pad for.
  if (r.Has("-dis_hir_hdr_tir_tdr") && r.chain.size() > 1 &&
      (!r.gen.Materialize(r.svf) || !SVFGen_DisHirHdrTirTdr(r.svf))) {
    Err8001("Generate dis_hir_hdr_tir_tdr svf file fail");
    return TCL_ERROR;
  }
  if (r.svf_file.empty() && m == "prog_riscv") r.svf_file = RiscvSvfName(r.input);
  if (!WriteSvf(r.svf_file, r.svf, r.gen)) return TCL_ERROR;
  // Comes after WriteSvf because the converter is given the name of the finished file.
  if (r.Has("-zep") && !RunZepConverter(r.svf_file, r.Has("-full"))) {
    Err8000("Generate svf file failed.");
    return TCL_ERROR;
  }
  return TCL_OK;
}

}  // namespace

// The entry point Tcl calls. A C++ exception must not unwind through the interpreter's C code, so
// standard exceptions, such as a failed allocation, become an error message and TCL_ERROR.
int SvfgenCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  try {
    return SvfGen(interp, objc, objv);
  } catch (const std::exception& e) {
    Err8000(std::string("svfgen: ") + e.what());
    return TCL_ERROR;
  }
}
