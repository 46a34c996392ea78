// The SRAM load of the older families: preamble, burst or non-burst load,
// frame verify, jtag start and the closing bypass steps.
#include <cstring>
#include <fstream>
#include <memory>

#include "bits/output_file.h"
#include "config/cfgreg/config_reg.h"

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "config/cfgreg/config_regs.h"
#include "config/cfgreg/device_caps.h"
#include "config/frame/frame_geometry.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/vecgen/nw2_bit_checks.h"
#include "ui/message.h"
#include "ui/text_compare.h"

// The flag is a function-local static, so it is built on first use and callers in different source
// files share the one atomic. It starts as false, and the returned reference serves for both
// setting and reading.
std::atomic<bool>& SvfDebugFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

// True when every text part of the stream is '0'/'1' text (packed parts
// are bytes already).
bool AllBitText(const BitConcat& bits) {
  // The whole stream is looked through before a deferred scan is queued. WriteReversedHex would
  // meet a bad character only while the file is being written, when part of the scan may already
  // have gone to the sink.
  for (const BitLine& part : bits.parts()) {
    if (part.IsPacked()) continue;
    for (size_t i = 0; i < part.size(); ++i)
      if (part[i] != '0' && part[i] != '1') return false;
  }
  return true;
}

// Returns false so that a caller can report and leave in one statement, "return Err(...)".
bool Err(const char* text) {
  ReportMessage(MSG_PRG, 8000, text);
  return false;
}

// The statehold preamble: control registers with ghighb_clear, then every
// boundary cell preloaded with 1 and EXTEST.
bool StateholdPreamble(const ChipType& chip, const ProgSramArgs& a, SvfLineList& svf) {
  const bool c = a.comments;
  {
    std::unique_ptr<cfg::ConfigReg> reg = CreateConfigReg(chip);
    if (!reg) return Err("Get configReg failed.");
    // Families with hold_ctrl0 write no registers here and go straight on to the boundary cells.
    if (!FamilyRowOf(chip).hold_ctrl0) {
      std::vector<std::pair<std::string, std::string>> settings = a.reg_settings;
      bool has = false;
      // A ghighb_clear given by the caller wins, whatever its value; "1" is added only when the
      // settings do not name the field.
      for (const auto& [name, value] : settings) has = has || name == "ghighb_clear";
      if (!has) settings.emplace_back("ghighb_clear", "1");
      std::map<int32_t, std::string> written;
      if (!ApplyRegValuesToConfigReg(reg.get(), settings, written)) return false;
      for (int i = 0; i < 5; ++i) svf.push_back(SirLine("ff"));
      svf.push_back(RuntestLine(100));
      svf.push_back(SirLine("31"));
      svf.push_back(RuntestLine(15));
      // The map is ordered by register type, so the writes go out in that order and not in the
      // order of the settings. Each register is written once with its final value, even when
      // several settings changed fields of it.
      for (const auto& [type, code] : written) {
        std::string bits;
        reg->GetRegValue(static_cast<cfg::RegType>(type), bits);
        svf.push_back(SirLine(code.c_str()));
        svf.push_back(RuntestLine(5));
        svf.push_back("SDR 32 TDI (" + BinStrToHexStr(bits) + ") ;");
        svf.push_back(RuntestLine(15));
      }
      svf.push_back(SirLine("3d"));
      svf.push_back(RuntestLine(15));
      svf.push_back(SirLine("ff"));
      svf.push_back(RuntestLine(15));
    }
  }
  // A count of zero marks a family without preload support. The register writes may already be in
  // the list by then, which is harmless only because the caller drops the list on failure.
  const int32_t cells = FamilyRowOf(chip).boundary_cells;
  if (cells == 0) return Err("Current device not support, please contact developer to support.");
  Comment(c, svf, "//Shift in preload 0x05 instruction.");
  svf.push_back(SirLine("05"));
  // One string of ones serves as TDI, TDO and MASK, so the scan loads a 1 into each cell and
  // compares each captured bit against 1.
  const std::string ones = BinStrToHexStr(std::string(static_cast<size_t>(cells), '1'));
  svf.push_back("RSDR " + std::to_string(cells) + " TDI (" + ones + ") TDO (" + ones + ") MASK (" + ones + ") ;");
  Comment(c, svf, "//Shift in EXTEST (0x0f) instruction.");
  svf.push_back(SirLine("0f"));
  svf.push_back(RuntestLine(20000));
  return true;
}

// The control value with ghighb_clear set, as 8 hex digits; empty (after
// the message) without a register model.
bool StateholdControlHex(const ChipType& chip, std::string& hex) {
  std::unique_ptr<cfg::ConfigReg> reg = CreateConfigReg(chip);
  if (!reg) return Err("Get configReg failed.");
  // The register must match the family: hold_ctrl0 families carry ghighb_clear in CTRL0, the
  // others in CTRL. The value is read from a model made just for this call.
  const cfg::RegType type = FamilyRowOf(chip).hold_ctrl0 ? cfg::REG_CTRL0 : cfg::REG_CTRL;
  reg->SetFieldValue(type, "ghighb_clear", "1", false);
  std::string bits;
  reg->GetRegValue(type, bits);
  hex = BinStrToHexStr(bits);
  return true;
}

// The closing bypass steps in their own file: the main list's header up to
// its first instruction scan (STATE lines left out), then the bypass.
bool WriteBypassFile(const ChipType& chip, const ProgSramArgs& a, const SvfLineList& svf) {
  // The last four characters are cut without a look at what they are: "load.svf" gives
  // "load_bypass.svf". A name shorter than four characters gives "statehold_bypass.svf".
  const std::string name =
      (a.svf_file.size() >= 4 ? a.svf_file.substr(0, a.svf_file.size() - 4) : std::string("statehold")) +
      "_bypass.svf";
  OutputFile out;
  if (!out.Open(name)) {
    // Without this file the device is never released: the run fails.
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  std::string text;
  for (const std::string& l : svf) {
    // The copy ends at the first line that contains SIR, in either case. HIR and TIR do not
    // contain it, so chain header statements ahead of the first instruction are carried over and
    // the bypass file addresses the same device in the chain.
    if (ContainsNoCase(l, "SIR")) break;
    if (ContainsNoCase(l, "STATE")) continue;
    text += l + "\n";
  }
  // The nw_series families start with instruction 32 and a fixed wait of 1000 clocks; the others
  // use 3d and the wait from GetWaitTckCount. Step 12 of GenProgSramSvf makes the same choice, so
  // the two sequences have to be changed together.
  const bool start32 = FamilyRowOf(chip).nw_series;
  if (a.comments) text += "//Loading device with 'bypass' instruction.\n";
  for (const std::string& l :
       {SirLine("FF"), RuntestLine(1000), SirLine("31"), RuntestLine(start32 ? 1000 : GetWaitTckCount(chip)),
        SirLine(start32 ? "32" : "3d"), RuntestLine(15), SirLine("FF"), RuntestLine(15)})
    text += l + "\n";
  std::fwrite(text.data(), 1, text.size(), out.Stream());
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Appends the load step by step to `svf`, and the order of the steps is the order in which the
// device sees them. Asr modes leave early through a family body of their own; otherwise the flow
// is preamble, jtag program, load, optional verify, start and closing bypass. Both a.chip and
// a.content are dereferenced unchecked on the normal path, so they must be set. A false return can
// leave lines in the list.
bool GenProgSramSvf(cfg::SvfFileGen& gen, const ProgSramArgs& a, SvfLineList& svf) {
  const ChipType& chip = *a.chip;
  const FamilyRow& row = FamilyRowOf(chip);
  const double f = a.freq;
  const bool c = a.comments;
  // A KV7000 partial-reconfiguration stream: no refresh, its own jtag
  // program instruction, never an asr load.
  const bool partial = GetBitstreamCommands(a.bit_file, chip);

  // Each branch in here returns, so an asr mode gets none of the numbered steps below; its family
  // body has to supply the load, the verify and the ending.
  if (StartsWithNoCase(a.mode, "asr_mode_")) {
    if (partial) {
      const std::string text = a.bit_file + " is partial reconfig bit, doesn't support asr_mode config.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    if (row.sram_load == SramLoad::kNw2 || row.sram_load == SramLoad::kKv7000) {
      Comment(c, svf, "//Boundary Scan Chain Contents");
      Comment(c, svf, "//Loading device with 'refresh' instruction.");
      svf.push_back(SirLine("01"));
      // FreqTck multiplies megahertz by microseconds, which gives clocks: at 2.5 MHz a wait of
      // 1000 us becomes 2500 TCK.
      if (row.sram_load == SramLoad::kKv7000) svf.push_back(RuntestLine(FreqTck(f, 1000)));
      Comment(c, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
      svf.push_back(SirLine("FF"));
      svf.push_back(SirLine("39"));
      svf.push_back(RuntestLine(FreqTck(f, row.spi_program_wait_us)));
      if (row.sram_load == SramLoad::kKv7000) return GenProgSramSvfKV7000(a.bit_file, a.mask_file, a.mode, c, a.verify, svf, &gen);
      return GenProgSramSvfNW2(a.bit_file, a.mask_file, a.mode, c, a.verify, svf, chip, true, &gen);
    }
    if (row.sram_load == SramLoad::kNw2a100) return GenProgSramSvfNW2A100(a.bit_file, a.mask_file, a.mode, c, a.verify, svf, &gen);
    // Reporting success here would leave a file that loads nothing.
    const std::string text = "Device : " + chip.device_name + ", doesn`t support -mode " + a.mode + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  const bool newer = row.nw_series;
  // A family without a non-burst body would get a file that loads nothing,
  // reported as written: the run fails instead.
  if (a.non_burst && row.non_burst == NonBurstLoad::kNone) {
    const std::string text = "Device : " + chip.device_name + ", doesn`t support -non_burst.";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }

  // Step 4, preamble.
  if (a.statehold) {
    // Statehold replaces the refresh and the spi_program instruction altogether: the boundary
    // cells are preloaded and put under EXTEST before the jtag program instruction is sent.
    if (!StateholdPreamble(chip, a, svf)) return false;
  } else {
    Comment(c, svf, "//Boundary Scan Chain Contents");
    Comment(c, svf, "//Loading device with 'refresh' instruction.");
    // A partial stream drops just the refresh instruction; the family's refresh waits and the
    // instructions after them stay.
    if (!partial) svf.push_back(SirLine("01"));
    for (int i = 0; i < row.refresh_waits; ++i) svf.push_back(RuntestLine(100));
    Comment(c, svf, "//Loading device with 'bypass' & 'spi_program' instruction.");
    if (row.after_refresh_a7) {
      svf.push_back(SirLine("A7"));
      svf.push_back(RuntestLine(FreqTck(f, 5000)));
    } else {
      svf.push_back(SirLine("FF"));
    }
    svf.push_back(SirLine("39"));
    // A non-zero prog_spi_tck is taken as a clock count as it stands. Zero means that the wait
    // follows from the frequency and the family's time in microseconds.
    svf.push_back(RuntestLine(a.prog_spi_tck != 0 ? a.prog_spi_tck : FreqTck(f, row.spi_program_wait_us)));
  }

  // Step 5, jtag program.
  Comment(c, svf, "//Loading device with 'jtag program' instruction.");
  svf.push_back(SirLine(partial ? "31" : "30"));
  svf.push_back(RuntestLine(newer ? 1000 : GetWaitTckCount(chip)));

  // Step 6, boot mode from the feature code.
  bool not_x1 = false;
  // Only the first row with the feature code prefix counts. Its characters 66 and 67 decide: "01"
  // and "10" set not_x1, while "00", "11" or a row under 68 bits leave it false. Inside this loop
  // `row` is a bit row and hides the family row of the same name.
  for (const BitLine& row : a.content->rows) {
    if (row.size() < 40 || row.Substr(0, 40) != kFeatureCodePrefix) continue;
    if (row.size() >= 68) {
      const std::string mode = row.Substr(66, 2);
      not_x1 = mode == "01" || mode == "10";
    }
    break;
  }

  // Step 7, the load.
  if (a.non_burst && row.non_burst == NonBurstLoad::kNw2Blocks) {
    // The per-block body without its opening and closing; a failing body
    // fails the run.
    if (!GenProgSramSvfNW2(a.bit_file, a.mask_file, "asr_mode_1", c, a.verify, svf, chip, false, &gen)) return false;
  } else if (a.non_burst) {
    // The boot mode found in step 6 goes along because it decides whether the embedded-RAM blocks
    // may be written.
    if (!GenNonBurstSvf(chip, a.content->rows, c, not_x1, svf)) {
      // A stream without frames would load nothing: the run fails.
      ReportMessage(MSG_PRG, 8000, "GenProgSramSvf: the bitstream holds no configuration frames.");
      return false;
    }
  } else {
    if (a.statehold) {
      // not_x1 comes from step 6, so the boot mode has to be read before this test. Non-burst
      // loads do not come through here.
      if (not_x1 && row.hold_burst_x1_only) return Err("Only MSPIx1 mode support burst mode");
      svf.push_back(SirLine("3C"));
      svf.push_back(RuntestLine(FreqTck(f, 2000)));
    }
    Comment(c, svf, "//Loading device with a `cfg_in` instruction.");
    svf.push_back(SirLine("3b"));
    svf.push_back(RuntestLine(1000));
    std::string control;
    if (a.statehold && !StateholdControlHex(chip, control)) return false;
    // Statehold is kept off the deferred path because it overwrites digits at the front of the
    // scan, which needs the text in memory.
    if (gen.defer_long_scans && !a.statehold) {
      // Written into the file as it is made: the scan is never held whole.
      const BitConcat* bits = &a.content->bits;
      if (!AllBitText(*bits)) {
        ReportMessage(MSG_PRG, 8000, "invalid bitset char");
        return false;
      }
      // The lambda holds a bare pointer to the stream, so a.content must live until the file is
      // written, well after this function has returned. The writer supplies the whole line with
      // its line end, as Defer requires. The waits below are ordinary lines and keep their place
      // after the placeholder.
      svf.push_back(gen.Defer([bits](const TextSink& sink) {
        const std::string head = "SDR " + std::to_string(bits->size()) + " TDI (";
        return sink(head.data(), head.size()) && WriteReversedHex(*bits, sink) && sink(") ;\n", 4);
      }));
      svf.push_back(RuntestLine(100));
      if (row.load_tail_wait != 0) svf.push_back(RuntestLine(row.load_tail_wait));
    } else {
    std::string line = "SDR " + std::to_string(a.content->bits.size()) + " TDI (";
    // tdi_at marks the first data digit, for the statehold replacement further down. Eight copies
    // of the 8-digit control value fill exactly the 64 digits they replace, so the length in the
    // SDR statement stays right.
    const size_t tdi_at = line.size();
    // One digit stands for four bits, and the 8 spare characters cover a rounded-up digit and the
    // closing text. A long stream is thus built without the string being moved as it grows.
    line.reserve(line.size() + a.content->bits.size() / 4 + 8);
    if (!AppendReversedHex(a.content->bits, line)) {
      ReportMessage(MSG_PRG, 8000, "invalid bitset char");
      return false;
    }
    // Statehold: a stream that opens with 64 '7' digits gets the control
    // value, with ghighb_clear, in their place.
    if (a.statehold && control.size() == 8 && line.compare(tdi_at, 64, std::string(64, '7')) == 0)
      for (size_t i = 0; i < 8; ++i) line.replace(tdi_at + 8 * i, 8, control);
    line += ") ;";
    svf.push_back(std::move(line));
    svf.push_back(RuntestLine(100));
    if (row.load_tail_wait != 0) svf.push_back(RuntestLine(row.load_tail_wait));
    }
  }

  // Step 8, verify.
  if (a.verify) {
    Comment(c, svf, "//Loading device with a `verify fpga` instruction.");
    if (EndsWithNoCase(a.bit_file, ".bin") && row.bin_verify_refused) {
      ReportMessage(MSG_PRG, 8000, "Verify option is not supported when using bin file.");
      return false;
    }
    // Families other than kJtag have a verify generator of their own that reads the bit file;
    // kJtag compares the rows already held in a.content. The generator object is handed on so that
    // a verify can reuse what the load parsed and defer its long scans.
    if (row.sram_load != SramLoad::kJtag) {
      bool ok = true;
      if (row.sram_load == SramLoad::kNw2)
        ok = GenVerifySramSvfNW2(a.bit_file, a.mask_file, c, svf, chip, &gen);
      else if (row.sram_load == SramLoad::kNw2a100)
        ok = GenVerifySramSvfNW2A100(a.bit_file, a.mask_file, c, svf, &gen);
      else
        ok = GenVerifySramSvfKV7000(a.bit_file, a.mask_file, c, svf, &gen);
      // The generator has reported its own failure, so no second message is added.
      if (!ok) return false;
    } else {
    svf.push_back(SirLine("35"));
    svf.push_back(RuntestLine(row.verify_open_wait));
    svf.push_back(SirLine("38"));
    svf.push_back(RuntestLine(row.frame_scan_wait));
    // The chain length matters here: the embedded-RAM blocks asked for by the last argument are
    // compared only when the device is alone in its chain.
    if (!GenReadBackFrameSvf(chip, a.content->rows, a.mask_file, svf, a.chain_length, true)) return false;
    }
  }

  // Step 9, jtag start.
  Comment(c, svf, "//Loading device with a `jtag start` instruction.");
  const bool start32 = row.nw_series;
  if (start32) {
    svf.push_back(SirLine("32"));
    svf.push_back(RuntestLine(1000));
  } else {
    svf.push_back(SirLine("3d"));
  }
  svf.push_back(RuntestLine(15));

  // Step 10, statehold ending.
  if (a.statehold) {
    Comment(c, svf, "//Loading wake up (0x0A) instruction.");
    svf.push_back(SirLine("0A"));
    svf.push_back(RuntestLine(15));
    // Without combined_statehold the main list ends here and the closing bypass goes to its own
    // file, to be played later. With it the run falls through to step 12; step 11 excludes
    // statehold, so the 0A sent above is not repeated.
    if (!a.combined_statehold) return WriteBypassFile(chip, a, svf);
  }

  // Step 11, TR9 wake-up after a non-burst load.
  if (row.non_burst == NonBurstLoad::kFramesEramFirst && a.non_burst && !a.statehold) {
    Comment(c, svf, "//Loading wake up (0x0A) instruction.");
    svf.push_back(SirLine("0A"));
    svf.push_back(RuntestLine(15));
  }

  // Step 12, closing bypass.
  Comment(c, svf, "//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(1000));
  // The start sequence is sent a second time after the bypass, with the same family choice between
  // 32 and 3d as in step 9.
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(start32 ? 1000 : GetWaitTckCount(chip)));
  svf.push_back(SirLine(start32 ? "32" : "3d"));
  svf.push_back(RuntestLine(row.close_start_wait));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(row.close_bypass_wait));
  return true;
}

// The stream is taken apart into registers, embedded-RAM blocks and frames, and each piece gets
// its own instruction and scan. The registers go first, then blocks 1 and 2 on eram_first
// families, then the frames, then the remaining blocks. Lines are appended as they are made, so a
// bad character in a late frame leaves the earlier ones in the list.
bool GenNonBurstSvf(const ChipType& chip, const BitLines& rows, bool comments, bool not_x1, SvfLineList& svf) {
  (void)comments;
  PartialBitContent pc;
  if (!GetPartialBitContent(chip, rows, pc, FrameKeep::kRows) || pc.frame_rows.empty()) return false;
  const FamilyRow& family = FamilyRowOf(chip);
  const bool eram_first = family.non_burst == NonBurstLoad::kFramesEramFirst;
  const int w = family.frame_scan_wait;
  // `always` marks the registers that are written even if the stream does not set them. An empty
  // value then goes out as eight zero digits, which keeps the data in step with the fixed 32-bit
  // scan length. Registers without it are skipped when empty.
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
    // The codes run from 90 for k = 0 to 9e for k = 14; 9f, the next one, is the control1 write
    // above. Two digits and the terminator fill the buffer exactly.
    std::snprintf(code, sizeof code, "%02x", 0x90 + k);
    reg(code, pc.i3cr[k], false);
  }
  reg("12", pc.startup, true);
  reg("14", pc.asrdsr, false);
  reg("15", pc.emb_len, false);
  reg("10", pc.usercode, false);
  reg("17", pc.trim_mask, false);
  reg("13", pc.trim, false);

  // The block number is stored lowest bit first, so the text is reversed before it is read as
  // binary. "01000000000" becomes "00000000010", which is block 2. At most 11 bits are read.
  auto wid_of = [](const std::string& wid_text) {
    const std::string r = ReverseBits(wid_text);
    uint32_t v = 0;
    for (size_t i = 0; i < r.size() && i < 11; ++i) v = v * 2 + (r[i] == '1');
    return v;
  };
  // A block takes two scans: its number under instruction 44, then its data under 42. The lengths
  // 11 and 9216 are fixed text, so both strings must have exactly that many bits. Both are
  // reversed because SVF shifts the rightmost bit of the hex first.
  auto write_emb = [&](const std::pair<std::string, std::string>& e) {
    const std::string wid = ReverseBits(e.first);
    const std::string data = ReverseBits(e.second);
    svf.push_back(SirLine("44"));
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR 11 TDI (" + BinStrToHexStr(wid) + ") ;");
    svf.push_back(RuntestLine(15));
    svf.push_back(SirLine("42"));
    svf.push_back(RuntestLine(15));
    svf.push_back("SDR 9216 TDI (" + BinStrToHexStr(data) + ") ;");
    svf.push_back(RuntestLine(15));
  };
  // These families need blocks 1 and 2 ahead of the frames. The boot-mode test further down does
  // not apply to them.
  if (eram_first && !pc.emb_vec.empty()) {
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
  // The scan length counts the frame and the 32-bit sync word: a frame_len of 1000 gives 125 byte
  // groups and "SDR 1032", with 250 frame digits and 8 sync digits.
  const size_t groups = static_cast<size_t>(pc.frame_len) / 8;
  const std::string head = "SDR " + std::to_string(pc.frame_len + 32) + " TDI (";
  const std::string wait_line = RuntestLine(w);
  std::string t, row;
  for (const BitLine& frame : pc.frame_rows) {
    // The fast path needs packed bytes and a row that is exactly frame_len long in whole bytes.
    // Other rows take the text path below, which must give the same digits for the same frame.
    const uint8_t* bytes = frame.AlignedBytes();
    if (bytes && pc.frame_len % 8 == 0 && frame.size() == groups * 8) {
      // A whole packed frame: its bytes last first are the digits.
      std::string line;
      line.reserve(head.size() + 2 * groups + 8 + 4);
      line.append(head);
      size_t at = line.size();
      line.resize(at + 2 * groups);
      // The bytes are turned around but not the bits within them: 01 02 03 gives 030201. `at`
      // moves on by two digits a byte and ends at the end of the line.
      for (size_t g = groups; g-- > 0; at += 2) std::memcpy(&line[at], HexPairOf(bytes[g]), 2);
      line.append("cc55aa33) ;");  // the sync word
      svf.push_back(std::move(line));
      svf.push_back(wait_line);
      continue;
    }
    row.clear();
    // `row` and `t` are declared outside the loop so that their memory is reused from frame to
    // frame.
    frame.AppendTo(row, 0, frame.size());
    // The frame's bytes last first, then the sync word.
    t.clear();
    // With enough bits each 8-character group is copied straight to its mirrored place, so group 0
    // lands last.
    if (row.size() >= groups * 8) {
      t.resize(groups * 8);
      for (size_t g = 0; g < groups; ++g) std::memcpy(&t[8 * (groups - 1 - g)], row.data() + 8 * g, 8);
    } else {
      // A short row is walked from its last group down, and groups past its end are skipped. A cut
      // group contributes just the characters it has.
      for (size_t g = groups; g-- > 0;) {
        const size_t at = g * 8;
        if (at < row.size()) t.append(row, at, 8);
      }
    }
    t += kSync;
    std::string line;
    line.reserve(head.size() + (t.size() + 3) / 4 + 4);
    line.append(head);
    const size_t at = line.size();
    line.resize(at + (t.size() + 3) / 4);
    // Characters other than bits show up here, in the conversion to digits, and fail the run.
    if (!BitTextToHex(t.data(), t.size(), line.data() + at)) {
      ReportMessage(MSG_PRG, 8000, "invalid bitset char");
      return false;
    }
    line.append(") ;");
    svf.push_back(std::move(line));
    svf.push_back(wait_line);
  }
  if (!pc.emb_vec.empty()) {
    if (not_x1 && !family.non_burst_eram_any_boot) {
      // This is a notice and not a failure: the blocks are left out, the rest of the load stands
      // and the function still returns true.
      ReportMessage(MSG_PRG, 5000, "Non burst mode will not initial eram since boot mode is not mspix1");
    } else {
      svf.push_back(SirLine("35"));
      svf.push_back(RuntestLine(15));
      for (const auto& e : pc.emb_vec) {
        const uint32_t wid = wid_of(e.first);
        // Blocks 1 and 2 of these families already went out before the frames.
        if (eram_first && (wid == 1 || wid == 2)) continue;
        if (!eram_first && (wid == 1 || wid == 2)) continue;
        write_emb(e);
      }
    }
  }
  svf.push_back(SirLine("34"));
  svf.push_back(RuntestLine(15));
  return true;
}
