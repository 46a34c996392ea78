// The AXIS collectors of the stream parser: one walk over the packets after
// the header, taking the AXIS writes that the caller's rule selects.
#include <stdexcept>
#include <vector>

#include "config/packet/axis_packet.h"
#include "config/packet/parse_bit.h"

namespace cfg {

namespace {

enum class Collect { Nw3, Nw2, Mem };

// The common walk; `on_axis` handles one AXIS packet after its address word.
template <typename OnAxis>
bool WalkAxisPackets(ParseBit& p, uint32_t frame_words, OnAxis on_axis) {
  // Each walk starts from a rewound parser, so collectors can run one after another on the same
  // ParseBit.
  if (!p.Rewind() || !p.SkipHeader()) return false;
  while (!p.Eof()) {
    const uint32_t cmd = p.ReadWord();
    if (p.Fail()) break;
    if (cmd == kNoopWord) continue;
    const int64_t c = PacketCount(cmd);
    const bool no_closing = (cmd >> 29) & 1u;
    if (PacketIsFrames(cmd)) {
      // For a frame packet the count is in frames, not words. With frame_words 83 and bit 29
      // clear, a count of 2 skips 2 * 84 = 168 words.
      p.SkipWords(c * (frame_words + (no_closing ? 0 : 1)));
    } else if (PacketRegister(cmd) != PKT_AXIS) {
      p.SkipWords(c);
    } else {
      // The count c includes this address word, so on_axis must consume the other c - 1 words, or
      // the next command would be read from inside this packet.
      const uint32_t addr_word = p.ReadDataWord();
      if (p.Truncated()) break;
      on_axis(addr_word, c, no_closing);
    }
    if (p.Truncated()) break;
  }
  return !p.Truncated();
}

// One offset/value pair of a length-2 write; the rest of the packet is skipped
// by its count.
void TakePair(ParseBit& p, uint32_t addr_word, int64_t c, AxisRegMap& out) {
  const uint32_t offset = p.ReadDataWord();
  const uint32_t value = p.ReadDataWord();
  if (p.Truncated()) return;
  out[addr_word].emplace(offset, value);
  // The address, offset and value are already read. A CRC-closed write has c = 4, so one word is
  // left to skip.
  p.SkipWords(c - 3);
}

}  // namespace

bool ParseBit::GetAxisPacketsNw3(ParseBit& p, AxisRegMap& out) {
  try {
    out.clear();
    bool ok = WalkAxisPackets(p, 93, [&](uint32_t addr_word, int64_t c, bool) {
      const AxisAddress a = SplitAxisAddress(AXIS_KV7000, addr_word);
      const auto* e = AxisSlaveMap::Instance().Match(AXIS_KV7000, AxisAddrSlave(a.word), AxisAddrFlag(a.word));
      if ((e && e->first.model == MODEL_ERAM) || AxisAddrLen(a.word) != 2) {
        p.SkipWords(c - 1);
        return;
      }
      TakePair(p, addr_word, c, out);
    });
    // A false result without truncation means the rewind or header skip failed and is returned as
    // it is; a truncated walk leaves the verdict to FinishPass.
    if (!ok && p.Truncated()) return p.FinishPass();
    return ok;
  } catch (const std::invalid_argument& e) {
    return p.ReportBadText(e.what());
  }
}

bool ParseBit::GetAxisPacketsNw2(ParseBit& p, int32_t model, AxisRegMap& out) {
  try {
    out.clear();
    const uint32_t dev = GetAxisDevice(p.DeviceName());
    bool ok = WalkAxisPackets(p, 83, [&](uint32_t addr_word, int64_t c, bool) {
      const AxisAddress a = SplitAxisAddress(dev, addr_word);
      const auto* e = AxisSlaveMap::Instance().Match(dev, AxisAddrSlave(a.word), AxisAddrFlag(a.word));
      // A negative model takes everything except ERAM, including addresses that match no slave.
      // Otherwise the address must match a slave of exactly that model.
      const bool wanted = model < 0 ? !(e && e->first.model == MODEL_ERAM) : (e && e->first.model == model);
      if (!wanted || AxisAddrLen(a.word) != 2) {
        p.SkipWords(c - 1);
        return;
      }
      TakePair(p, addr_word, c, out);
    });
    if (!ok && p.Truncated()) return p.FinishPass();
    return ok;
  } catch (const std::invalid_argument& e) {
    return p.ReportBadText(e.what());
  }
}

bool ParseBit::GetMemAxisPackets(ParseBit& p, std::vector<MemAxisRecord>& out) {
  try {
    out.clear();
    const uint32_t dev = GetAxisDevice(p.DeviceName());
    bool ok = WalkAxisPackets(p, 83, [&](uint32_t addr_word, int64_t c, bool no_closing) {
      const AxisAddress a = SplitAxisAddress(dev, addr_word);
      const auto* e = AxisSlaveMap::Instance().Match(dev, AxisAddrSlave(a.word), AxisAddrFlag(a.word));
      // This range test relies on the numeric order of the MODEL_HDIO enumerators.
      if (!e || e->first.model < MODEL_HDIO_0_L || e->first.model > MODEL_HDIO_1_R) {
        p.SkipWords(c - 1);
        return;
      }
      const uint32_t len = AxisAddrLen(a.word);
      std::vector<uint32_t> w;
      // Data is taken by the length in the address word, then one closing word if bit 29 is clear.
      // For length 2 that makes 3 words, the same as c - 1 when c is 4.
      p.ReadWords(len, w);
      if (!no_closing) p.SkipWords(1);
      if (p.Truncated()) return;
      // A two-word write with either top bit set in its first word and 1 in its second is consumed
      // but not recorded.
      if (len == 2 && (w[0] & 0xC0000000u) != 0 && w[1] == 1) return;
      MemAxisRecord r;
      r.slave = addr_word & 0xFFFu;
      if (len == 2) {
        r.pairs.emplace_back(w[0], w[1]);
      } else {
        // For other lengths w[0] is left out and pairs start at w[1]: length 5 gives (w[1], w[2])
        // and (w[3], w[4]). A last word without a partner is dropped.
        for (size_t i = 1; i + 1 < w.size(); i += 2) r.pairs.emplace_back(w[i], w[i + 1]);
      }
      out.push_back(std::move(r));
    });
    if (!ok && p.Truncated()) return p.FinishPass();
    return ok;
  } catch (const std::invalid_argument& e) {
    return p.ReportBadText(e.what());
  }
}

}  // namespace cfg
