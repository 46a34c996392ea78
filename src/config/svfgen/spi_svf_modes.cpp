/*
 * Turns the command-line options of svfgen's SPI-flash modes into argument structs and hands them
 * to the SPI generators, which append lines to the caller's SvfLineList. GenSpiModeSvf picks the
 * path: area erase, user data, RISC-V image and feature row go through helpers of their own, and
 * everything else fills one SpiProgramArgs for programming, erasing or verifying. The SvfFileGen
 * may write page runs later, so images loaded here are given to its Keep before the arguments
 * point into them.
 */
#include "config/svfgen/spi_svf_modes.h"

#include <climits>
#include <memory>

#include "arch/chip_type.h"
#include "arch/flash_family.h"
#include "bits/bit_text.h"
#include "config/flash/flash_parameter.h"
#include "config/svfgen/feature_gen.h"
#include "config/svfgen/spi_svf.h"
#include "config/svfgen/spi_svf_areas.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// An option that GetOptionString does not accept counts as absent: the caller gets the fallback,
// with no message from here.
std::string Opt(const SpiModeContext& c, const char* name, const char* fallback) {
  std::string v;
  if (!GetOptionString(c.objc, c.objv, name, v)) return fallback;
  return v;
}

bool Has(const SpiModeContext& c, const char* name) { return HasOption(c.objc, c.objv, name); }

// The text of a number option as given, a negative number included (the
// number reader refuses it then, rather than the default standing in).
std::string NumberOpt(const SpiModeContext& c, const char* name, const char* fallback) {
  std::string v;
  if (GetOptionString(c.objc, c.objv, name, v) || (Has(c, name) && IsNegativeNumber(v))) return v;
  return fallback;
}

std::string StripHexPrefix(std::string s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  return s;
}

}  // namespace

int SpiFlashSizeMbit(const SpiModeContext& c) {
  const ChipType& t = *c.chip;
  const int own = FlashFamilyOf(t).flash_mbit;
  // A family size of 0 means none is recorded, and 128 stands in. Later sources override earlier
  // ones: family 0 with -flashsize 64 gives 64, and a -flash name then replaces the 64 with the
  // size GetFlashSize returns for it.
  int size = own ? own : 128;
  int given = 0;
  if (GetOptionInt(c.objc, c.objv, "-flashsize", given)) size = given;
  std::string flash;
  if (GetOptionString(c.objc, c.objv, "-flash", flash))
    if (cfg::FlashParameter* p = GetFlashParameter()) size = p->GetFlashSize(flash);
  return size;
}

std::string RiscvSvfName(const std::string& input) {
  const size_t slash = input.find_last_of('/');
  const size_t dot = input.find_last_of('.');
  // A dot before the last slash belongs to a folder, so "out.d/top" becomes "out.d/top.svf", while
  // "a/top.fs" becomes "a/top.svf". Only '/' counts as a separator.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return input + ".svf";
  return input.substr(0, dot) + ".svf";
}

namespace {

// Chain entries other than the target: 3 devices give 2. Zero or a negative count gives 0, so the
// cast cannot wrap to a huge skip.
uint32_t Skip(const SpiModeContext& c) { return static_cast<uint32_t>(c.devices > 0 ? c.devices - 1 : 0); }

std::string QeBits(const SpiModeContext& c) {
  std::string qe_cmd, qe_data;
  // Both options are needed; one alone yields an empty string. Each prefix goes before the join,
  // since an "0x" in the middle would not be hex: 0x31 and 0x02 reach HexToBin as "3102".
  if (GetOptionString(c.objc, c.objv, "-spi_qe_cmd", qe_cmd) && GetOptionString(c.objc, c.objv, "-spi_qe_data", qe_data))
    return HexToBin(StripHexPrefix(qe_cmd) + StripHexPrefix(qe_data));
  return {};
}

int FlowKind(const std::string& flow) {
  // The result is the bit mask of SpiUserDataArgs::flow. Only the start of the word is compared,
  // ignoring case, and a word that matches neither gives 3, both halves.
  if (StartsWithNoCase(flow, "program")) return 1;
  if (StartsWithNoCase(flow, "verify")) return 2;
  return 3;
}

bool AreaErase(cfg::SvfFileGen& gen, const SpiModeContext& c, SvfLineList& svf) {
  SpiAreaEraseArgs a;
  a.gen = &gen;
  a.skip = Skip(c);
  a.bit_file = c.input;
  a.svf_file = c.svf_file;
  a.area = Opt(c, "-erase_area", "all");
  a.comments = c.comments;
  // The comparison is exact: "YES" or any other spelling leaves background mode off.
  a.bg_mode = Opt(c, "-bg_mode", "") == "yes";
  a.freq = c.freq;
  a.flash = Opt(c, "-flash", "");
  a.enable_loop = Has(c, "-enable_loop");
  a.verify = Has(c, "-verify");
  return GenScanChainFlashAreaEraseSvf(a, svf);
}

bool UserData(cfg::SvfFileGen& gen, const SpiModeContext& c, SvfLineList& svf) {
  const std::string file = Opt(c, "-usrdata", "");
  // ProgramUserDataSVF gets only a pointer to these bits, and a deferring generator reads them
  // after this function has returned. Keep shares the ownership, so a plain local would not do
  // here.
  auto held = std::make_shared<BitContent>();
  gen.Keep(held);
  BitContent& data = *held;
  if (!ReadBitContentByExt(file, *c.chip, data)) {
    // The message is for names with none of these four extensions; for a listed extension the
    // failure is passed on with nothing added here.
    if (!EndsWithNoCase(file, ".bit") && !EndsWithNoCase(file, ".bas") && !EndsWithNoCase(file, ".bin") &&
        !EndsWithNoCase(file, ".hex"))
      ReportMessage(MSG_PRG, 8003, "SvfGen:", "bit", file.c_str());
    return false;
  }
  SpiUserDataArgs a;
  a.gen = &gen;
  a.chip = c.chip;
  a.data = &data.bits;
  a.comments = c.comments;
  a.tool = Opt(c, "-tool", "zre");
  a.bg_mode = Opt(c, "-bg_mode", "") == "yes";
  a.len_mode = Opt(c, "-len_mode", "normal");
  // Refresh is on unless the option is exactly "no", so leaving the option out refreshes.
  a.refresh = Opt(c, "-rf_mode", "") != "no";
  a.flow = FlowKind(Opt(c, "-flow", "program"));
  a.freq = c.freq;
  a.start_addr = NumberOpt(c, "-usrdata_addr", "0");
  a.skip = Skip(c);
  a.verify_partial = Has(c, "-verify_partial");
  a.flash = Opt(c, "-flash", "");
  a.enable_loop = Has(c, "-enable_loop");
  a.flash_mbit = SpiFlashSizeMbit(c);
  a.qe_bits = QeBits(c);
  return ProgramUserDataSVF(a, svf);
}

bool Riscv(cfg::SvfFileGen& gen, const SpiModeContext& c, SvfLineList& svf) {
  SpiRiscvArgs a;
  a.gen = &gen;
  a.start_addr = NumberOpt(c, "-start_addr", "0x0E0000");
  std::string file;
  auto held_image = std::make_shared<BitContent>();
  auto held_program = std::make_shared<BitConcat>();
  gen.Keep(held_image);
  gen.Keep(held_program);
  BitContent& image = *held_image;
  BitConcat& program = *held_program;
  // A -bin2 name without ".bin" is not dropped: file stays set, so the branch below reads it as
  // Intel HEX and does not look at -hex2.
  if (GetOptionString(c.objc, c.objv, "-bin2", file) && EndsWithNoCase(file, ".bin")) {
    if (!ReadBitContentByExt(file, *c.chip, image)) return false;
    a.program = &image.bits;
  } else {
    if (file.empty()) GetOptionString(c.objc, c.objv, "-hex2", file);
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::string start;
    if (!ReadIntelHexBitContent(file, *bytes, start)) {
      ReportMessage(MSG_PRG, 8001, "SvfGen:", "invalid hex file!");
      return false;
    }
    // The address of the first data byte in the HEX file replaces whatever -start_addr gave; a
    // reader result of "000E0000" becomes "0x000E0000". Only the binary branch keeps the option's
    // value.
    a.start_addr = "0x" + start;
    // The bit count is taken before the move on the next line empties the pointer.
    const size_t n = bytes->size() * 8;
    program.Add(BitLine::Packed(std::move(bytes), 0, n));
    a.program = &program;
  }
  a.chip = c.chip;
  // Unlike the two images above, this one is not given to Keep: the caller's content must outlive
  // any scans the generator defers.
  a.bitstream = &c.content->bits;
  a.comments = c.comments;
  a.bg_mode = Opt(c, "-bg_mode", "") == "yes";
  a.refresh = Opt(c, "-rf_mode", "") != "no";
  a.skip = Skip(c);
  a.verify = Has(c, "-verify");
  a.freq = c.freq;
  a.flash = Opt(c, "-flash", "");
  a.enable_loop = Has(c, "-enable_loop");
  a.flash_mbit = SpiFlashSizeMbit(c);
  return ProgramSpiRISCVDaisyChain(a, svf);
}

// prog_feature on its own: the feature sector is reached through the
// bridge, entered and left as the flash programming does.
bool FeatureAlone(const SpiModeContext& c, SvfLineList& svf) {
  const ChipType& chip = *c.chip;
  int tck = 0;
  if (!GetOptionInt(c.objc, c.objv, "-prog_spi_tck", tck)) tck = 0;
  const bool bg_mode = Opt(c, "-bg_mode", "") == "yes";
  GenSpiEnterSvf(svf, chip, c.comments, bg_mode, c.freq, tck, false);
  GenProgFeatureSvf(chip, GetFeatureCode(c.content->lines, chip), svf, Has(c, "-verify"), c.freq, Skip(c));
  // Created once the feature lines are in svf, so that the exit sequence follows them. Its failed
  // flag alone decides the result.
  SpiScanWriter w(svf, IsSpiBridgeFamily(chip), Skip(c));
  GenSpiExitSvf(w, chip, c.comments, Opt(c, "-rf_mode", "") != "no", c.freq, SpiExitVariant::kProgram, false);
  return !w.failed();
}

}  // namespace

// The chip must be set for every mode but the area erase, and content for all but the area erase
// and user data, because the other paths dereference them unchecked.
bool GenSpiModeSvf(cfg::SvfFileGen& gen, const SpiModeContext& c, SvfLineList& svf) {
  // Must be tested first: without -erase_area the same mode name falls through to the common path
  // and sets erase_only there.
  if (c.mode == "sector_erase_4k" && Has(c, "-erase_area")) return AreaErase(gen, c, svf);
  if (c.mode == "prog_usrbin") return UserData(gen, c, svf);
  if (c.mode == "prog_riscv") return Riscv(gen, c, svf);
  if (c.mode == "prog_feature") return FeatureAlone(c, svf);
  SpiProgramArgs a;
  a.chip = c.chip;
  a.image = &c.content->bits;
  a.lines = &c.content->lines;
  a.comments = c.comments;
  a.tool = Opt(c, "-tool", "zre");
  a.erase_only = c.mode == "sector_erase_4k";
  a.bg_mode = Opt(c, "-bg_mode", "") == "yes";
  a.len_mode = Opt(c, "-len_mode", "normal");
  a.refresh = Opt(c, "-rf_mode", "") != "no";
  a.verify = Has(c, "-verify");
  a.freq = c.freq;
  a.start_addr = NumberOpt(c, "-start_addr", "0");
  a.skip = Skip(c);
  a.verify_partial = Has(c, "-verify_partial");
  a.flash = Opt(c, "-flash", "");
  a.golden_lock = Has(c, "-golden_lock");
  a.enable_loop = Has(c, "-enable_loop");
  a.flash_mbit = SpiFlashSizeMbit(c);
  a.qe_bits = QeBits(c);
  a.use_64k_erase = Has(c, "-using_64k_erase");
  int tck = 0;
  // A refused value ends the call before any line has been added to svf.
  if (!ReadNumberOption(c.objc, c.objv, "SvfGen:", "-prog_spi_tck", NumberRange::Between(0, INT32_MAX), tck))
    return false;
  a.prog_spi_tck = tck;
  if (c.mode == "verify_spi") return VerifySpiDaisyChain(gen, a, svf);
  return GenScanChainProgramSpiSvf(gen, a, svf);
}
