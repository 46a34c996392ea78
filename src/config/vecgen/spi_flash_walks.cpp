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
#include "config/vecgen/bit2vec.h"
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
  if (!chip.is_tr_group || rows.empty() || !HasSync(rows, any_sync)) return {};
  auto head = [](const BitLine& l) { return l.Substr(0, 256); };
  if (IsDefaultFeatureCode(head(rows[0]))) return {};
  if (rows.size() > 1 && IsDefaultFeatureCode(head(rows[1]))) return {};
  return GetFeatureCode(rows, chip);
}

// The READ scan's two texts: command, address, content + 1 zero bits; and
// 33 'X' before the content.
void VerifyTexts(const std::string& prefix, const BitLines& rows, uint32_t start, std::string& tdi, std::string& tdo) {
  BitConcat content;
  content.AddText(prefix);
  for (const BitLine& l : rows) content.Add(DataPart(l));
  tdi = "00000011" + BIT2VEC::DecToBin(start);
  tdi.append(content.size() + 1, '0');
  tdo.assign(33, 'X');
  tdo.reserve(tdi.size());
  content.AppendTo(tdo, 0, content.size());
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
  const std::string prefix = IsEqualNoCase(mode, "program_spibin") ? std::string() : Prefix(chip, MainBitLines, false);
  std::string hex = ToLowerText(start_text);
  if (hex.size() > 2 && hex[0] == '0' && hex[1] == 'x') hex = hex.substr(2);
  const size_t lead = hex.find_first_not_of('0');
  if (lead != std::string::npos && hex.size() - lead > 6) return FitsAddress(uint64_t(1) << 24, "ProgramSpiFlash:");
  const uint32_t start = hex.empty() ? 0 : HexStrToIntValue(hex);
  if (!FitsAddress(start, "ProgramSpiFlash:")) return false;
  vectorStream().clear();
  return SpiPageStreams(debug, MainBitLines, prefix, 256, start, 0, chip);
}

bool VerifySpiBitstream(const ChipType& chip, const BitLines& rows, uint32_t start) {
  if (!FitsAddress(start, "VerifySpiBitstream:")) return false;
  BitConcat content;
  content.AddText(Prefix(chip, rows, true));
  for (const BitLine& l : rows) content.Add(DataPart(l));
  // The rows of ShiftDRBurst (burst shifter off) for the texts "00000011",
  // the address, content + 1 zeros against 33 'X' and the content, made
  // from the content as it goes: no bit text of the whole image.
  const bool raw = HasServerHost();
  auto move = [](char tms) {
    pinTdi = '0';
    pinTdo = 'X';
    pinTms = tms;
    ClockTck();
  };
  move('1'), move('0'), move('0');
  const std::string head = "00000011" + DecToBin(start) + "0";
  const size_t total = head.size() + content.size();
  size_t j = 0;
  for (char c : head) {
    pinTdi = c;
    pinTdo = 'X';
    pinTms = ++j == total ? '1' : '0';
    ClockTckStrobe();
  }
  std::string chunk;
  constexpr size_t kChunk = size_t(1) << 16;
  for (size_t pos = 0; pos < content.size(); pos += kChunk) {
    chunk.clear();
    content.AppendTo(chunk, pos, std::min(kChunk, content.size() - pos));
    for (char c : chunk) {
      pinTdi = '0';
      pinTdo = raw ? c : (c == '1' ? 'H' : 'L');
      pinTms = ++j == total ? '1' : '0';
      ClockTckStrobe();
    }
  }
  move('1'), move('0');
  RunTest(250);
  return true;
}

bool VerifySpiBitstream130K(const BitLines& rows, uint32_t start) {
  if (!FitsAddress(start, "VerifySpiBitstream130K")) return false;
  std::string tdi, tdo;
  VerifyTexts("", rows, start, tdi, tdo);
  pageStreamList.clear();
  const size_t L = tdi.size();
  const size_t s = L / 10;
  const size_t n = L % 10 == 0 ? 10 : 11;
  ReportMessage(MSG_PRG, 3002, "VerifySpiBitstream130K", static_cast<int>(L - 33), static_cast<int>(L),
                static_cast<int>(s));
  // Each piece is a scan of its own (the first carries what the caller put
  // in front of it); the streams keep their rows after the clear.
  for (size_t k = 0; k < n; ++k) {
    const size_t o = k * s;
    const size_t len = o < L ? std::min(s, L - o) : 0;
    ShiftDRBurst(tdi.substr(o, len), "RTDI", tdo.substr(o, len), "RTDO", false);
    if (k + 1 == n) RunTest(250);
    pageStreamList.push_back(vectorStream().Slice(0));
    ReportMessage(MSG_PRG, 3003, "VerifySpiBitstream130K", static_cast<int>(vectorStream().size()),
                  static_cast<int>(k), static_cast<int>(pageStreamList.back().size()));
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
