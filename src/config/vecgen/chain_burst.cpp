// jtag_burst for a device in a chain, the dual-boot page streams and the
// flash page builder.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "arch/chip_type.h"
#include "config/packet/bit_file_id.h"
#include "config/spiport/spi_flash_port.h"
#include "config/svf/chain_info.h"
#include "config/svf/svf2vec.h"
#include "config/svf/vector_producer.h"
#include "bits/bit_text.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/made_pages.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/message.h"

namespace {

std::string Hex64(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

constexpr char kHexDigit[] = "0123456789abcdef";

// Hex text of the bits of `data` in reverse order (its last bit first),
// the first digit taking the leading L mod 4 bits.
std::string ReversedHex(const BitConcat& data) {
  const size_t L = data.size();
  std::string hex;
  if (L == 0) return hex;
  hex.reserve((L + 3) / 4);
  bool aligned = true;
  for (const BitLine& p : data.parts()) aligned = aligned && p.AlignedBytes() && p.size() % 8 == 0;
  if (aligned) {
    static const auto kRev = [] {
      std::array<uint8_t, 256> t{};
      for (int v = 0; v < 256; ++v) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b) r |= ((v >> b) & 1) << (7 - b);
        t[static_cast<size_t>(v)] = r;
      }
      return t;
    }();
    // The two digits of each byte value, bits reversed, written in place.
    static const auto kPairs = [] {
      std::array<std::array<char, 2>, 256> t{};
      for (size_t v = 0; v < 256; ++v) t[v] = {kHexDigit[kRev[v] >> 4], kHexDigit[kRev[v] & 15]};
      return t;
    }();
    hex.resize(L / 4);
    char* out = hex.data();
    const auto& parts = data.parts();
    for (size_t k = parts.size(); k-- > 0;) {
      const uint8_t* d = parts[k].AlignedBytes();
      for (size_t i = parts[k].size() / 8; i-- > 0;) {
        std::memcpy(out, kPairs[d[i]].data(), 2);
        out += 2;
      }
    }
    return hex;
  }
  // Bit by bit from the end, a chunk of the text at a time.
  const size_t lead = L % 4 ? L % 4 : 4;
  unsigned nibble = 0;
  size_t in_digit = 0, digit_size = lead;
  constexpr size_t kChunk = 1 << 16;
  std::string part;
  for (size_t end = L; end > 0;) {
    const size_t begin = end > kChunk ? end - kChunk : 0;
    part.clear();
    data.AppendTo(part, begin, end - begin);
    for (size_t i = part.size(); i-- > 0;) {
      nibble = (nibble << 1) | (part[i] == '1' ? 1u : 0u);
      if (++in_digit == digit_size) {
        hex += kHexDigit[nibble];
        nibble = 0;
        in_digit = 0;
        digit_size = 4;
      }
    }
    end = begin;
  }
  return hex;
}

std::string HexOf(const std::string& bits) { return BinStrToHexStr(bits); }

// The levels of each byte value as eight bytes 0/1, its most significant
// bit at the lowest address (the order the bits are clocked in).
constexpr std::array<uint64_t, 256> kMsbFirstWords = [] {
  std::array<uint64_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= static_cast<uint64_t>((v >> (7 - k)) & 1) << (8 * k);
    t[static_cast<size_t>(v)] = w;
  }
  return t;
}();

// The bitstream's data bits as the TDI of one scan, in file order: bit 0
// (clocked first) is the first bit of the first line.  It keeps the lines'
// shared bytes and a small entry per line, not copies of the lines.
class ConcatBits final : public ScanBits {
 public:
  // The data parts of `lines` (text lines cut at '#'), as one bit text.
  explicit ConcatBits(const BitLines& lines) {
    pieces_.reserve(lines.size());
    size_t at = 0;
    BitConcat data;  // filled only for the recorder
    for (const BitLine& l : lines) {
      const BitLine p = l.IsPacked() ? l : DataPart(l);
      if (p.empty()) continue;
      if (LoggingOption) data.Add(p);
      Piece piece{at, p.size(), p.AlignedBytes(), nullptr};
      if (piece.bytes) {
        if (owners_.empty() || owners_.back() != p.Owner()) owners_.push_back(p.Owner());
      } else {
        piece.line = &others_.emplace_back(p);
      }
      pieces_.push_back(piece);
      at += p.size();
    }
    size_ = at;
    // The text that Hex() gives, made only when the recorder will want it.
    if (LoggingOption) hex_ = ReversedHex(data);
  }
  size_t size() const override { return size_; }
  std::string Hex() const override { return hex_; }
  void OrPins(uint8_t* out, size_t at, size_t n, uint8_t pin) const override {
    size_t k = static_cast<size_t>(std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                                    [](size_t v, const Piece& p) { return v < p.start; }) -
                                   pieces_.begin()) -
               1;
    const size_t end = at + n;
    for (; at < end && k < pieces_.size(); ++k) {
      const Piece& piece = pieces_[k];
      size_t i = at - piece.start;  // bit of the line
      const size_t stop = std::min(piece.bits, i + (end - at));
      const uint8_t* bytes = piece.bytes;
      auto one = [&] {
        const bool set = bytes ? ((bytes[i >> 3] >> (7 - (i & 7))) & 1) != 0 : (*piece.line)[i] == '1';
        if (set) *out |= pin;
        ++out, ++i, ++at;
      };
      if (bytes) {
        while (i < stop && (i & 7) != 0) one();
        const uint64_t times = pin;
        for (; i + 8 <= stop; i += 8, at += 8, out += 8) {
          uint64_t word;
          std::memcpy(&word, out, 8);
          word |= kMsbFirstWords[bytes[i >> 3]] * times;
          std::memcpy(out, &word, 8);
        }
      }
      while (i < stop) one();
    }
  }

 private:
  struct Piece {
    size_t start;          // first scan bit
    size_t bits;
    const uint8_t* bytes;  // of a packed, byte-aligned line
    const BitLine* line;   // any other line, in others_
  };
  size_t size_ = 0;
  std::vector<Piece> pieces_;
  std::vector<std::shared_ptr<const uint8_t>> owners_;
  std::deque<BitLine> others_;
  std::string hex_;
};

}  // namespace

bool CheckChainPlace(const char* tag, int n, int k, const std::string* bypass) {
  if (n < k) {
    ReportMessage(MSG_PRG, 8000, "total_dev less than cur_dev");
    return false;
  }
  if (k < 1) {
    const std::string detail = "-cur_dev " + std::to_string(k) + ": out of range 1 to " + std::to_string(n);
    ReportMessage(MSG_PRG, 8001, tag, detail.c_str());
    return false;
  }
  if (bypass == nullptr || bypass->empty()) return true;
  size_t devices = 1;
  bool binary = true;
  char last = '_';
  for (const char c : *bypass) {
    if (c == '_') {
      binary = binary && last != '_';
      ++devices;
    } else if (c != '0' && c != '1') {
      binary = false;
    }
    last = c;
  }
  binary = binary && last != '_';
  std::string detail;
  if (!binary)
    detail = "-bypass " + *bypass + ": each device's instruction is a run of '0' and '1' characters, joined by '_'";
  else if (devices != static_cast<size_t>(n))
    detail = "-bypass " + *bypass + ": names " + std::to_string(devices) + " devices for -total_dev " +
             std::to_string(n);
  if (detail.empty()) return true;
  ReportMessage(MSG_PRG, 8001, tag, detail.c_str());
  return false;
}

bool GenChainBurstVectors(const BitLines& lines, const std::string& file, int n, int k, const std::string& bypass,
                          double freq) {
  std::string title = "bit_to_vec -bit " + file + " -total_dev " + std::to_string(n) + " -cur_dev " + std::to_string(k);
  if (!bypass.empty()) title += " -bypass " + bypass;
  std::string arch, package;
  GetIdPackageFromFile(file, arch, package);
  const ChipType chip(arch);

  std::vector<std::string> list;
  if (!bypass.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t us = bypass.find('_', start);
      list.push_back(bypass.substr(start, us == std::string::npos ? std::string::npos : us - start));
      if (us == std::string::npos) break;
      start = us + 1;
    }
  } else {
    list.assign(static_cast<size_t>(std::max(n, 0)), "11111111");
  }
  std::string tdr, tir, hdr, hir;
  SplitBypassByLevel(k, list, tdr, tir, hdr, hir);

  const auto bits = std::make_shared<const ConcatBits>(lines);
  if (bits->size() > UINT32_MAX) {
    ReportMessage(MSG_PRG, 8000, "GenChainBurstVectors: the bitstream is too long for one scan.");
    return false;
  }

  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset(title);
  for (int i = 0; i < 8; ++i) e->State(TAP_RESET);
  e->State(TAP_IDLE);
  e->Tdr(static_cast<int>(tdr.size()), HexOf(tdr), "", "");
  e->Tir(static_cast<int>(tir.size()), HexOf(tir), "", "");
  e->Hdr(static_cast<int>(hdr.size()), HexOf(hdr), "", "");
  e->Hir(static_cast<int>(hir.size()), HexOf(hir), "", "");
  auto sir = [&](const char* code) { e->Sir(8, code, "", "", ""); };
  auto sdr64 = [&](uint64_t word) { e->Sdr(64, Hex64(word), "", "", "", false); };
  const FamilyRow& row = FamilyRowOf(chip);
  if (row.burst_guard == BurstGuard::kMz5) {
    sir("80"), sdr64(arch_const::kBurstGuardWordMz5), e->RunTest(20000);
  } else if (row.burst_guard == BurstGuard::kKv) {
    sir("80"), sdr64(arch_const::kBurstGuardOpenKv4030Tr9), e->RunTest(20000);
  }
  const double f = std::max(1.0, freq);
  auto count = [&](double c) { return static_cast<uint32_t>(std::trunc(c * f)); };
  sir("FF");
  sir("FF");
  sir("01"), e->RunTest(count(100));
  char select[3];
  std::snprintf(select, sizeof select, "%02X", static_cast<unsigned>(row.burst_select_ir & 0xFF));
  sir(select);
  sir("39"), e->RunTest(count(40000));
  sir("30"), e->RunTest(15);
  const uint32_t U = count(1000);
  sir("3b"), e->RunTest(U);
  e->SdrFromBits(bits);
  e->RunTest(100);
  sir("3d"), e->RunTest(U);
  sir("FF"), e->RunTest(1000);
  sir("31"), e->RunTest(15);
  sir("3d"), e->RunTest(U);
  sir("FF"), e->RunTest(15);
  sir("FF"), e->RunTest(15);
  if (row.burst_guard == BurstGuard::kMz5) {
    sir("80"), sdr64(arch_const::kBurstGuardWordMz5), e->RunTest(20000), sir("FF"), e->RunTest(15);
  } else if (row.burst_guard == BurstGuard::kKv) {
    sir("80"), sdr64(arch_const::kBurstGuardCloseKv4030Tr9), e->RunTest(20000), sir("FF"), e->RunTest(15);
  }
  return true;
}

namespace BIT2VEC {

namespace {

// The rows of page p: write enable, then the page program of its bytes.
void AppendStreamPage(const BitConcat& data, uint64_t p, int page_bytes, uint32_t base) {
  const uint64_t B = 8ull * static_cast<uint64_t>(page_bytes);
  RunTest(31);
  auto scan = [&](const std::string& bits) {
    cfg::Gen().pinTdi = '0';
    cfg::Gen().pinTdo = 'X';
    for (char t : {'1', '0', '0'}) cfg::Gen().pinTms = t, ClockTck();
    ShiftExit1Read(bits, "RTDI", "", "TDO");
    cfg::Gen().pinTdi = '0';
    cfg::Gen().pinTdo = 'X';
    for (char t : {'1', '0'}) cfg::Gen().pinTms = t, ClockTck();
  };
  scan(spiport::CommandBits(spiport::kWriteEnable));
  std::string text = spiport::CommandBits(spiport::kPageProgram) + DecToBin(static_cast<uint32_t>(base + static_cast<uint64_t>(page_bytes) * p));
  data.AppendTo(text, p * B, B);
  scan(text);
  RunTest(2000);
}

}  // namespace

bool SpiPageStreams(const DebugModePtr&, const BitLines& lines, const std::string& prefix, int page_bytes,
                    uint32_t base, int image, const ChipType& chip) {
  const auto shared = std::make_shared<BitConcat>();
  BitConcat& data = *shared;
  data.AddText(prefix);
  for (const BitLine& l : lines) data.Add(DataPart(l));
  const uint64_t B = 8ull * static_cast<uint64_t>(page_bytes);
  const uint64_t pages = (data.size() + B - 1) / B;
  if (static_cast<uint64_t>(base) + pages * static_cast<uint64_t>(page_bytes) > (uint64_t(1) << 24)) {
    ReportMessage(MSG_PRG, 8000,
                  "SpiPageStreams: the flash data reach past the 24-bit address range of 16 MiB; nothing generated.");
    return false;
  }
  PageStreamList result;
  // A caller that plays each page once gets the pages after the first made
  // as they are played (the reversed order of TR9LF0 keeps them all).
  const bool reversed = FamilyRowOf(chip).flash_pages_reversed;
  const bool made = LeftVectorRows::Active() && !reversed && pages > 1;
  for (uint64_t q = 0; q < (made ? 1 : pages); ++q) {
    const uint64_t p = reversed ? pages - 1 - q : q;
    const size_t S = p != 0 ? vectorStream().size() : 0;
    AppendStreamPage(data, p, page_bytes, base);
    result.push_back(vectorStream().Slice(S));
  }
  if (made)
    AddMadePages(result, 1, pages,
                 [shared, page_bytes, base](uint64_t p) { AppendStreamPage(*shared, p, page_bytes, base); });
  if (image == 0) cfg::Gen().pageStreamList = std::move(result);
  else if (image == 1) cfg::Gen().jumpPageStreamList = std::move(result);
  else if (image == 2) cfg::Gen().goldenPageStreamList = std::move(result);
  return true;
}

}  // namespace BIT2VEC

bool CPLDDualSpiBitstream(const DebugModePtr& debug, const ChipType& chip, const std::string& start) {
  std::string main_code, golden_code;
  // An image whose header has no Feature code line goes to the flash as
  // bit_to_bin writes it, without a feature row.
  if (FamilyRowOf(chip).flash_group) {
    if (HasFeatureCodeLine(cfg::Gen().MainBitLines)) main_code = GetFeatureCode(cfg::Gen().MainBitLines, chip);
    if (HasFeatureCodeLine(cfg::Gen().GoldenBitLines)) golden_code = GetFeatureCode(cfg::Gen().GoldenBitLines, chip);
  }
  uint32_t golden = 0, jump = 0;
  const auto& lookup = GenVecDataWalks().dualboot_address;
  if (!lookup || !lookup(chip.die_name, "0x" + start, golden, jump)) {
    // Putting all three images at address 0 would overwrite the main image.
    ReportMessage(MSG_PRG, 5001, "CPLDDualSpiBitstream:", "dualboot not support current device!");
    return false;
  }
  if (!BIT2VEC::SpiPageStreams(debug, cfg::Gen().MainBitLines, main_code, 256, 0, 0, chip)) return false;
  vectorStream().clear();
  if (!BIT2VEC::SpiPageStreams(debug, cfg::Gen().JumpBitLines, main_code, 256, jump, 1, chip)) return false;
  vectorStream().clear();
  return BIT2VEC::SpiPageStreams(debug, cfg::Gen().GoldenBitLines, golden_code, 256, golden, 2, chip);
}

std::shared_ptr<cfg::VecGen> cfg::VecGen::Create() {
  auto v = std::make_shared<VecGen>();
  v->debug_mode = std::make_shared<DebugMode>();
  return v;
}
