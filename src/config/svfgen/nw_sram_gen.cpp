// SRAM load bodies of the newer families: the stream's register packets
// walked in order and turned into configuration instructions, frame blocks
// by address, and the ERAM, AXIS and HDIO sections.
#include <memory>

#include "arch/chip_type.h"
#include "bits/int_hex.h"
#include "config/frame/frames2data.h"
#include "config/packet/axis_packet.h"
#include "config/packet/generation_parsers.h"
#include "config/packet/name_tables.h"
#include "config/svfgen/nw_gen.h"
#include "config/svfgen/nw_sources.h"
#include "config/svfgen/svf_words.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

using Body = NwBody;

void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}
void InstrComment(bool on, SvfLineList& svf, const std::string& name) {
  if (on) svf.push_back("//Loading device with \"" + name + "\" instruction.");
}
std::string Sir(uint32_t code) { return "SIR 8 TDI (" + IntToHexStr(code, 2) + ") ;"; }

bool Fail(const std::string& text) {
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

using Sources = NwSources;

// Every source the walk needs, read before the first line is written.
bool Parse(Body body, const std::string& file, const ChipType* chip, Sources& s, const cfg::SvfFileGen* gen) {
  // The bytes the command has read already, when it read this file.
  const cfg::BitFileBytes* bytes = gen ? gen->InputBytes(file) : nullptr;
  // `sequential` keeps its false here; it matters to repeat packets, which Walk skips for this
  // body. A failing parser call ends the chain and leaves `s` half filled, so the callers drop it.
  if (body == Body::kNw2a100) {
    cfg::NW2ParseBit p(file, bytes);
    if (!p.GetRegPackets(s.packets) || !p.GetEmbData(s.eram) || !p.GetFrameData(s.grid)) return false;
    s.geometry = std::make_unique<cfg::Nw2FrameData>();
    return true;
  }
  if (body == Body::kKv7000) {
    cfg::NW3ParseBit p(file, bytes);
    s.sequential = p.GetHeaderFlag() == cfg::COMPRESS_SEQUENTIAL;
    if (!p.GetRegPackets(s.packets) || !p.GetEmbData(s.eram) || !cfg::ParseBit::GetAxisPacketsNw3(p, s.axis) ||
        !p.GetFrameData(s.grid))
      return false;
    s.geometry = std::make_unique<cfg::KV7000FrameData>();
    return true;
  }
  // What remains is the NW2 body, which needs a non-null `chip` for the geometry below. A null
  // geometry makes the whole parse fail, since Walk calls it without a check.
  cfg::NW2A400ParseBit p(file, bytes);
  s.sequential = p.GetHeaderFlag() == cfg::COMPRESS_SEQUENTIAL;
  if (!p.GetRegPackets(s.packets) || !p.GetEmbData(s.eram) ||
      !cfg::ParseBit::GetAxisPacketsNw2(p, cfg::MODEL_PLL, s.axis) || !cfg::ParseBit::GetMemAxisPackets(p, s.mem) ||
      !p.GetFrameData(s.grid))
    return false;
  s.geometry = cfg::CreateFrames2Data(*chip);
  return s.geometry != nullptr;
}

// The register packets that become one configuration instruction.
uint32_t RegisterCode(Body body, const cfg::RegPacket& p) {
  // Gives 0 for a packet without an instruction of its own, which Walk then passes over.
  switch (p.reg) {
    case cfg::PKT_CMD:
      if (p.data.empty()) return 0;
      // For a command packet the first data word picks the instruction: 5 gives 0x71, 9 gives
      // 0x72, and other values give none.
      return p.data[0] == 5 ? 0x71 : p.data[0] == 9 ? 0x72 : 0;
    case cfg::PKT_GCRC: return 0x63;
    case cfg::PKT_CTRL0: return 0x40;
    case cfg::PKT_CTRL1: return 0x41;
    case cfg::PKT_CTRL2: return 0x42;
    case cfg::PKT_USERCODE0: return 0x49;
    case cfg::PKT_USERCODE1: return 0x4A;
    case cfg::PKT_USERCODE2: return 0x4B;
    case cfg::PKT_STARTUP0: return 0x65;
    case cfg::PKT_STARTUP1: return 0x66;
    case cfg::PKT_TRIM0: return 0x69;
    case cfg::PKT_TRIM1: return 0x6A;
    case cfg::PKT_TRIM2: return 0x6B;
    case cfg::PKT_TRIM_MASK: return 0x6F;
    // The same register has a different instruction in each family, and none for the NW2A100 body.
    case cfg::PKT_TRIM3: return body == Body::kNw2 ? 0x8A : body == Body::kKv7000 ? 0xA0 : 0;
    default: return 0;
  }
}

// Writes each register in two steps: instruction 0x2A takes a 96-bit command (register, target,
// sync word), then 0x2B takes the value with its own sync word. The target is the low 12 bits of
// the map key with bit 13 set, so a key of 0x12345 becomes 0x2345.
void PllBlocks(const cfg::AxisRegMap& axis, int wait, SvfLineList& svf) {
  for (const auto& [c, regs] : axis) {
    for (const auto& [r, v] : regs) {
      svf.push_back(Sir(0x2A));
      svf.push_back(RuntestLine(wait));
      std::string cmd = "SDR 96 TDI (";
      AppendHexWord(cmd, r);
      AppendHexWord(cmd, (c & 0xFFFu) | 0x2000u);
      svf.push_back(cmd + "CC55AA33) ;");
      svf.push_back(RuntestLine(wait));
      svf.push_back(Sir(0x2B));
      svf.push_back(RuntestLine(wait));
      svf.push_back("SDR 64 TDI (" + HexWord(v) + "CC55AA33) ;");
      svf.push_back(RuntestLine(wait));
    }
  }
}

// Writes one command and one data scan per block. The address word `a` is the same for the whole
// device; the map key in front of it tells the blocks apart. The scan length is fixed at 32896
// bits, which is 1024 data words, three words of ones and the sync word, so a block must hold 1024
// words for the digits to match.
bool EmbBlockLines(const EramContentMap& eram, uint32_t device, int wait, const LineOut& out) {
  const uint32_t a = cfg::AxisAddrToWord(cfg::MakeAxisAddress(device, 0, cfg::MODEL_ERAM, -1, -1, 0, false));
  std::string line;
  for (const auto& [k, words] : eram) {
    std::string cmd = "SDR 96 TDI (";
    AppendHexWord(cmd, k, false);
    AppendHexWord(cmd, a, false);
    cmd += "cc55aa33) ;";
    line = "SDR 32896 TDI (";
    // SVF shifts the rightmost digit first. Written last word first, the line sends the sync word,
    // then the filler, then word 0 of the block.
    AppendWordsReversed(line, words);
    line += "FFFFFFFFFFFFFFFFFFFFFFFFCC55AA33) ;";
    if (!out(Sir(0x2A)) || !out(RuntestLine(wait)) || !out(cmd) || !out(RuntestLine(wait)) || !out(Sir(0x2B)) ||
        !out(RuntestLine(wait)) || !out(line) || !out(RuntestLine(wait)))
      return false;
  }
  return true;
}

// The ERAM write section, written into the file as it is made when `gen`
// defers long scans (the contents stay with `gen`'s kept sources).
void EmbBlocks(const EramContentMap& eram, uint32_t device, int wait, SvfLineList& svf, cfg::SvfFileGen* gen) {
  // The writer below may run after this call has returned, so it holds a pointer to the map and
  // the map must outlive it. The load bodies see to that by giving the sources to Keep before any
  // section is made.
  const EramContentMap* e = &eram;
  EmitLines(gen, svf, [e, device, wait](const LineOut& out) { return EmbBlockLines(*e, device, wait, out); });
}

}  // namespace

// Runs `write` in one of two ways. Without deferral it fills the list at once. With deferral the
// list gets the string returned by Defer, which holds the section's place among the other lines,
// and the writer later sends its text to the sink. A writer must therefore not hold references to
// locals of its maker.
void EmitLines(cfg::SvfFileGen* gen, SvfLineList& svf, std::function<bool(const LineOut&)> write) {
  if (gen && gen->defer_long_scans) {
    svf.push_back(gen->Defer([write = std::move(write)](const TextSink& sink) {
      return write([&](const std::string& l) { return sink(l.data(), l.size()) && sink("\n", 1); });
    }));
    return;
  }
  // The result can be ignored here because this output function accepts every line.
  write([&](const std::string& l) {
    svf.push_back(l);
    return true;
  });
}

namespace {

// Goes through the packets in stream order, because address, frame and repeat packets depend on
// what came before. In the switch, `continue` means that the packet is dealt with, while `break`
// leads to the register code at the end of the loop.
bool Walk(Body body, const std::string& mode, bool comments, const ChipType* chip, Sources& s, SvfLineList& svf,
          cfg::SvfFileGen* gen) {
  const bool per_frame = IsEqualNoCase(mode, "asr_mode_0");
  const int32_t layout = body == Body::kKv7000 ? 1 : 0;
  // `a` is the address set by the last address packet or sequential repeat; `next` is the one that
  // follows the last frame block.
  uint32_t a = 0xFFFFFFFFu, next = 0;
  // Data of the latest frame packet; a repeat packet takes its frame count from word 0.
  std::vector<uint32_t> last_block;
  bool first_axis = true;
  // Block chosen by the last id packet and not yet written; it points into `s.eram`.
  const EramContentMap::mapped_type* pending = nullptr;

  auto frame_block = [&](uint32_t count, bool smfw) -> bool {
    uint32_t start = a;
    // In a sequential stream a repeat goes on where the last block ended: after 4 frames from
    // address A it starts at the fifth. Otherwise it loads at the address in `a` again.
    if (s.sequential && smfw) start = a = next;
    InstrComment(comments, svf, "PRGM_DSR_FRAME");
    const cfg::FrameAddress first = cfg::FrameAddress::Decode(start, layout);
    // A negative row turns into a huge unsigned number, so the bounds check below rejects it as
    // well.
    const uint32_t row = static_cast<uint32_t>(first.row);
    const uint32_t sector = layout == 1 ? 0u : static_cast<uint32_t>(first.sector);
    const cfg::FrameMap* cell =
        row < s.grid.size() && sector < s.grid[row].size() ? &s.grid[row][sector] : nullptr;
    // Every frame of the block must be there: a scan of the sync word alone
    // would load nothing at that address.
    cfg::FrameAddress fa = first;
    // This pass must come before the writer is handed over. The writer looks up the same addresses
    // without a check, and when it is deferred a missing frame could no longer stop Walk at this
    // point.
    for (uint32_t i = 0; i < count; ++i) {
      if (!cell || cell->find(fa) == cell->end())
        return Fail("GenProgSramSvf: the bitstream has no frame data at frame address " +
                    IntToHexStr(fa.ToWord(), 8) + ".");
      s.geometry->NextFrameAddr(fa);
    }
    next = fa.ToWord();
    // `src` and `cell` point into the parsed sources, which must stay unchanged and alive until a
    // deferred writer has run. The other values are copied into it.
    const Sources* src = &s;
    auto write = [src, body, per_frame, first, count, cell](const LineOut& out) {
      // The lengths are the frame plus one sync word: 91 * 32 + 32 = 2944 and 81 * 32 + 32 = 2624.
      const char* head = body == Body::kKv7000 ? "SDR 2944 TDI (" : "SDR 2624 TDI (";
      auto address_line = [&](const cfg::FrameAddress& at) {
        if (body == Body::kKv7000) return "SDR 25 TDI (" + IntToHexStr(at.ToWord(), 7) + ") ;";
        return "SDR 23 TDI (" + IntToHexStr(at.ToWord(), 6) + ") ;";
      };
      static const std::string kSir21 = Sir(0x21), kSir22 = Sir(0x22), kWait15 = RuntestLine(15);
      auto address_group = [&](const cfg::FrameAddress& at) {
        return out(kSir21) && out(kWait15) && out(address_line(at)) && out(kWait15) && out(kSir22) && out(kWait15);
      };
      // The address is sent once for the whole block here, or in asr_mode_0 again before each
      // frame in the loop.
      if (!per_frame && !address_group(first)) return false;
      cfg::FrameAddress at = first;
      std::string line;
      for (uint32_t i = 0; i < count; ++i) {
        if (per_frame && !address_group(at)) return false;
        line = head;
        AppendWordsReversed(line, cell->find(at)->second.words);
        line += "CC55AA33) ;";
        if (!out(line) || !out(kWait15)) return false;
        // Steps exactly as the checking loop did, so each lookup hits a frame already found.
        src->geometry->NextFrameAddr(at);
      }
      return true;
    };
    EmitLines(gen, svf, std::move(write));
    return true;
  };

  // Address, frame and repeat packets share `a`, `next` and `last_block`, so their order must be
  // kept.
  for (const cfg::RegPacket& p : s.packets) {
    switch (p.reg) {
      case cfg::PKT_ASR:
        if (p.data.empty()) return Fail("GenProgSramSvf: an address packet of the bitstream holds no address.");
        a = p.data[0];
        continue;
      case cfg::PKT_DSR:
        if (p.data.empty()) return Fail("GenProgSramSvf: a frame packet of the bitstream holds no frame count.");
        last_block = p.data;
        if (!frame_block(last_block[0], false)) return false;
        continue;
      case cfg::PKT_SMFW:
        if (body == Body::kNw2a100) continue;
        if (last_block.empty()) return Fail("GenProgSramSvf: a repeat packet of the bitstream has no frame block before it.");
        if (!frame_block(last_block[0], true)) return false;
        continue;
      case cfg::PKT_AXIS:
        // The first AXIS packet marks the place for all three sections. Their contents were
        // gathered from the whole stream by Parse, so acting on later packets would write them
        // again. KV7000 writes its sections after the walk instead.
        if (body != Body::kNw2 || !first_axis) continue;
        first_axis = false;
        if (!s.axis.empty()) {
          Comment(comments, svf, "//write PLL content");
          PllBlocks(s.axis, 15, svf);
        }
        if (!s.eram.empty()) {
          Comment(comments, svf, "// write emb data");
          EmbBlocks(s.eram, cfg::GetAxisDevice(*chip), 15, svf, gen);
        }
        if (!s.mem.empty()) {
          Comment(comments, svf, "// write hdio data");
          for (const cfg::MemAxisRecord& m : s.mem) {
            // Each slave record opens with this fixed write, ahead of its own pairs.
            GenHdioWriteSvf(m.slave, 0xC0000000u, 0, svf);
            for (const auto& [value, data] : m.pairs) GenHdioWriteSvf(m.slave, value, data, svf);
          }
        }
        continue;
      case cfg::PKT_EMB_ID:
        if (body != Body::kNw2a100) continue;
        if (p.data.empty()) return Fail("GenProgSramSvf: a block id packet of the bitstream holds no id.");
        {
          const auto it = s.eram.find(p.data[0]);
          if (it == s.eram.end())
            return Fail("GenProgSramSvf: the bitstream has no data for embedded block " + IntToHexStr(p.data[0], 4) + ".");
          InstrComment(comments, svf, "PRGM_EMB_ID");
          svf.push_back(Sir(0x24));
          svf.push_back(RuntestLine(15));
          svf.push_back("SDR 14 TDI (" + IntToHexStr(p.data[0], 4) + ") ;");
          svf.push_back(RuntestLine(15));
          pending = &it->second;
        }
        continue;
      case cfg::PKT_EMB:
        // Data without a chosen block is skipped. Clearing `pending` below means that a second
        // data packet needs a new id packet first.
        if (body != Body::kNw2a100 || !pending) continue;
        {
          InstrComment(comments, svf, "PRGM_EMB");
          svf.push_back(Sir(0x25));
          svf.push_back(RuntestLine(15));
          std::string line = "SDR 20480 TDI (";
          // Five hex digits are 20 bits, so 1024 words fill the 20480-bit scan. Unlike the blocks
          // in EmbBlockLines, these words go out in their stored order.
          for (uint32_t w : *pending) AppendHexMin(line, w, 5);
          svf.push_back(line + ") ;");
          svf.push_back(RuntestLine(15));
          pending = nullptr;
        }
        continue;
      case cfg::PKT_HC:
        if (body != Body::kNw2a100) continue;
        // The two words go to two instructions, the first under 0x27 and the second under 0x28, so
        // both must be there.
        if (p.data.size() < 2) return Fail("GenProgSramSvf: a register packet of the bitstream is cut short.");
        svf.push_back(Sir(0x27));
        svf.push_back(RuntestLine(5));
        svf.push_back("SDR 32 TDI (" + HexWord(p.data[0]) + ") ;");
        svf.push_back(Sir(0x28));
        svf.push_back(RuntestLine(5));
        svf.push_back("SDR 32 TDI (" + HexWord(p.data[1]) + ") ;");
        svf.push_back(RuntestLine(25));
        continue;
      default:
        break;
    }
    const uint32_t code = RegisterCode(body, p);
    if (code == 0) continue;
    InstrComment(comments, svf, cfg::GetJtagInstrName(code));
    std::vector<uint32_t> words = p.data;
    // Outside asr_mode_0, where a block gets a single address, bit 14 of the first word is set:
    // 0x00000001 is sent as 0x00004001. The change is made on a copy, so the kept packets stay as
    // parsed.
    if (code == 0x40 && !per_frame && !words.empty()) words[0] |= 0x4000u;
    svf.push_back(Sir(code));
    svf.push_back(RuntestLine(5));
    // A command packet has no data scan, because its word has already picked the instruction in
    // RegisterCode.
    if (p.reg != cfg::PKT_CMD && !words.empty()) {
      std::string line = "SDR " + std::to_string(32 * words.size()) + " TDI (";
      for (uint32_t w : words) AppendHexWord(line, w);
      svf.push_back(line + ") ;");
    }
    svf.push_back(RuntestLine(15));
  }
  return true;
}

void Opening(bool comments, SvfLineList& svf) {
  InstrComment(comments, svf, "ISC_ENABLE");
  svf.push_back(Sir(0x30));
  svf.push_back(RuntestLine(1000));
}

void Bypass(bool comments, SvfLineList& svf) {
  InstrComment(comments, svf, "ISC_BYPASS");
  svf.push_back(Sir(0x1F));
  svf.push_back(RuntestLine(50));
}

}  // namespace

// Uses the same two-step form as PllBlocks: `value` leads the command scan, next to the slave with
// bit 13 set, and `data` fills the second scan.
void GenHdioWriteSvf(uint32_t slave, uint32_t value, uint32_t data, SvfLineList& svf) {
  svf.push_back(Sir(0x2A));
  svf.push_back(RuntestLine(15));
  std::string cmd = "SDR 96 TDI (";
  AppendHexWord(cmd, value, false);
  AppendHexWord(cmd, slave | 0x2000u, false);
  svf.push_back(cmd + "cc55aa33) ;");
  svf.push_back(RuntestLine(15));
  svf.push_back(Sir(0x2B));
  svf.push_back(RuntestLine(15));
  svf.push_back("SDR 64 TDI (" + HexWord(data) + "CC55AA33) ;");
  svf.push_back(RuntestLine(15));
}

bool GenProgSramSvfNW2(const std::string& file, const std::string& mask_file, const std::string& mode,
                       bool comments, bool verify, SvfLineList& svf, const ChipType& chip, bool open_close,
                       cfg::SvfFileGen* gen) {
  auto held = std::make_shared<Sources>();
  Sources& s = *held;
  // Parsing comes before the first push_back, so a stream that cannot be parsed leaves `svf`
  // unchanged.
  if (!Parse(Body::kNw2, file, &chip, s, gen)) return false;
  // Keep must come before Walk, whose deferred writers point into `held`. Remember files the same
  // object under the body and file name, where RecallNwSources can find it. Without a generator
  // nothing is deferred, and the local pointer lives long enough.
  if (gen) {
    gen->Keep(held);
    gen->Remember(NwSourcesKey(Body::kNw2, file), held);
  }
  if (open_close) Opening(comments, svf);
  if (!Walk(Body::kNw2, mode, comments, &chip, s, svf, gen)) return false;
  // A failing verify would leave a file that checks nothing: the run fails.
  if (verify && !GenVerifySramSvfNW2(file, mask_file, comments, svf, chip, gen)) return false;
  InstrComment(comments, svf, "ISC_DISABLE");
  // Without `open_close` the caller gets the body alone: neither the opening nor the closing
  // instructions are added, though the comment line above still is.
  if (!open_close) return true;
  // The closing runs 0x32, 0x31 and 0x32 again, each with its own long wait; the other two load
  // bodies send a single 0x32.
  for (uint32_t code : {0x32u, 0x31u, 0x32u}) {
    svf.push_back(Sir(code));
    svf.push_back(RuntestLine(10000));
  }
  Bypass(comments, svf);
  return true;
}

bool GenProgSramSvfNW2A100(const std::string& file, const std::string& mask_file, const std::string& mode,
                           bool comments, bool verify, SvfLineList& svf, cfg::SvfFileGen* gen) {
  auto held = std::make_shared<Sources>();
  Sources& s = *held;
  // No chip is needed, since Parse and Walk use it for the NW2 body alone.
  if (!Parse(Body::kNw2a100, file, nullptr, s, gen)) return false;
  if (gen) {
    gen->Keep(held);
    gen->Remember(NwSourcesKey(Body::kNw2a100, file), held);
  }
  Opening(comments, svf);
  if (!Walk(Body::kNw2a100, mode, comments, nullptr, s, svf, gen)) return false;
  // The compare comes before the closing instruction 0x32, and its failure fails the whole load
  // body.
  if (verify && !GenVerifySramSvfNW2A100(file, mask_file, comments, svf, gen)) return false;
  InstrComment(comments, svf, "ISC_DISABLE");
  svf.push_back(Sir(0x32));
  svf.push_back(RuntestLine(15));
  Bypass(comments, svf);
  return true;
}

bool GenProgSramSvfKV7000(const std::string& file, const std::string& mask_file, const std::string& mode,
                          bool comments, bool verify, SvfLineList& svf, cfg::SvfFileGen* gen) {
  auto held = std::make_shared<Sources>();
  Sources& s = *held;
  if (!Parse(Body::kKv7000, file, nullptr, s, gen)) return false;
  if (gen) {
    gen->Keep(held);
    gen->Remember(NwSourcesKey(Body::kKv7000, file), held);
  }
  Opening(comments, svf);
  if (!Walk(Body::kKv7000, mode, comments, nullptr, s, svf, gen)) return false;
  // Walk passes over the AXIS packets of this family, so embedded blocks and registers are written
  // here, once the frames are loaded. Both use a wait of 30 where the NW2 body uses 15.
  if (!s.eram.empty()) {
    Comment(comments, svf, "// write emb data");
    EmbBlocks(s.eram, cfg::AXIS_KV7000, 30, svf, gen);
  }
  if (!s.axis.empty()) {
    Comment(comments, svf, "//write axis except eram content");
    PllBlocks(s.axis, 30, svf);
  }
  // Must follow both sections above, because the read-back covers ERAM blocks and AXIS registers
  // as well as frames.
  if (verify && !GenVerifySramSvfKV7000(file, mask_file, comments, svf, gen)) return false;
  InstrComment(comments, svf, "ISC_DISABLE");
  svf.push_back(Sir(0x32));
  svf.push_back(RuntestLine(10000));
  Bypass(comments, svf);
  return true;
}
