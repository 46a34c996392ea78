// The SPI flash program and verify walks of bit_to_vec: page streams of the
// image from a start address (multi_boot, program_spibin), and the READ
// scans that compare every flash bit with the image (verify_spi, and
// verify_spi130 in ten or eleven pieces).
#include "config/vecgen/spi_flash_walks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "arch/chip_type.h"
#include "config/svf/host_settings.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kSyncMain = "11001100010101011010101000110011";  // 0xCC55AA33
constexpr const char* kSyncOther[] = {"11001100100010001000100000110011", "11001100010101010101010100110011"};

bool HasSync(const BitLines& rows, bool any) {
  for (const BitLine& l : rows) {
    if (l.Find(kSyncMain) != std::string::npos) return true;
    if (any)
      for (const char* s : kSyncOther)
        if (l.Find(s) != std::string::npos) return true;
  }
  return false;
}

std::string Prefix(const ChipType& chip, const BitLines& rows, bool any_sync) {
  if (!FamilyRowOf(chip).flash_group || rows.empty() || !HasSync(rows, any_sync) || !HasFeatureCodeLine(rows)) return {};
  auto head = [](const BitLine& l) { return l.Substr(0, 256); };
  if (IsDefaultFeatureCode(head(rows[0]))) return {};
  if (rows.size() > 1 && IsDefaultFeatureCode(head(rows[1]))) return {};
  return GetFeatureCode(rows, chip);
}

// The content of a READ scan: the prefix and the rows' data, bits as they are.
BitConcat Content(const std::string& prefix, const BitLines& rows) {
  BitConcat content;
  content.AddText(prefix);
  for (const BitLine& l : rows) content.Add(DataPart(l));
  return content;
}

void Move(char tms) {
  cfg::Gen().pinTdi = '0';
  cfg::Gen().pinTdo = 'X';
  cfg::Gen().pinTms = tms;
  BIT2VEC::ClockTck();
}

// Clocks [from, from + n) of the READ scan whose TDI is the READ command, the
// address, then zeros, and whose TDO is 33 'X' then the content: the rows
// ShiftDRBurst (burst shifter off) makes of those two texts, made from the
// content as they go, without either text.  The last clock leaves Shift-DR
// when `exit` is set.
void VerifyClocks(uint32_t start, const BitConcat& content, size_t from, size_t n, bool exit = true) {
  const std::string head = spiport::CommandBits(spiport::kRead) + BIT2VEC::DecToBin(start) + "0";
  const bool raw = HasServerHost();
  const size_t end = from + n;
  size_t p = from;
  for (; p < end && p < head.size(); ++p) {
    cfg::Gen().pinTdi = head[p];
    cfg::Gen().pinTdo = 'X';
    cfg::Gen().pinTms = exit && p + 1 == end ? '1' : '0';
    BIT2VEC::ClockTckStrobe();
  }
  std::string chunk;
  constexpr size_t kChunk = size_t(1) << 16;
  while (p < end) {
    const size_t take = std::min(kChunk, end - p);
    chunk.clear();
    content.AppendTo(chunk, p - head.size(), take);
    for (char c : chunk) {
      cfg::Gen().pinTdi = '0';
      cfg::Gen().pinTdo = raw ? c : (c == '1' ? 'H' : 'L');
      cfg::Gen().pinTms = ++p == end && exit ? '1' : '0';
      BIT2VEC::ClockTckStrobe();
    }
  }
}

bool FitsAddress(uint64_t start, const char* tag) {
  if (start < (1u << 24)) return true;
  ReportMessage(MSG_PRG, 8000, (std::string(tag) + " the start address is past the 24-bit flash address range (16 MiB).").c_str());
  return false;
}

}  // namespace

namespace BIT2VEC {

bool ProgramSpiFlash(const DebugModePtr& debug, const ChipType& chip, const std::string& mode,
                     const std::string& start_text) {
  const std::string prefix = IsEqualNoCase(mode, "program_spibin") ? std::string() : Prefix(chip, cfg::Gen().MainBitLines, false);
  std::string hex = ToLowerText(start_text);
  if (hex.size() > 2 && hex[0] == '0' && hex[1] == 'x') hex = hex.substr(2);
  const size_t lead = hex.find_first_not_of('0');
  if (lead != std::string::npos && hex.size() - lead > 6) return FitsAddress(uint64_t(1) << 24, "ProgramSpiFlash:");
  const uint32_t start = hex.empty() ? 0 : HexStrToIntValue(hex);
  if (!FitsAddress(start, "ProgramSpiFlash:")) return false;
  vectorStream().clear();
  return SpiPageStreams(debug, cfg::Gen().MainBitLines, prefix, 256, start, 0, chip);
}

// Cycles after the scan: two moves and 250 idle clocks.
constexpr uint64_t kVerifyTailCycles = 2 + 250;

VerifyScanProducer::VerifyScanProducer(const ChipType& chip, const BitLines& rows, uint32_t start, bool raw)
    : start_(start) {
  if (!FitsAddress(start, "VerifySpiBitstream:")) return;
  ok_ = true;
  content_ = Content(raw ? std::string() : Prefix(chip, rows, true), rows);
  scan_clocks_ = 33 + content_.size();
  // Every clock of the walk (moves, scan clocks, idle clocks) makes the same
  // rows: the three moves give their size.
  const size_t before = vectorStream().size();
  Move('1'), Move('0'), Move('0');
  chars_per_cycle_ = (vectorStream().size() - before) / 3;
  stage_ = Stage::kScan;
}

bool VerifyScanProducer::Step() {
  if (stage_ == Stage::kDone) return false;
  const size_t n = std::min(kPieceClocks, scan_clocks_ - next_);
  VerifyClocks(start_, content_, next_, n, next_ + n == scan_clocks_);
  next_ += n;
  if (next_ == scan_clocks_) {
    Move('1'), Move('0');
    RunTest(250);
    if (!tail_.empty()) {
      vectorStream().AppendSlice(tail_);
      cfg::Gen().pinTdi = tail_pins_[0], cfg::Gen().pinTdo = tail_pins_[1];
      cfg::Gen().pinTms = tail_pins_[2], cfg::Gen().pinExtra = tail_pins_[3];
      tail_ = VectorSlice();
    }
    stage_ = Stage::kDone;
  }
  return true;
}

uint64_t VerifyScanProducer::CharsToCome() const {
  if (stage_ == Stage::kDone) return 0;
  return (scan_clocks_ - next_ + kVerifyTailCycles) * chars_per_cycle_ + tail_.size();
}

void VerifyScanProducer::SetTail(const std::function<void()>& tail) {
  if (stage_ == Stage::kDone) return;
  VectorRowStream& v = vectorStream();
  const VectorSlice made = v.Slice(0);
  const char now[4] = {cfg::Gen().pinTdi, cfg::Gen().pinTdo, cfg::Gen().pinTms, cfg::Gen().pinExtra};
  // The last clocks of the scan (Move '0', then the idle clocks) leave TDI
  // '0', TDO 'X' and TMS '0'.
  v.clear();
  cfg::Gen().pinTdi = '0', cfg::Gen().pinTdo = 'X', cfg::Gen().pinTms = '0';
  tail();
  tail_ = v.Slice(0);
  tail_pins_[0] = cfg::Gen().pinTdi, tail_pins_[1] = cfg::Gen().pinTdo;
  tail_pins_[2] = cfg::Gen().pinTms, tail_pins_[3] = cfg::Gen().pinExtra;
  v.clear();
  v.AppendSlice(made);
  cfg::Gen().pinTdi = now[0], cfg::Gen().pinTdo = now[1], cfg::Gen().pinTms = now[2], cfg::Gen().pinExtra = now[3];
}

bool VerifySpiBitstream(const ChipType& chip, const BitLines& rows, uint32_t start) {
  VerifyScanProducer scan(chip, rows, start);
  if (!scan.ok()) return false;
  while (scan.Step()) {
  }
  return true;
}

bool VerifySpiBitstream130K(const BitLines& rows, uint32_t start) {
  if (!FitsAddress(start, "VerifySpiBitstream130K")) return false;
  const BitConcat content = Content("", rows);
  cfg::Gen().pageStreamList.clear();
  const size_t L = 33 + content.size();
  const size_t s = L / 10;
  const size_t n = L % 10 == 0 ? 10 : 11;
  ReportMessage(MSG_PRG, 3002, "VerifySpiBitstream130K", static_cast<int>(L - 33), static_cast<int>(L),
                static_cast<int>(s));
  // The pieces are consecutive parts of one scan, played one after the
  // other with the TAP left in Shift-DR between them: the flash's READ runs
  // on for as long as its chip select stays low, so a piece that scanned
  // afresh would meet a new transaction that no longer reads.  The first
  // carries what the caller put in front of it and enters Shift-DR, the last
  // leaves it; the streams keep their rows after the clear.
  for (size_t k = 0; k < n; ++k) {
    const size_t o = k * s;
    const size_t len = o < L ? std::min(s, L - o) : 0;
    const bool last = k + 1 == n;
    if (k == 0) Move('1'), Move('0'), Move('0');
    VerifyClocks(start, content, o, len, last);
    if (last) Move('1'), Move('0');
    if (last) RunTest(250);
    cfg::Gen().pageStreamList.push_back(vectorStream().Slice(0));
    ReportMessage(MSG_PRG, 3003, "VerifySpiBitstream130K", static_cast<int>(vectorStream().size()),
                  static_cast<int>(k), static_cast<int>(cfg::Gen().pageStreamList.back().size()));
    vectorStream().clear();
  }
  return true;
}

}  // namespace BIT2VEC

void InstallSpiFlashWalks(DataWalks& w) {
  w.program_spi_flash = BIT2VEC::ProgramSpiFlash;
  w.verify_spi = [](const DebugModePtr&, const ChipType& chip, const BitLines& rows, int start) {
    return BIT2VEC::VerifySpiBitstream(chip, rows, static_cast<uint32_t>(start));
  };
  w.verify_spi130 = [](const BitLines& rows, int start) {
    return BIT2VEC::VerifySpiBitstream130K(rows, static_cast<uint32_t>(start));
  };
}
