// Read-back compare of the newer families' configuration memory: frames by
// cell and address, ERAM blocks over AXIS or EMB, AXIS and HC registers.
#include <filesystem>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "config/cfgreg/config_reg.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/eram_wid_map.h"
#include "config/frame/frames2data.h"
#include "config/frame/readback_frame_mask.h"
#include "config/packet/axis_packet.h"
#include "config/packet/generation_parsers.h"
#include "config/svfgen/eram_scan.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/nw_sources.h"
#include "config/svfgen/svf_words.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

using Member = NwBody;

// The text goes out as given, so each caller supplies the leading slashes that make the line an
// SVF comment.
void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

// Each call makes a new parser that the caller owns. Any member other than the two tested here
// gets the NW2A400 parser, so a new member needs its own line.
std::unique_ptr<cfg::ParseBit> MakeParser(Member m, const std::string& file) {
  if (m == Member::kNw2a100) return std::make_unique<cfg::NW2ParseBit>(file);
  if (m == Member::kKv7000) return std::make_unique<cfg::NW3ParseBit>(file);
  return std::make_unique<cfg::NW2A400ParseBit>(file);
}

// The mask file's frames when its "Global CRC" matches the bitstream's;
// false (no mask, nothing said) otherwise.  An existence test that fails for
// another reason than a missing file is an error of the command.
bool LoadMask(Member m, const std::string& file, const std::string& mask_file, cfg::FrameGrid& grid, bool& error) {
  error = false;
  if (mask_file.empty()) return false;
  std::error_code ec;
  const bool exists = std::filesystem::exists(mask_file, ec);
  // Depending on the library, a missing file may or may not set ec. Both cases pass this test and
  // end at the quiet return below; only another failure, such as a denied directory, is reported.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    const std::string text = "Cannot check the mask file " + mask_file + ": " + ec.message();
    ReportMessage(MSG_PRG, 8000, text.c_str());
    error = true;
    return false;
  }
  if (!exists) return false;
  cfg::BitHeaderMap bit_header, mask_header;
  if (!MakeParser(m, file)->ReadHeader(bit_header)) return false;
  auto mask = MakeParser(m, mask_file);
  if (!mask->ReadHeader(mask_header)) return false;
  const auto b = bit_header.find("Global CRC");
  const auto k = mask_header.find("Global CRC");
  // An empty CRC in the mask file counts as no match, so two files that both carry an empty value
  // are not paired.
  if (b == bit_header.end() || k == mask_header.end() || k->second.empty() || k->second != b->second) return false;
  auto mask_frames = MakeParser(m, mask_file);
  // A failure here may leave grid partly filled. That does no harm, because the frame scans look
  // at the mask grid only when this function returned true.
  if (!mask_frames->GetFrameData(grid)) return false;
  ReportMessage(MSG_PRG, 2508, mask_file.c_str());
  return true;
}

// Per-group mode (one address scan per cell) or per-frame mode.
void PerGroup(const std::vector<cfg::RegPacket>& packets, cfg::ConfigReg* model, bool& per_group) {
  // The register model's default for jtag_asr_mode comes first, and a null model means per-frame
  // mode. Each CTRL0 packet ahead of the first ASR packet then overrides it with bit 14 of its
  // first word, so the last one wins: 0x4000 selects per-group mode, 0x2000 per-frame mode.
  std::string value;
  per_group = model && model->GetFieldDefault(cfg::REG_CTRL0, "jtag_asr_mode", value, false) && value == "1";
  for (const cfg::RegPacket& p : packets) {
    if (p.reg == cfg::PKT_ASR) break;
    if (p.reg == cfg::PKT_CTRL0 && !p.data.empty()) per_group = (p.data[0] & 0x4000u) != 0;
  }
}

// Bits of words (last word first) with the KV7000 frame's extra bits: two
// leading zeros, one zero before the last word and nine trailing zeros.
std::string Kv7000FrameHex(const std::vector<uint32_t>& words) {
  const size_t n = words.size();
  std::string hex;
  // With 91 words this is 2 + 2912 + 1 + 9 = 2924 bits, or 731 hex digits. The scan is 2922 bits
  // long, so the two leading zeros only fill up the first digit.
  HexBitWriter out(hex, 2 + n * 32 + (n > 0 ? 1 : 0) + 9);
  out.Repeat(false, 2);
  // Stops after word 1, because word 0 must follow the single zero bit. With no words or one word
  // the body does not run.
  for (size_t i = n; i-- > 1;) out.Push(words[i], 32);
  if (n > 0) {
    out.Repeat(false, 1);
    out.Push(words[0], 32);
  }
  out.Repeat(false, 9);
  return hex;
}

struct Geometry {
  uint32_t rows;
  uint32_t sectors;
};

// The chip is read only for the member that falls through to the family row. The other two have
// fixed sizes and are called with a null chip.
Geometry GridSize(Member m, const ChipType* chip) {
  if (m == Member::kNw2a100) return {4, 2};
  if (m == Member::kKv7000) return {5, 1};
  // The NW2 verify's dies: the configuration rows and sectors of the die.
  const FamilyRow& row = FamilyRowOf(*chip);
  return {row.wlbl_rows, row.frame_sectors};
}

// Writes one compared data scan per frame, cell by cell, and stops with false as soon as out
// refuses a line. Rows and sectors are bounded by both the geometry and the grid, so a smaller
// grid is not overrun.
bool SramSection(Member m, const ChipType* chip, bool per_group, const cfg::FrameGrid& grid, bool use_mask,
                 const cfg::FrameGrid& mask, const LineOut& out) {
  const Geometry g = GridSize(m, chip);
  // The member test must come first: chip is null for the other members, and the family row is
  // looked up through it.
  const bool nw2p100 = m == Member::kNw2 && FamilyRowOf(*chip).readback_frame_mask;
  const bool kv = m == Member::kKv7000;
  // KV7000 addresses are 25 bits in seven digits, the others 23 bits in six. The decode flag
  // matters only for KV7000, where per-frame mode sends the decoded address and per-group mode the
  // plain word.
  auto address = [&](const cfg::FrameAddress& fa, bool decode) {
    if (kv) {
      uint32_t w = fa.ToWord();
      if (decode) w = cfg::FrameAddress::Decode(w, 1).ToWord();
      return "SDR 25 TDI (" + IntToHexStr(w, 7) + ") ;";
    }
    return "SDR 23 TDI (" + IntToHexStr(fa.ToWord(), 6) + ") ;";
  };
  // TDI filler for one frame: 648 digits are exactly 2592 bits, or 81 words, while 731 digits
  // cover the 2922 bits of KV7000 with two bits to spare.
  const std::string zeros(kv ? 731 : 648, '0');
  static const std::string kSir21 = SirLine("21"), kSir23 = SirLine("23"), kWait15 = RuntestLine(15),
                           kWait30 = RuntestLine(30);
  std::string line;
  for (uint32_t row = 0; row < g.rows && row < grid.size(); ++row) {
    for (uint32_t sector = 0; sector < g.sectors && sector < grid[row].size(); ++sector) {
      const cfg::FrameMap& cell = grid[row][sector];
      if (cell.empty()) continue;
      const cfg::FrameMap* mask_cell =
          use_mask && row < mask.size() && sector < mask[row].size() ? &mask[row][sector] : nullptr;
      // Mask frames are paired with the cell's frames by position, not by address, so both files
      // must hold the same frames in a cell. Frames beyond the end of the mask cell get the
      // default mask.
      auto mask_it = mask_cell ? mask_cell->begin() : cfg::FrameMap::const_iterator();
      // In per-group mode only the cell's first address is sent and the read instruction is loaded
      // once. The data scans then follow one another in the map's order, so no other instruction
      // may be put between them.
      if (per_group) {
        if (!out(kSir21)) return false;
        if (!out(kWait15)) return false;
        if (!out(address(cell.begin()->first, false))) return false;
        if (!out(kWait15)) return false;
        if (!out(kSir23)) return false;
      }
      for (const auto& [fa, frame] : cell) {
        const cfg::FrameRecord* mask_frame = nullptr;
        if (mask_cell && mask_it != mask_cell->end()) mask_frame = &(mask_it++)->second;
        if (!per_group) {
          if (!out(kSir21)) return false;
          if (!out(kWait15)) return false;
          if (!out(address(fa, true))) return false;
          if (!out(kWait15)) return false;
          if (!out(kSir23)) return false;
        }
        if (!out(kWait30)) return false;
        line.assign(kv ? "SDR 2922 TDI (" : "SDR 2592 TDI (");
        line += zeros;
        line += ") TDO (";
        if (kv)
          line += Kv7000FrameHex(frame.words);
        else
          AppendWordsReversed(line, frame.words);
        line += ") MASK (";
        if (kv) {
          // The default mask has the layout of Kv7000FrameHex. The leading 3 drops the two filler
          // bits, the D clears bit 41, which is the zero before the last word, and E00 clears the
          // nine trailing bits. The digits add up to 1 + 719 + 11 = 731.
          line += mask_frame ? Kv7000FrameHex(mask_frame->words) : "3" + std::string(719, 'F') + "DFFFFFFFE00";
        } else if (mask_frame) {
          const std::string rb = nw2p100 ? GetReadbackFrameMask(fa) : std::string();
          const bool lower = m == Member::kNw2 && !per_group;
          const std::vector<uint32_t>& w = mask_frame->words;
          // Words go out last first while j walks the family mask from its first digit. With 81
          // words, word 80 meets digits 0 to 7 and word 0 meets digits 640 to 647.
          for (size_t i = w.size(), j = 0; i-- > 0; ++j) {
            uint32_t v = w[i];
            // The family mask can only clear bits of the file's mask, never set them. Words past
            // the end of rb keep the file's mask unchanged.
            if (nw2p100 && j * 8 + 8 <= rb.size()) v &= HexStrToInt(rb.substr(j * 8, 8));
            AppendHexWord(line, v, !lower);
          }
        } else {
          line += nw2p100 ? GetReadbackFrameMask(fa) : std::string(648, 'F');
        }
        line += ") ;";
        if (!out(line)) return false;
        if (!out(kWait15)) return false;
      }
    }
  }
  return true;
}

// The ERAM data scan of the SRAM verify: KV7000 reads with a seven-bit gap,
// KV9000 and KV9100 keep the words in stream order.
std::string VerifyEramStatement(const ChipType* chip, uint32_t k, const std::vector<uint32_t>& words) {
  // A null chip stands for KV7000 here, since NW2A100 blocks take another path in Verify. The mask
  // has 1 + 8183 + 2 + 8 = 8194 digits: the low 32 bits are compared, the next seven are the gap,
  // and the leading 7 drops the one bit beyond 32775.
  if (!chip) {
    return "SDR 32775 TDI (" + std::string(8194, '0') + ") TDO (" + EramReadTdo(words, true, 7) + ") MASK (7" +
           std::string(8183, 'F') + "80" + std::string(8, 'F') + ") ;";
  }
  const int gap_fields = FamilyRowOf(*chip).eram_gap_fields;
  if (gap_fields != 0) {
    // Bits 9 to 13 of the block key choose the gap. With a family limit of 4, key 0x0A00 gives
    // field 5 and a gap of 6, while key 0x0800 gives field 4 and a gap of 10.
    const uint32_t field = (k >> 9) & 0x1F;
    const int gap = field > static_cast<uint32_t>(gap_fields) ? 6 : 10;
    const int length = 32768 + gap;
    // Neither length is a multiple of four, so dividing and adding one rounds up: 32774 bits need
    // 8194 digits and 32778 bits need 8195.
    return "SDR " + std::to_string(length) + " TDI (" + std::string(static_cast<size_t>(length / 4 + 1), '0') +
           ") TDO (" + EramReadTdo(words, false, gap) + ") MASK (" + GapMask(length, gap) + ") ;";
  }
  return EramAxisReadStatement(*chip, k, words, false, false);
}

bool RegisterSection(Member m, const std::function<cfg::ParseBit&()>& parser, const NwSources* parsed,
                     bool comments, SvfLineList& svf) {
  // HC registers are read through the parser even when parsed sources exist; only the AXIS path
  // below can reuse those. Each register takes two steps: its address is shifted in under
  // instruction 27, then its value is read and compared under 29.
  if (m == Member::kNw2a100) {
    std::map<uint32_t, uint32_t> hc;
    if (!parser().GetHcData(hc)) return false;
    if (hc.empty()) return true;
    Comment(comments, svf, "//begin to verify PLL content");
    for (const auto& [r, v] : hc) {
      svf.push_back(SirLine("27"));
      svf.push_back("SDR 32 TDI (" + HexWord(r) + ") ;");
      svf.push_back(RuntestLine(15));
      svf.push_back(SirLine("29"));
      svf.push_back(RuntestLine(25));
      svf.push_back("SDR 32 TDI (00000000) TDO (" + HexWord(v) + ") MASK (FFFFFFFF) ;");
      svf.push_back(RuntestLine(15));
    }
    return true;
  }
  const bool kv = m == Member::kKv7000;
  cfg::AxisRegMap own;
  if (!parsed && (kv ? !cfg::ParseBit::GetAxisPacketsNw3(parser(), own)
                     : !cfg::ParseBit::GetAxisPacketsNw2(parser(), cfg::MODEL_PLL, own)))
    return false;
  const cfg::AxisRegMap& axis = parsed ? parsed->axis : own;
  // An empty map is a success and writes no heading.
  if (axis.empty()) return true;
  Comment(comments, svf, kv ? "//begin to verify Axis(except eram) content" : "//begin to verify PLL content");
  const int wait = kv ? 30 : 15;
  for (const auto& [c, regs] : axis) {
    for (const auto& [r, v] : regs) {
      svf.push_back(SirLine("2A"));
      svf.push_back(RuntestLine(wait));
      std::string cmd = "SDR 96 TDI (";
      AppendHexWord(cmd, r);
      // The command word keeps the low 12 bits of the map key and adds the member's fixed bits:
      // key 0x12345 becomes 0x80001345 on KV7000 and 0x80002345 otherwise. With the register word
      // before it and the constant after it, it fills the 96 bits.
      AppendHexWord(cmd, (c & 0xFFFu) | (kv ? 0x80001000u : 0x80002000u));
      svf.push_back(cmd + "CC55AA33) ;");
      svf.push_back(RuntestLine(wait));
      svf.push_back(SirLine("2C"));
      svf.push_back(RuntestLine(wait));
      // On KV7000 the mask is all zeros, so the register is read but its value is not compared,
      // and the TDO field is only informative.
      svf.push_back("SDR 32 TDI (00000000) TDO (" + HexWord(v) + ") MASK (" + (kv ? "00000000" : "FFFFFFFF") + ") ;");
      svf.push_back(RuntestLine(wait));
    }
  }
  return true;
}

// Lines come out as frames, then ERAM blocks, then registers. The chip must be given for kNw2 and
// may be null for the others. A false return can leave lines already added to svf, so the caller
// must not take them as a complete file.
bool Verify(Member m, const std::string& file, const std::string& mask_file, bool comments, SvfLineList& svf,
            const ChipType* chip, cfg::SvfFileGen* gen) {
  // The load body of this run has parsed the stream already when it came
  // first; else the stream is read here, each part when it is needed.
  const std::shared_ptr<const NwSources> parsed = RecallNwSources(m, file, gen);
  std::unique_ptr<cfg::ParseBit> own_parser;
  const std::function<cfg::ParseBit&()> parser = [&]() -> cfg::ParseBit& {
    if (!own_parser) own_parser = MakeParser(m, file);
    return *own_parser;
  };
  // The stream's frames and the mask's frames share one object that is handed to gen, because the
  // emit lambda below holds plain pointers into it.
  auto grids = std::make_shared<std::pair<cfg::FrameGrid, cfg::FrameGrid>>();
  cfg::FrameGrid& mask = grids->second;
  bool mask_error = false;
  const bool use_mask = LoadMask(m, file, mask_file, mask, mask_error);
  if (mask_error) return false;
  cfg::ConfigReg* model = nullptr;
  if (m == Member::kNw2)
    model = GetConfigRegFromDevice(*chip);
  else
    model = GetSharedConfigReg(ChipType(m == Member::kKv7000 ? "nw3_106" : "nw2_100"));
  bool per_group = false;
  if (parsed) {
    PerGroup(parsed->packets, model, per_group);
  } else {
    std::vector<cfg::RegPacket> packets;
    // The packets are needed before any frame line is written, since they decide between per-group
    // and per-frame addressing.
    if (!parser().GetRegPackets(packets)) return false;
    PerGroup(packets, model, per_group);
  }
  Comment(comments, svf, "//begin to verify sram content");
  cfg::FrameGrid& grid = grids->first;
  if (!parsed && !parser().GetFrameData(grid)) return false;
  if (gen) gen->Keep(grids);
  const cfg::FrameGrid* g = parsed ? &parsed->grid : &grid;
  const cfg::FrameGrid* k = &mask;
  // The emit lambdas hold this copy, not the caller's chip. It stays null when no chip was given,
  // which SramSection and VerifyEramStatement rely on.
  const std::shared_ptr<const ChipType> held_chip = chip ? std::make_shared<const ChipType>(*chip) : nullptr;
  EmitLines(gen, svf, [m, held_chip, per_group, g, use_mask, k](const LineOut& out) {
    return SramSection(m, held_chip.get(), per_group, *g, use_mask, *k, out);
  });

  auto held_eram = std::make_shared<EramContentMap>();
  if (!parsed && !parser().GetEmbData(*held_eram)) return false;
  if (gen) gen->Keep(held_eram);
  const EramContentMap& eram = parsed ? parsed->eram : *held_eram;
  if (!eram.empty()) {
    if (m == Member::kNw2a100) {
      EramWidMap names;
      const bool debug = SvfDebugFlag();
      if (debug) {
        EramNameWidMap slices;
        InitNw2EramWidMap(slices);
        DeriveEramWidMap(slices, names);
      }
      Comment(comments, svf, "//begin to verify eram init content");
      for (const auto& [w, words] : eram) {
        if (debug) {
          char buf[64];
          const auto it = names.find(w);
          // Only the number is formatted into the fixed buffer. The block name is appended as a
          // string, so its length is not limited by the 64 characters.
          std::snprintf(buf, sizeof buf, it == names.end() ? "# ERAM WID: 0x%04x, Unknown NAME!" : "# ERAM WID: 0x%04x, NAME: ", w);
          svf.push_back(std::string(buf) + (it == names.end() ? std::string() : it->second));
        }
        svf.push_back(SirLine("24"));
        svf.push_back("SDR 14 TDI (" + IntToHexStr(w, 4) + ") ;");
        svf.push_back(RuntestLine(15));
        svf.push_back(SirLine("26"));
        svf.push_back(RuntestLine(15));
        std::string line = "SDR 20480 TDI (" + std::string(5120, '0') + ") TDO (";
        // At five digits a word, the 5120 digits of the scan correspond to 1024 words of 20 bits,
        // written last word first.
        for (size_t i = words.size(); i-- > 0;) AppendHexMin(line, words[i], 5);
        svf.push_back(line + ") MASK (" + std::string(5120, 'F') + ") ;");
        svf.push_back(RuntestLine(15));
      }
    } else {
      const bool kv = m == Member::kKv7000;
      EramWidMap names;
      // Only KV7000 needs the block names to build its commands, so for it a missing map ends the
      // command, while the other members go on with an empty one.
      if (kv) {
        EramNameWidMap slices;
        if (!GetEramWidMap(ChipType("nw3_106"), slices, names)) return false;
      }
      const uint32_t device = kv ? cfg::AXIS_KV7000 : cfg::GetAxisDevice(*chip);
      const uint32_t a = cfg::AxisAddrToWord(cfg::MakeAxisAddress(device, 1, cfg::MODEL_ERAM, -1, -1, 0, false));
      const int wait = kv ? 30 : 15;
      Comment(comments, svf, "//begin to verify eram init content");
      const EramContentMap* blocks = &eram;
      auto held_names = std::make_shared<EramWidMap>(std::move(names));
      EmitLines(gen, svf, [blocks, held_names, held_chip, kv, a, wait](const LineOut& out) {
        for (const auto& [k, words] : *blocks) {
          uint32_t addr = a;
          if (kv) {
            const auto it = held_names->find(k);
            // Bit 30 of the address word follows the block name: set when the name contains x143,
            // cleared otherwise, also for a key with no name. A base of 0x80000000 would become
            // 0xC0000000 for such a block.
            addr = (it != held_names->end() && ContainsNoCase(it->second, "x143")) ? (a | 0x40000000u)
                                                                                   : (a & ~0x40000000u);
          }
          std::string cmd = "SDR 96 TDI (";
          AppendHexWord(cmd, k);
          AppendHexWord(cmd, addr);
          cmd += "CC55AA33) ;";
          // The order of this chain is the scan order: the command goes in under instruction 2A
          // and the data comes out under 2C, with a wait after each step. The first refused line
          // skips the rest and ends the walk.
          if (!out(SirLine("2A")) || !out(RuntestLine(wait)) || !out(cmd) || !out(RuntestLine(wait)) ||
              !out(SirLine("2C")) || !out(RuntestLine(wait)) ||
              !out(VerifyEramStatement(held_chip.get(), k, words)) || !out(RuntestLine(wait)))
            return false;
        }
        return true;
      });
    }
  }
  return RegisterSection(m, parser, parsed.get(), comments, svf);
}

}  // namespace

// Of the three entry points, this one alone passes a chip, from which the geometry, register model
// and AXIS device are taken.
bool GenVerifySramSvfNW2(const std::string& file, const std::string& mask_file, bool comments, SvfLineList& svf,
                         const ChipType& chip, cfg::SvfFileGen* gen) {
  return Verify(Member::kNw2, file, mask_file, comments, svf, &chip, gen);
}
bool GenVerifySramSvfNW2A100(const std::string& file, const std::string& mask_file, bool comments,
                             SvfLineList& svf, cfg::SvfFileGen* gen) {
  return Verify(Member::kNw2a100, file, mask_file, comments, svf, nullptr, gen);
}
// The null chip makes Verify use the fixed nw3_106 register model and block names, and the 5 by 1
// grid.
bool GenVerifySramSvfKV7000(const std::string& file, const std::string& mask_file, bool comments,
                            SvfLineList& svf, cfg::SvfFileGen* gen) {
  return Verify(Member::kKv7000, file, mask_file, comments, svf, nullptr, gen);
}
