// ERAM programming and verify: the older dies through their EMB
// instructions, the newer ones through EMB (NW2A100) or the AXIS bus.
#include <cstdio>
#include <memory>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "config/cfgreg/device_caps.h"
#include "config/frame/eram_wid_map.h"
#include "config/packet/axis_packet.h"
#include "config/packet/generation_parsers.h"
#include "config/svfgen/eram_loc_map.h"
#include "config/svfgen/eram_scan.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/svf_words.h"
#include "ui/cmd_flags.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kNoEram = "Input bitstream doesn`t contain eram value, please check";

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}

// The 12-bit WID field of the older dies: the low 11 bits, a '0', reversed.
std::string TrWidField(uint32_t wid) {
  // Wid 5 gives 000000001010, which reversed is 010100000000, so the scan field reads 500.
  std::string bits = DecToBin(static_cast<int32_t>(wid & 0x7FF), 11) + "0";
  return ReversedHex(bits);
}

// The block's words as one bit text, reversed, in hex.
std::string TrDataField(const std::vector<uint32_t>& words) {
  std::string hex;
  hex.reserve(words.size() * 8);
  // Walking the words from last to first and reversing each one's bits equals reversing the whole
  // text. The words 00000001 and 00000002 come out as 4000000080000000.
  for (size_t i = words.size(); i-- > 0;) AppendHexWord(hex, BitReverse32(words[i]), false);
  return hex;
}

// Parses the stream's ERAM blocks into contents, then writes a program pass when flow bit 0 is set
// and a verify pass when bit 1 is, so 3 gives both. The filter narrows the program pass; verify
// covers every block in contents, including entries the caller passed in, as the map is not
// cleared here.
bool GenProgEramSvfTR(const ChipType& chip, const std::string& file, uint32_t flow, bool comments,
                      SvfLineList& svf, EramContentMap& contents, bool readback, const EramWidFilter& filter) {
  PartialBitContent pc;
  if (!GetPartialBitContentFromFile(file, chip, pc)) return false;
  if (pc.emb_vec.empty()) {
    ReportMessage(MSG_PRG, 8000, kNoEram);
    return false;
  }
  Comment(comments, svf, "//Loading device with \"ISC_XREAD_ENABLE\" instruction.");
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(GetWaitTckCount(chip)));
  const bool debug = SvfDebugFlag();
  EramWidLocMap locations;
  // The names serve debug lines alone, so the map is built just for them; with the flag on, a die
  // that GetEramWidLocMap rejects ends the run here.
  if (debug) {
    EramLocWidMap by_location;
    if (!GetEramWidLocMap(chip, pc, locations, by_location)) return false;
  }
  for (const auto& [wid_text, data_text] : pc.emb_vec) {
    uint32_t wid = 0;
    for (size_t i = 0; i < wid_text.size() && i < 32; ++i) wid = (wid << 1) | (wid_text[i] == '1' ? 1u : 0u);
    std::vector<uint32_t> words;
    words.reserve(data_text.size() / 32);
    for (size_t at = 0; at + 32 <= data_text.size(); at += 32) {
      uint32_t w = 0;
      for (size_t i = 0; i < 32; ++i) w = (w << 1) | (data_text[at + i] == '1' ? 1u : 0u);
      words.push_back(w);
    }
    // A WID that occurs twice keeps its later block. Bits beyond the last whole group of 32 were
    // dropped above.
    contents[wid] = std::move(words);
  }
  auto name_comment = [&](uint32_t wid) {
    if (!debug) return;
    const auto it = locations.find(wid);
    svf.push_back(it == locations.end() ? "// # ERAM WID: " + IntToHexStr(wid, 8) + ", Unknown NAME!"
                                        : "// # ERAM WID: " + IntToHexStr(wid, 8) + ", NAME: " + it->second);
  };
  if (flow & 1u) {
    Comment(comments, svf, "//begin to program eram init content");
    for (const auto& [wid, words] : contents) {
      if (!filter.empty() && !filter.count(wid)) continue;
      Comment(comments, svf, "//Loading device with \"Program Emb ID\" instruction.");
      svf.push_back(SirLine("44"));
      svf.push_back(RuntestLine(15));
      name_comment(wid);
      // The TCK REVERT lines are written with comments off too, unlike those that go through
      // Comment, and each ON has its OFF straight after the scan.
      svf.emplace_back("// TCK REVERT : ON");
      svf.push_back("SDR 12 TDI (" + TrWidField(wid) + ") ;");
      svf.emplace_back("// TCK REVERT : OFF");
      svf.push_back(RuntestLine(15));
      Comment(comments, svf, "//Loading device with \"Write EMB\" instruction.");
      svf.push_back(SirLine("42"));
      svf.push_back(RuntestLine(15));
      svf.emplace_back("// TCK REVERT : ON");
      // 9216 bits are 288 words of 32, or 2304 hex digits. The count is fixed while the data
      // length follows words, so a block must hold 288 words for the two to agree.
      svf.push_back("SDR 9216 TDI (" + TrDataField(words) + ") ;");
      svf.emplace_back("// TCK REVERT : OFF");
      svf.push_back(RuntestLine(15));
    }
  }
  if (flow & 2u) {
    for (const auto& [wid, words] : contents) {
      Comment(comments, svf, "//Loading device with \"Program Emb ID\" instruction.");
      svf.push_back(SirLine("43"));
      svf.push_back(RuntestLine(15));
      name_comment(wid);
      svf.emplace_back("// TCK REVERT : ON");
      svf.push_back("SDR 12 TDI (" + TrWidField(wid) + ") ;");
      svf.emplace_back("// TCK REVERT : OFF");
      svf.push_back(RuntestLine(15));
      Comment(comments, svf, "//Loading device with \"Read EMB\" instruction.");
      svf.push_back(SirLine("41"));
      svf.push_back(RuntestLine(15));
      std::string line = "SDR 9216 TDI (" + std::string(2304, '0');
      // Readback gives RMASK and no expected data; otherwise the TDO is built by the same
      // TrDataField as the write, so both passes agree on bit order.
      if (readback) {
        line += ") RMASK (" + std::string(2304, 'F') + ") ;";
      } else {
        line += ") TDO (" + TrDataField(words) + ") MASK (" + std::string(2304, 'F') + ") ;";
      }
      svf.push_back(std::move(line));
      svf.push_back(RuntestLine(15));
    }
  }
  Comment(comments, svf, "//Loading device with a `disbable` instruction.");
  svf.push_back(SirLine("3D"));
  svf.push_back(RuntestLine(15));
  Comment(comments, svf, "//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}

// A WID without a name gives Unknown, or an empty name if empty_is_name is set, as the KV7000
// verify asks. The name is joined outside buf, so a long one is not cut.
std::string NameComment(uint32_t wid, const EramWidMap& names, bool empty_is_name) {
  char buf[64];
  const auto it = names.find(wid);
  if (it == names.end() && !empty_is_name) {
    std::snprintf(buf, sizeof buf, "# ERAM WID: 0x%04x, Unknown NAME!", wid);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "# ERAM WID: 0x%04x, NAME: ", wid);
  return std::string(buf) + (it == names.end() ? std::string() : it->second);
}

uint32_t EramAxisWord(uint32_t device, uint32_t read) {
  return cfg::AxisAddrToWord(cfg::MakeAxisAddress(device, read, cfg::MODEL_ERAM, -1, -1, 0, false));
}

// SVF shifts a hex value from its right end, so CC55AA33 goes first, then b, then a.
std::string Cmd96(uint32_t a, uint32_t b) {
  std::string s = "SDR 96 TDI (";
  AppendHexWord(s, a);
  AppendHexWord(s, b);
  s += "CC55AA33) ;";
  return s;
}

}  // namespace

// The data statement of an AXIS ERAM read: the words (in `words` order as
// given by `reverse`) with `gap` zero bits before the last 32 bits.
std::string EramReadTdo(const std::vector<uint32_t>& words, bool reverse, int gap) {
  std::string hex;
  HexBitWriter out(hex, words.size() * 32 + static_cast<size_t>(gap));
  if (words.empty()) {
    out.Repeat(false, static_cast<size_t>(gap));
    return hex;
  }
  // The gap goes before the last word in bit order.
  const size_t n = words.size();
  // With reverse and 1024 words the order is words 1023 to 1, the gap, word 0. Shifting starts at
  // the right, so word 0 comes out first, then the gap bits, then the rest. A gap of 6 moves the
  // words off the 4-bit grid of the digits, hence the bit writer.
  for (size_t i = 0; i + 1 < n; ++i) out.Push(words[reverse ? n - 1 - i : i], 32);
  out.Repeat(false, static_cast<size_t>(gap));
  out.Push(words[reverse ? 0 : n - 1], 32);
  return hex;
}

// Lays out ones, gap zeros and 32 ones to match EramReadTdo, so the gap bits are not compared:
// length 32774 with gap 6 gives 32736, 6 and 32. A length too short for that layout gives ones
// throughout.
std::string GapMask(int length, int gap) {
  std::string hex;
  HexBitWriter out(hex, static_cast<size_t>(length));
  if (length >= 32 + gap) {
    out.Repeat(true, static_cast<size_t>(length - 32 - gap));
    out.Repeat(false, static_cast<size_t>(gap));
    out.Repeat(true, 32);
  } else {
    out.Repeat(true, static_cast<size_t>(length));
  }
  return hex;
}

// The result is a bit set: 1 programs, 2 verifies, 3 does both, and 3 is also the answer for an
// empty or unknown text. Just the start is tested, so "program and verify" gives 1.
uint32_t GetFlowKind(const std::string& flow) {
  if (StartsWithNoCase(flow, "program")) return 1;
  if (StartsWithNoCase(flow, "verify")) return 2;
  return 3;
}

std::string EramAxisReadStatement(const ChipType& chip, uint32_t wid, const std::vector<uint32_t>& words,
                                  bool readback, bool kv7000) {
  const FamilyRow& row = FamilyRowOf(chip);
  if (!kv7000 && row.eram_gap_fields != 0) {
    // Bits 9 to 13 of the WID choose the gap: WID 0xC00 is field 6. Above the row's limit the gap
    // is 6 and the scan 32774 bits, else 10 and 32778.
    const uint32_t field = (wid >> 9) & 0x1F;
    const int gap = field > static_cast<uint32_t>(row.eram_gap_fields) ? 6 : 10;
    const int length = 32768 + gap;
    const std::string zeros(static_cast<size_t>((length >> 2) + 1), '0');
    const std::string head = "SDR " + std::to_string(length) + " TDI (" + zeros;
    if (readback) return head + ") RMASK (" + GapMask(length, gap) + ") ;";
    return head + ") TDO (" + EramReadTdo(words, true, gap) + ") MASK (" + GapMask(length, gap) + ") ;";
  }
  // The mask 0x3E00 covers the same five bits, so this asks for field 6.
  const bool wide = !kv7000 && row.eram_wide_blocks && (wid & 0x3E00) == 0xC00;
  const int gap = wide ? 7 : 6;
  const int length = 32768 + gap;
  const std::string head = "SDR " + std::to_string(length) + " TDI (" + std::string(8194, '0');
  if (readback) return head + ") RMASK (" + (wide ? "7" : "3") + std::string(8193, 'F') + ") ;";
  // The literals spell out the GapMask layout. With gap 6, the 3 gives two ones, the F run 32732
  // and C0 two more, in sum 32736, then six zeros and 32 ones. With gap 7, the 7 and 80 give three
  // and one, then seven zeros. The readback mask above takes the gap bits as well.
  return head + ") TDO (" + EramReadTdo(words, true, gap) + ") MASK (" + (wide ? "7" : "3") +
         std::string(8183, 'F') + (wide ? "80" : "C0") + std::string(8, 'F') + ") ;";
}

namespace {

bool GenProgEramSvfNW(const ChipType& chip, const std::string& file, uint32_t flow, bool comments,
                      SvfLineList& svf, EramContentMap& contents, bool readback, const EramWidFilter& filter,
                      bool kv7000) {
  std::unique_ptr<cfg::ParseBit> parser;
  if (kv7000)
    parser = std::make_unique<cfg::NW3ParseBit>(file);
  else if (FamilyRowOf(chip).bit_parser == BitParser::kNw2)
    parser = std::make_unique<cfg::NW2ParseBit>(file);
  else
    parser = std::make_unique<cfg::NW2A400ParseBit>(file);
  if (!parser->GetEmbData(contents)) return false;
  if (contents.empty()) {
    ReportMessage(MSG_PRG, 8000, kNoEram);
    return false;
  }
  const bool debug = SvfDebugFlag();
  EramWidMap names;
  // The KV7000 verify address depends on the block names, so that map is
  // built whenever there is a verify, -debug or not.
  if (debug || (kv7000 && (flow & 2u))) {
    EramNameWidMap slices;
    if (!GetEramWidMap(chip, slices, names)) return false;
  }
  const uint32_t device = kv7000 ? cfg::AXIS_KV7000 : cfg::GetAxisDevice(chip);
  Comment(comments, svf, "//Loading device with \"ISC_XREAD_ENABLE\" instruction.");
  svf.push_back(SirLine(kv7000 && IsDownloadDebugEnabled() ? "30" : "31"));
  svf.push_back(RuntestLine(2000));
  const bool emb = !kv7000 && FamilyRowOf(chip).eram_emb_write;
  if (flow & 1u) {
    Comment(comments, svf, "//begin to program eram init content");
    for (const auto& [wid, words] : contents) {
      if (!filter.empty() && !filter.count(wid)) continue;
      if (debug) svf.push_back(NameComment(wid, names, false));
      if (emb) {
        svf.push_back(SirLine("24"));
        // The scan takes 14 bits of the four digits, so the WID has to stay below 0x4000.
        svf.push_back("SDR 14 TDI (" + IntToHexStr(wid, 4) + ") ;");
        svf.push_back(RuntestLine(15));
        svf.push_back(SirLine("25"));
        svf.push_back(RuntestLine(15));
        // 20480 bits are 1024 words of five hex digits, 20 bits each, last word first so that word
        // 0 is shifted in first.
        std::string line = "SDR 20480 TDI (";
        for (size_t i = words.size(); i-- > 0;) AppendHexMin(line, words[i], 5);
        svf.push_back(line + ") ;");
        svf.push_back(RuntestLine(15));
        continue;
      }
      svf.push_back(SirLine("2A"));
      svf.push_back(RuntestLine(15));
      // AXIS access takes two steps: 2A takes the WID and the address word, then 2B moves the data
      // (2C in the verify pass). The 0 asks for the write form of the address, 1 for the read
      // form.
      svf.push_back(Cmd96(wid, EramAxisWord(device, 0)));
      svf.push_back(RuntestLine(15));
      svf.push_back(SirLine("2B"));
      svf.push_back(RuntestLine(15));
      // 1024 words of 32 bits and the 128-bit literal make 32896. The literal stands at the right
      // and so goes in ahead of the data.
      std::string line = "SDR 32896 TDI (";
      AppendWordsReversed(line, words);
      line += "FFFFFFFFFFFFFFFFFFFFFFFFCC55AA33) ;";
      svf.push_back(std::move(line));
      svf.push_back(RuntestLine(15));
    }
  }
  if (flow & 2u) {
    Comment(comments, svf, "//begin to verify eram init content");
    const uint32_t read_word = EramAxisWord(device, 1);
    for (const auto& [wid, words] : contents) {
      uint32_t a = read_word;
      if (kv7000) {
        const auto it = names.find(wid);
        // On KV7000 bit 30 of the read address follows the block name: set if it contains x143,
        // cleared otherwise, also for a WID without a name. That is why a failed name map stops
        // the run above.
        const bool x143 = it != names.end() && ContainsNoCase(it->second, "x143");
        a = x143 ? (a | 0x40000000u) : (a & ~0x40000000u);
      }
      if (debug) svf.push_back(NameComment(wid, names, kv7000));
      if (emb) {
        svf.push_back(SirLine("24"));
        svf.push_back("SDR 14 TDI (" + IntToHexStr(wid, 4) + ") ;");
        svf.push_back(RuntestLine(15));
        svf.push_back(SirLine("26"));
        svf.push_back(RuntestLine(15));
        std::string line = "SDR 20480 TDI (" + std::string(5120, '0');
        if (readback) {
          line += ") RMASK (" + std::string(5120, 'F') + ") ;";
        } else {
          line += ") TDO (";
          for (size_t i = words.size(); i-- > 0;) AppendHexMin(line, words[i], 5);
          line += ") MASK (" + std::string(5120, 'F') + ") ;";
        }
        svf.push_back(std::move(line));
        svf.push_back(RuntestLine(15));
        continue;
      }
      svf.push_back(SirLine("2A"));
      svf.push_back(RuntestLine(15));
      svf.push_back(Cmd96(wid, a));
      svf.push_back(RuntestLine(15));
      svf.push_back(SirLine("2C"));
      svf.push_back(RuntestLine(15));
      svf.push_back(EramAxisReadStatement(chip, wid, words, readback, kv7000));
      svf.push_back(RuntestLine(15));
    }
  }
  Comment(comments, svf, "//Loading device with a `disbable` instruction.");
  svf.push_back(SirLine("32"));
  svf.push_back(RuntestLine(15));
  Comment(comments, svf, "//Loading device with 'bypass' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}

}  // namespace

bool GenProgEramSvf(cfg::SvfFileGen&, const ChipType& chip, const std::string& file, uint32_t flow, bool comments,
                    SvfLineList& svf, EramContentMap& contents, bool readback, const EramWidFilter& filter) {
  // The row's eram_prog picks the writer; kNw and kKv7000 share one and differ by its last
  // argument. The parsed blocks go back to the caller in contents.
  switch (FamilyRowOf(chip).eram_prog) {
    case EramProg::kNw:
      return GenProgEramSvfNW(chip, file, flow, comments, svf, contents, readback, filter, false);
    case EramProg::kKv7000:
      return GenProgEramSvfNW(chip, file, flow, comments, svf, contents, readback, filter, true);
    case EramProg::kTr:
      return GenProgEramSvfTR(chip, file, flow, comments, svf, contents, readback, filter);
    case EramProg::kNone:
      break;
  }
  ReportMessage(MSG_PRG, 8000, "current device not support prog_eram mode");
  return false;
}
