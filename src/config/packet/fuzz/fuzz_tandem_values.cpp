// libFuzzer target: the register-value and AXIS-value readers of the
// two-stage stream writer, on text in memory.
//
// The first byte picks the stage, the done command and the NOOP count; the
// rest is the register-value text, a NUL byte, and the AXIS-value text.
// What must hold:
//   - the stream is a whole number of 16-word blocks, and after its sync
//     word it is a run of packets: the register writes in their order, one
//     AXIS write per value line, the done command unless it is left out;
//   - the values read back from those packets, written as a register-value
//     file and an AXIS-value file, give the same stream again.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "config/packet/tandem_bit.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

struct Packet {
  uint32_t reg = 0;
  std::vector<uint32_t> data;  // without the closing CRC word
};

std::vector<uint32_t> Build(std::string_view cfg, std::string_view axis, int stage, bool skip_done, int noops,
                            bool& ok) {
  cfg::TandemRows rows;
  std::istringstream c{std::string(cfg)}, a{std::string(axis)};
  ok = cfg::ReadTandemCfgStream(c, rows, stage) && cfg::ReadTandemAxisStream(a, rows, skip_done, noops);
  std::vector<uint32_t> words;
  for (const auto& r : rows) words.insert(words.end(), r.begin(), r.end());
  return words;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  ErrorMessageKeeper keep;
  const int stage = (data[0] & 1) ? 2 : 1;
  const bool skip_done = data[0] & 2;
  const int noops = (data[0] >> 2) % 40;
  std::string_view cfg_text, axis_text;
  qn_fuzz::SplitAt(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), std::string_view("\0", 1),
                   cfg_text, axis_text);
  bool ok = false;
  const std::vector<uint32_t> words = Build(cfg_text, axis_text, stage, skip_done, noops, ok);
  if (!ok) return 0;
  FUZZ_CHECK(words.size() % 16 == 0, "stream not a whole number of 16-word blocks");
  FUZZ_CHECK(words.size() > 3, "stream without its leading rows");

  // The packets after the sync word.
  size_t at = 0;
  while (at < words.size() && words[at] != 0xCC55AA33u) ++at;
  FUZZ_CHECK(at < words.size(), "no sync word");
  std::vector<Packet> packets;
  for (++at; at < words.size();) {
    const uint32_t cmd = words[at++];
    if (cmd == 0x80000000u) continue;
    FUZZ_CHECK((cmd >> 30) == 2 && !(cmd & (1u << 29)) && !(cmd & (1u << 19)), "not a register write command");
    const uint32_t count = cmd & 0x7FFF;
    FUZZ_CHECK(count >= 1 && at + count <= words.size(), "packet runs past the stream");
    Packet p;
    p.reg = (cmd >> 20) & 0xFF;
    p.data.assign(words.begin() + static_cast<long>(at), words.begin() + static_cast<long>(at + count - 1));
    at += count;
    packets.push_back(std::move(p));
  }
  static const uint32_t kOrder[] = {14, 11, 3, 12, 13, 23, 20, 23, 21, 23, 22, 18, 19};
  const size_t fixed = sizeof kOrder / sizeof kOrder[0];
  FUZZ_CHECK(packets.size() >= fixed + (skip_done ? 0 : 1), "register writes missing");
  for (size_t i = 0; i < fixed; ++i) FUZZ_CHECK(packets[i].reg == kOrder[i], "register writes out of order");
  const size_t axis_end = packets.size() - (skip_done ? 0 : 1);
  for (size_t i = fixed; i < axis_end; ++i)
    FUZZ_CHECK(packets[i].reg == 27 && packets[i].data.size() == 3, "not an AXIS write");
  if (!skip_done) FUZZ_CHECK(packets.back().reg == 3 && packets.back().data == std::vector<uint32_t>{5}, "no done command");

  // Written again as value files.
  static const char* const kNames[] = {"IDCODE", "CTRL0", nullptr, "CTRL1", "CTRL2", "TRIM0_MASK", "TRIM0",
                                       "TRIM1_MASK", "TRIM1", "TRIM2_MASK", "TRIM2", "STARTUP0", "STARTUP1"};
  std::string cfg2 = "FEATURE = " + Hex(words[2]) + "\n";
  for (size_t i = 0; i < fixed; ++i)
    if (kNames[i]) cfg2 += std::string(kNames[i]) + "=0x" + Hex(packets[i].data.at(0)) + "\n";
  std::string axis2 = "// written again\n";
  uint32_t addr = 0x00000600u;
  for (size_t i = fixed; i < axis_end; ++i) {
    const auto& d = packets[i].data;
    if (d[0] != addr) {
      FUZZ_CHECK(d[0] & 0x2000u, "AXIS address word without bit 13");
      axis2 += Hex(d[0]) + "\n";
      addr = d[0];
    }
    axis2 += Hex(d[1]) + " = " + Hex(d[2]) + "\n";
  }
  bool ok2 = false;
  const std::vector<uint32_t> again = Build(cfg2, axis2, stage, skip_done, noops, ok2);
  FUZZ_CHECK(ok2 && again == words, "values written again give another stream");
  return 0;
}
