#include "config/svfgen/spi_svf_modes.h"

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/flash/flash_parameter.h"
#include "config/svfgen/spi_svf.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

std::string Opt(const SpiModeContext& c, const char* name, const char* fallback) {
  std::string v;
  if (!GetOptionString(c.objc, c.objv, name, v)) return fallback;
  return v;
}

bool Has(const SpiModeContext& c, const char* name) { return HasOption(c.objc, c.objv, name); }

std::string StripHexPrefix(std::string s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
  return s;
}

}  // namespace

int SpiFlashSizeMbit(const SpiModeContext& c) {
  const ChipType& t = *c.chip;
  int size = 128;
  if (t.is_tr6 || t.is_tr9l25)
    size = 4;
  else if (t.is_tr7 || t.is_mz5 || t.is_kv4030 || t.is_tr8)
    size = 8;
  else if (t.is_tr9lf0)
    size = 16;
  int given = 0;
  if (GetOptionInt(c.objc, c.objv, "-flashsize", given)) size = given;
  std::string flash;
  if (GetOptionString(c.objc, c.objv, "-flash", flash))
    if (cfg::FlashParameter* p = GetFlashParameter()) size = p->GetFlashSize(flash);
  return size;
}

bool GenSpiModeSvf(cfg::SvfFileGen& gen, const SpiModeContext& c, SvfLineList& svf) {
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
  a.start_addr = Opt(c, "-start_addr", "0");
  a.skip = static_cast<uint32_t>(c.devices > 0 ? c.devices - 1 : 0);
  a.verify_partial = Has(c, "-verify_partial");
  a.flash = Opt(c, "-flash", "");
  a.golden_lock = Has(c, "-golden_lock");
  a.enable_loop = Has(c, "-enable_loop");
  a.flash_mbit = SpiFlashSizeMbit(c);
  std::string qe_cmd, qe_data;
  if (GetOptionString(c.objc, c.objv, "-spi_qe_cmd", qe_cmd) && GetOptionString(c.objc, c.objv, "-spi_qe_data", qe_data))
    a.qe_bits = HexToBin(StripHexPrefix(qe_cmd) + StripHexPrefix(qe_data));
  a.use_64k_erase = Has(c, "-using_64k_erase");
  int tck = 0;
  if (GetOptionInt(c.objc, c.objv, "-prog_spi_tck", tck)) a.prog_spi_tck = tck;
  if (c.mode == "verify_spi") return VerifySpiDaisyChain(gen, a, svf);
  return GenScanChainProgramSpiSvf(gen, a, svf);
}
