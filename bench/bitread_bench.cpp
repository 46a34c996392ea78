// Reading speed of the bitstream word reader in each encoding.
//
//   bitread_bench [stream MB (default 64)] [folder (default /tmp)]
//
// Writes one stream of the given size (fill, sync, frame packets) as .bit,
// .bin, .bas and .hex, then times three passes over each file: every word
// through ReadWord, the packet split (ParsePackets) and the register-packet
// pass that skips frame data.  Figures are stream megabytes per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arch/open_constants.h"
#include "config/frame/frames2data.h"
#include "config/packet/generation_parsers.h"

namespace {

constexpr uint32_t kFramesPerPacket = 128;
constexpr uint32_t kFrameWords = 83;

std::vector<uint32_t> MakeStream(uint64_t bytes) {
  std::vector<uint32_t> w;
  w.reserve(bytes / 4 + 64);
  w.push_back(0xFFFFFFFFu);
  w.push_back(0xCC55AA33u);
  uint32_t seed = 1;
  while (w.size() * 4 < bytes) {
    w.push_back(0xB0100001u);  // ASR, no closing word
    w.push_back(0);
    w.push_back(0xA0280000u | kFramesPerPacket);  // frame packet, no closing words
    for (uint32_t i = 0; i < kFramesPerPacket * kFrameWords; ++i) {
      seed = seed * 1664525u + 1013904223u;
      w.push_back(seed);
    }
  }
  return w;
}

void WriteFile(const std::string& path, const std::vector<uint32_t>& words, int kind) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (kind != 1) out << "#Package: NW2A400FBG900\n#Date: now\n\n";
  std::string buf;
  buf.reserve(1 << 22);
  static const char* hex = "0123456789ABCDEF";
  for (uint32_t v : words) {
    switch (kind) {
      case 0:
      case 1:
        buf.push_back(static_cast<char>(v >> 24));
        buf.push_back(static_cast<char>(v >> 16));
        buf.push_back(static_cast<char>(v >> 8));
        buf.push_back(static_cast<char>(v));
        break;
      case 2:
        for (int i = 31; i >= 0; --i) buf.push_back((v >> i) & 1u ? '1' : '0');
        buf.push_back('\n');
        break;
      default:
        for (int i = 28; i >= 0; i -= 4) buf.push_back(hex[(v >> i) & 0xFu]);
        buf.push_back('\n');
        break;
    }
    if (buf.size() > (1u << 22) - 64) {
      out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
      buf.clear();
    }
  }
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

template <typename Fn>
double Seconds(Fn fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// A whole NW2A400 configuration: one ASR and one frame packet per (row, sector).
std::vector<uint32_t> MakeDeviceStream() {
  cfg::NW2A400FrameData g;
  // The IDCODE packet names the device of a .bin (its closing word is not checked).
  std::vector<uint32_t> w = {0xFFFFFFFFu, 0xCC55AA33u, 0x90E00002u, arch_const::kIdcodeNw2_400, 0};
  uint32_t seed = 7;
  for (uint32_t r = 0; r < g.Rows(); ++r) {
    for (uint32_t s = 0; s < g.Sectors(); ++s) {
      w.push_back(0xB0100001u);
      w.push_back(cfg::FrameAddress(static_cast<int32_t>(r), static_cast<int32_t>(s), 0, 0, 0).ToWord());
      const uint32_t frames = static_cast<uint32_t>(g.GetFrameCount(r, s));
      w.push_back(0xA0280000u | frames);
      for (uint32_t i = 0; i < frames * kFrameWords; ++i) w.push_back(seed = seed * 1664525u + 1013904223u);
    }
  }
  return w;
}

int main(int argc, char** argv) {
  const uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  const std::filesystem::path dir = argc > 2 ? argv[2] : "/tmp";
  const std::vector<uint32_t> words = MakeStream(mb << 20);
  const double stream_mb = static_cast<double>(words.size()) * 4.0 / (1 << 20);
  std::printf("stream: %.1f MB (%zu words)\n", stream_mb, words.size());
  std::printf("%-6s %10s %14s %14s %14s\n", "file", "file MB", "ReadWord MB/s", "Packets MB/s", "RegPkts MB/s");
  const struct {
    const char* ext;
    int kind;
  } kinds[] = {{"bit", 0}, {"bin", 1}, {"bas", 2}, {"hex", 3}};
  for (const auto& k : kinds) {
    const std::string path = (dir / (std::string("qn_bitread_bench.") + k.ext)).string();
    WriteFile(path, words, k.kind);
    const double file_mb = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    cfg::NW2ParseBit p(path);
    uint64_t sum = 0;
    double t_words = Seconds([&] {
      p.Rewind();
      p.SkipHeader();
      for (;;) {
        uint32_t w = p.ReadWord();
        if (p.Fail()) break;
        sum += w;
      }
    });
    std::vector<std::string> lines;
    std::vector<cfg::BitPacket> packets;
    double t_packets = Seconds([&] { p.ParsePackets(lines, packets, false); });
    packets.clear();
    packets.shrink_to_fit();
    std::vector<cfg::RegPacket> regs;
    double t_regs = Seconds([&] { p.GetRegPackets(regs); });
    std::printf("%-6s %10.1f %14.1f %14.1f %14.1f   (checksum %llu)\n", k.ext, file_mb, stream_mb / t_words,
                stream_mb / t_packets, stream_mb / t_regs, static_cast<unsigned long long>(sum & 0xFFFF));
    std::filesystem::remove(path);
  }

  // Frame pass over a whole device.
  const std::vector<uint32_t> dev = MakeDeviceStream();
  const double dev_mb = static_cast<double>(dev.size()) * 4.0 / (1 << 20);
  std::printf("\nframe pass, whole NW2A400 configuration (%.1f MB):\n", dev_mb);
  for (const auto& k : kinds) {
    const std::string path = (dir / (std::string("qn_bitread_dev.") + k.ext)).string();
    WriteFile(path, dev, k.kind);
    cfg::NW2A400ParseBit p(path);
    cfg::FrameGrid grid;
    bool ok = false;
    double t = Seconds([&] { ok = p.GetFrameData(grid); });
    size_t frames = 0;
    for (const auto& row : grid)
      for (const auto& m : row) frames += m.size();
    std::printf("%-6s %8.1f MB/s  %zu frames%s\n", k.ext, dev_mb / t, frames, ok ? "" : "  (pass failed)");
    std::filesystem::remove(path);
  }
  return 0;
}
