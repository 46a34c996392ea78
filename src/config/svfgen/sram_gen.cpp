// The SRAM load of the older families: preamble, burst or non-burst load,
// frame verify, jtag start and the closing bypass steps.
#include <fstream>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/frame/frame_geometry.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

std::atomic<bool>& SvfDebugFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

bool Unavailable(const std::string& what) {
  const std::string text = what + " is not available in this build.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

bool NewFamily(const ChipType& c) { return c.is_nw2_group || c.is_kv7000_group || c.is_kv9000_group; }

}  // namespace

bool GenProgSramSvf(cfg::SvfFileGen&, const ProgSramArgs& a, SvfLineList& svf) {
  const ChipType& chip = *a.chip;
  const double f = a.freq;
  const bool c = a.comments;
  // Partial reconfiguration streams exist only on KV7000, whose load is not
  // part of this build; the older families' streams are whole.
  const bool partial = false;

  if (StartsWithNoCase(a.mode, "asr_mode_")) {
    if (chip.is_nw2_other_group || chip.is_kv7000_group || chip.is_kv9000_group) {
      Comment(c, svf, "//Boundary Scan Chain Contents");
      Comment(c, svf, "//Loading device with 'refresh' instruction.");
      svf.push_back(SirLine("01"));
      if (chip.is_kv7000_group) svf.push_back(RuntestLine(FreqTck(f, 1000)));
      Comment(c, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
      svf.push_back(SirLine("FF"));
      svf.push_back(SirLine("39"));
      svf.push_back(RuntestLine(FreqTck(f, chip.is_nw2p_group ? 120000 : 80000)));
      if (chip.is_kv7000_group) return GenProgSramSvfKV7000(a.bit_file, a.mask_file, a.mode, c, a.verify, svf);
      return GenProgSramSvfNW2(a.bit_file, a.mask_file, a.mode, c, a.verify, svf, chip, true);
    }
    if (chip.is_nw2a100_group) return GenProgSramSvfNW2A100(a.bit_file, a.mask_file, a.mode, c, a.verify, svf);
    // Reporting success here would leave a file that loads nothing.
    const std::string text = "Device : " + chip.device_name + ", doesn`t support -mode " + a.mode + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  const bool newer = NewFamily(chip) || chip.is_nw2a100_group;
  const bool nw2p_small = chip.is_nw2p35 || chip.is_nw2p55;
  if (a.statehold) return Unavailable("prog_sram -stateholdio");
  if (a.non_burst && !(chip.is_tr7 || chip.is_tr6 || chip.is_qv3 || chip.is_tr9 || nw2p_small))
    return Unavailable("prog_sram -non_burst for device " + chip.device_name);

  // Step 4, preamble.
  Comment(c, svf, "//Boundary Scan Chain Contents");
  Comment(c, svf, "//Loading device with 'refresh' instruction.");
  if (!partial) svf.push_back(SirLine("01"));
  if (chip.is_kv4030 || chip.is_kv7000 || chip.is_tr9) {
    svf.push_back(RuntestLine(100));
    if (chip.is_tr9) svf.push_back(RuntestLine(100));
  }
  Comment(c, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
  if (chip.is_tr9) {
    svf.push_back(SirLine("A7"));
    svf.push_back(RuntestLine(FreqTck(f, 5000)));
  } else {
    svf.push_back(SirLine("FF"));
  }
  svf.push_back(SirLine("39"));
  svf.push_back(RuntestLine(a.prog_spi_tck != 0 ? a.prog_spi_tck : FreqTck(f, chip.is_nw2p_group ? 120000 : 80000)));

  // Step 5, jtag program.
  Comment(c, svf, "//Loading device with 'jtag program' instruction.");
  svf.push_back(SirLine(partial ? "31" : "30"));
  svf.push_back(RuntestLine(newer ? 1000 : GetWaitTckCount(chip)));

  // Step 6, boot mode from the feature code.
  bool not_x1 = false;
  for (const BitLine& row : a.content->rows) {
    if (row.size() < 40 || row.Substr(0, 40) != kFeatureCodePrefix) continue;
    if (row.size() >= 68) {
      const std::string mode = row.Substr(66, 2);
      not_x1 = mode == "01" || mode == "10";
    }
    break;
  }

  // Step 7, the load.
  if (a.non_burst && nw2p_small) {
    // The per-block body without its opening and closing; a failing body
    // fails the run.
    if (!GenProgSramSvfNW2(a.bit_file, a.mask_file, "asr_mode_1", c, a.verify, svf, chip, false)) return false;
  } else if (a.non_burst) {
    if (!GenNonBurstSvf(chip, a.content->rows, c, not_x1, svf)) {
      // A stream without frames would load nothing: the run fails.
      ReportMessage(MSG_PRG, 8000, "GenProgSramSvf: the bitstream holds no configuration frames.");
      return false;
    }
  } else {
    Comment(c, svf, "//Loading device with a `cfg_in` instruction.");
    svf.push_back(SirLine("3b"));
    svf.push_back(RuntestLine(1000));
    std::string line = "SDR " + std::to_string(a.content->bits.size()) + " TDI (";
    line.reserve(line.size() + a.content->bits.size() / 4 + 8);
    if (!AppendReversedHex(a.content->bits, line)) {
      ReportMessage(MSG_PRG, 8000, "invalid bitset char");
      return false;
    }
    line += ") ;";
    svf.push_back(std::move(line));
    svf.push_back(RuntestLine(100));
    if (chip.is_kv9000_group) svf.push_back(RuntestLine(900));
  }

  // Step 8, verify.
  if (a.verify) {
    Comment(c, svf, "//Loading device with a `verify fpga` instruction.");
    if (EndsWithNoCase(a.bit_file, ".bin") && chip.is_qv3_tr_group) {
      ReportMessage(MSG_PRG, 8000, "Verify option is not supported when using bin file.");
      return false;
    }
    if (chip.is_nw2_other_group || chip.is_kv9000_group || chip.is_nw2a100_group || chip.is_kv7000_group) {
      bool ok = true;
      if (chip.is_nw2_other_group || chip.is_kv9000_group)
        ok = GenVerifySramSvfNW2(a.bit_file, a.mask_file, c, svf, chip);
      else if (chip.is_nw2a100_group)
        ok = GenVerifySramSvfNW2A100(a.bit_file, a.mask_file, c, svf);
      else
        ok = GenVerifySramSvfKV7000(a.bit_file, a.mask_file, c, svf);
      if (!ok) return false;
    } else {
    const int w1 = chip.is_tr9lf0 ? 30 : 5;
    const int w2 = chip.is_tr9lf0 ? 30 : 15;
    svf.push_back(SirLine("35"));
    svf.push_back(RuntestLine(w1));
    svf.push_back(SirLine("38"));
    svf.push_back(RuntestLine(w2));
    if (!GenReadBackFrameSvf(chip, a.content->rows, a.mask_file, svf, a.chain_length, true)) return false;
    }
  }

  // Step 9, jtag start.
  Comment(c, svf, "//Loading device with a `jtag start` instruction.");
  const bool start32 = chip.is_nw2_group || chip.is_kv7000_group || chip.is_kv9000_group;
  if (start32) {
    svf.push_back(SirLine("32"));
    svf.push_back(RuntestLine(1000));
  } else {
    svf.push_back(SirLine("3d"));
  }
  svf.push_back(RuntestLine(15));

  // Step 11, TR9 wake-up after a non-burst load.
  if (chip.is_tr9 && a.non_burst) {
    Comment(c, svf, "//Loading wake up (0x0A) instruction.");
    svf.push_back(SirLine("0A"));
    svf.push_back(RuntestLine(15));
  }

  // Step 12, closing bypass.
  Comment(c, svf, "//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(1000));
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(start32 ? 1000 : GetWaitTckCount(chip)));
  svf.push_back(SirLine(start32 ? "32" : "3d"));
  svf.push_back(RuntestLine(chip.is_tr8 ? 10000 : chip.is_kv9000_group ? 1000 : 15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(chip.is_kv9000_group ? 1000 : 15));
  return true;
}

bool GenNonBurstSvf(const ChipType& chip, const BitLines& rows, bool comments, bool not_x1, SvfLineList& svf) {
  (void)comments;
  PartialBitContent pc;
  if (!GetPartialBitContent(chip, rows, pc) || pc.frame_vec.empty()) return false;
  const int w = chip.is_tr9lf0 ? 30 : 15;
  auto reg = [&](const char* code, const std::string& bits, bool always) {
    if (bits.empty() && !always) return;
    svf.push_back(SirLine(code));
    svf.push_back(RuntestLine(15));
    std::string hex = BinStrToHexStr(bits);
    if (hex.empty()) hex = "00000000";
    svf.push_back("SDR 32 TDI (" + hex + ") ;");
    svf.push_back(RuntestLine(15));
  };
  svf.push_back(SirLine("3C"));
  svf.push_back(RuntestLine(2800));
  svf.push_back(SirLine("33"));
  svf.push_back(RuntestLine(15));
  reg("11", pc.control, true);
  reg("9f", pc.control1, false);
  reg("77", pc.ecc, false);
  for (int k = 0; k < 15; ++k) {
    char code[3];
    std::snprintf(code, sizeof code, "%02x", 0x90 + k);
    reg(code, pc.i3cr[k], false);
  }
  reg("12", pc.startup, true);
  reg("14", pc.asrdsr, false);
  reg("15", pc.emb_len, false);
  reg("10", pc.usercode, false);
  reg("17", pc.trim_mask, false);
  reg("13", pc.trim, false);

  auto wid_of = [](const std::string& wid_text) {
    std::string r(wid_text.rbegin(), wid_text.rend());
    uint32_t v = 0;
    for (size_t i = 0; i < r.size() && i < 11; ++i) v = v * 2 + (r[i] == '1');
    return v;
  };
  auto write_emb = [&](const std::pair<std::string, std::string>& e) {
    const std::string wid(e.first.rbegin(), e.first.rend());
    const std::string data(e.second.rbegin(), e.second.rend());
    svf.push_back(SirLine("44"));
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR 11 TDI (" + BinStrToHexStr(wid) + ") ;");
    svf.push_back(RuntestLine(15));
    svf.push_back(SirLine("42"));
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR 9216 TDI (" + BinStrToHexStr(data) + ") ;");
    svf.push_back(RuntestLine(15));
  };
  if (chip.is_tr9 && !pc.emb_vec.empty()) {
    svf.push_back(SirLine("35"));
    svf.push_back(RuntestLine(15));
    for (const auto& e : pc.emb_vec)
      if (wid_of(e.first) == 1 || wid_of(e.first) == 2) write_emb(e);
  }
  svf.push_back(SirLine("35"));
  svf.push_back(RuntestLine(w));
  svf.push_back(SirLine("37"));
  svf.push_back(RuntestLine(w));
  static const std::string kSync = "11001100010101011010101000110011";
  const size_t groups = static_cast<size_t>(pc.frame_len) / 8;
  for (const std::string& row : pc.frame_vec) {
    std::string t;
    t.reserve(groups * 8 + 32);
    for (size_t g = groups; g-- > 0;) {
      const size_t at = g * 8;
      t.append(at < row.size() ? row.substr(at, 8) : std::string());
    }
    t += kSync;
    std::string hex;
    if (!BinStrToHexStr(t, hex)) {
      ReportMessage(MSG_PRG, 8000, "invalid bitset char");
      return false;
    }
    svf.push_back("SDR " + std::to_string(pc.frame_len + 32) + " TDI (" + hex + ") ;");
    svf.push_back(RuntestLine(w));
  }
  if (!pc.emb_vec.empty()) {
    if (not_x1 && !chip.is_kv4030 && !chip.is_tr9) {
      ReportMessage(MSG_PRG, 5000, "Non burst mode will not initial eram since boot mode is not mspix1");
    } else {
      svf.push_back(SirLine("35"));
      svf.push_back(RuntestLine(15));
      for (const auto& e : pc.emb_vec) {
        const uint32_t wid = wid_of(e.first);
        if (chip.is_tr9 && (wid == 1 || wid == 2)) continue;
        if (!chip.is_tr9 && (wid == 1 || wid == 2)) continue;
        write_emb(e);
      }
    }
  }
  svf.push_back(SirLine("34"));
  svf.push_back(RuntestLine(15));
  return true;
}
