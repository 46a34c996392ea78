/*
 * Turns JTAG, SPI flash and configuration-bus operations into rows of pin characters in the
 * process-wide vector stream. The pins live as fields in cfg::Gen(): a step sets them, and a clock
 * function writes their present values as rows, so a value left by one call carries into later
 * idle clocks. Shifters drive one clock per bit, scan wrappers put the TAP moves around a shifter,
 * and the two roads send flash commands through those wrappers. Page programming builds on the
 * roads and also cuts the stream into pageStreamList, while burst shifts move rows out into
 * burstVectorLines. Configuration byte cycles bypass the pin fields and write their data
 * characters straight into rows, with serialVecFlag choosing the row form.
 */
#include "config/vecgen/bit2vec.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "arch/chip_type.h"
#include "config/svf/host_settings.h"
#include "config/svf/vector_producer.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/made_pages.h"
#include "config/spiport/spi_flash_port.h"
#include "config/vecgen/vecgen_helpers.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace BIT2VEC {
namespace {

// A value of pinExtra other than '0' or '1' turns the fifth column off; the clocks that test this
// then use the stream's packed cycle shapes instead of raw text rows.
bool ExtraOn() { return cfg::Gen().pinExtra == '0' || cfg::Gen().pinExtra == '1'; }

void Row(char tck, char tdo, bool extra) {
  // The array has room for five characters, and the length passed on the next line decides whether
  // the extra pin is written.
  char r[5] = {tck, cfg::Gen().pinTdi, cfg::Gen().pinTms, tdo, cfg::Gen().pinExtra};
  vectorStream().AppendRaw(r, extra ? 5 : 4);
}

// Characters other than '0' and '1' pass unchanged, so 'X' and 'r' survive and mapping an already
// mapped 'L' or 'H' a second time does no harm.
char MapTdo(char c) { return c == '0' ? 'L' : c == '1' ? 'H' : c; }

bool OrderIsTdi(const std::string& order) { return IsEqualNoCase(order, "TDI"); }
bool OrderIsRtdo(const std::string& order) { return IsEqualNoCase(order, "RTDO"); }

// One TAP step with nothing to shift: TDI is low and TDO ignored. Those pin values stay set
// afterwards, which clears any expectation or capture mark left by a preceding shift.
void Move(char tms) {
  cfg::Gen().pinTdi = '0';
  cfg::Gen().pinTdo = 'X';
  cfg::Gen().pinTms = tms;
  ClockTck();
}
void Moves(const char* tms) {
  for (; *tms; ++tms) Move(*tms);
}

// Callers write "return LengthError(...)", so a text of the wrong length ends the shifter before
// its first shift clock.
void LengthError(const char* tag) { ReportMessage(MSG_PRG, 9021, tag); }

// The common shift loop; `clock` makes one cycle, `last_tms` the TMS of the
// last bit, `raw_tdo` keeps '0'/'1' expectations unmapped.
template <typename Clock>
void ShiftLoop(const std::string& tdi, const std::string& order, const std::string& tdo, const std::string& tdo_order,
               Clock clock, char last_tms, bool raw_tdo) {
  const size_t n = tdi.size();
  auto map = [&](char c) { return raw_tdo ? c : MapTdo(c); };
  if (OrderIsTdi(order)) {
    // In this order the expected text is read just for RTDO; otherwise pinTdo stays as the caller
    // left it for the whole shift.
    const bool rtdo = OrderIsRtdo(tdo_order) && !tdo.empty();
    // Bits leave from the end of tdi while expectations are taken from the start of tdo. With tdi
    // "110" and tdo "100" the clocks carry TDI 0, 1, 1 and expect H, L, L, and the third has
    // last_tms. Counting with "k-- > 0" keeps the unsigned index from wrapping and makes no clock
    // for an empty text.
    for (size_t k = n; k-- > 0;) {
      cfg::Gen().pinTdi = tdi[k];
      cfg::Gen().pinTms = k == 0 ? last_tms : '0';
      if (rtdo) cfg::Gen().pinTdo = map(tdo[n - 1 - k]);
      clock();
    }
  } else {
    for (size_t j = 0; j < n; ++j) {
      cfg::Gen().pinTdi = tdi[j];
      // Without an expected text the current pinTdo is kept, normally the 'X' that the shifters
      // set beforehand.
      cfg::Gen().pinTdo = tdo.empty() ? map(cfg::Gen().pinTdo) : map(tdo[j]);
      cfg::Gen().pinTms = j + 1 == n ? last_tms : '0';
      clock();
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- clocks

void ClockTck() {
  // The packed shapes take just TDI, TMS and TDO, so an active extra pin needs rows written out as
  // text.
  if (ExtraOn()) {
    Row('0', cfg::Gen().pinTdo, true);
    Row('1', cfg::Gen().pinTdo, true);
    if (cfg::Gen().threePhaseFlag == 1) Row('0', cfg::Gen().pinTdo, false);
    return;
  }
  vectorStream().AppendCycle(cfg::Gen().threePhaseFlag == 1 ? CycleShape::kTck010 : CycleShape::kTck01, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo);
}

// Makes two-row cycles whatever threePhaseFlag and pinExtra say, which keeps the row positions of
// a read's shift clocks predictable.
void ClockTckPlain() { vectorStream().AppendCycle(CycleShape::kTck01, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo); }

void ClockTckPos() { vectorStream().AppendCycle(CycleShape::kTck10, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo); }

// Differs from ClockTck in where the expectation stands: the clock-high row carries pinTdo and the
// low rows carry 'X', so TDO is compared once per clock.
void ClockTckStrobe() {
  if (ExtraOn()) {
    Row('0', 'X', true);
    Row('1', cfg::Gen().pinTdo, true);
    if (cfg::Gen().threePhaseFlag == 1) Row('0', 'X', true);
    return;
  }
  vectorStream().AppendCycle(cfg::Gen().threePhaseFlag == 1 ? CycleShape::kStrobe3 : CycleShape::kStrobe, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo);
}

// A clock with several TDO columns, one per character of text. Eight expectations give rows of 3 +
// 8 = 11 characters, the width ShiftExit1Burst cuts by. The low rows hold as many 'X' characters,
// so the row width stays constant.
void ClockTckMulti(const std::string& text) {
  const bool extra = ExtraOn();
  auto row = [&](char tck, bool xs) {
    std::string r{tck, cfg::Gen().pinTdi, cfg::Gen().pinTms};
    if (xs)
      r.append(text.size(), 'X');
    else
      r += text;
    if (extra) r += cfg::Gen().pinExtra;
    vectorStream().AppendRaw(r);
  };
  row('0', true);
  row('1', false);
  if (cfg::Gen().threePhaseFlag == 1) row('0', true);
}

void ClockSpiDir() { vectorStream().AppendCycle(CycleShape::kSpiDir, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo); }

void RunTest(int count) {
  // The count becomes unsigned below, where a negative number would turn into a huge repeat; zero
  // and less therefore add nothing.
  if (count <= 0) return;
  // Raw five-character rows have no repeat form here, so the cycles are made one by one.
  if (ExtraOn()) {
    for (int k = 0; k < count; ++k) ClockTck();
    return;
  }
  vectorStream().AppendCycles(cfg::Gen().threePhaseFlag == 1 ? CycleShape::kTck010 : CycleShape::kTck01, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo,
                            static_cast<uint64_t>(count));
}

// Idles with the pins as they stand. After ShiftExit1SpiDir TMS is '1', so chip select stays high
// during the wait.
void RunTestSpiDir(int count) {
  if (count <= 0) return;
  vectorStream().AppendCycles(CycleShape::kSpiDir, cfg::Gen().pinTdi, cfg::Gen().pinTms, cfg::Gen().pinTdo, static_cast<uint64_t>(count));
}

void SetResetPinState() {
  cfg::Gen().pinTdi = '1';
  cfg::Gen().pinTdo = 'X';
  cfg::Gen().pinTms = '1';
}

// Makes the single move whose TMS belongs to the given state number. Numbers outside 1 to 14 add
// no clock and leave the pins untouched.
void TapStep(int state) {
  char tms;
  switch (state) {
    case 2: case 4: case 5: case 8: case 9: case 12: tms = '0'; break;
    case 1: case 3: case 6: case 7: case 10: case 11: case 13: case 14: tms = '1'; break;
    default: return;
  }
  Move(tms);
}

// ---------------------------------------------------------------- shifters

void ShiftExit1(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  // An empty tdo means no expectation; any other length must match tdi, because ShiftLoop indexes
  // both texts by the same bit count.
  if (!tdo.empty() && tdo.size() != tdi.size()) return LengthError("BIT2VEC::ShiftExit1:");
  if (tdo.empty()) cfg::Gen().pinTdo = 'X';
  // The last bit goes out with TMS '1' and so also leaves the shift state. At least one bit is
  // needed for that exit to happen, and the wrappers' closing "10" counts on it.
  ShiftLoop(tdi, order, tdo, tdo_order, [] { ClockTck(); }, '1', false);
}

void ShiftExit1Pos(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  if (!tdo.empty() && tdo.size() != tdi.size()) return LengthError("BIT2VEC::ShiftExit1Pos:");
  if (tdo.empty()) cfg::Gen().pinTdo = 'X';
  // TMS stays '0' on the last bit, so the TAP is still shifting on return; ShiftDRPos therefore
  // closes with "110" where the other data scans use "10".
  ShiftLoop(tdi, order, tdo, tdo_order, [] { ClockTckPos(); }, '0', false);
}

void ShiftExit1Read(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  if (!tdo.empty() && tdo.size() != tdi.size()) return LengthError("BIT2VEC::ShiftExit1:");
  if (tdo.empty()) {
    cfg::Gen().pinTdo = 'X';
    // Without an expected text each bit is marked for capture. The marks are read in orders other
    // than TDI, or with RTDO.
    tdo.assign(tdi.size(), 'r');
  }
  // With a server host, '0' and '1' expectations stay as digits instead of becoming 'L' and 'H';
  // 'r' is the same either way.
  ShiftLoop(tdi, order, tdo, tdo_order, [] { ClockTckPlain(); }, '1', HasServerHost());
}

void ShiftExit1Burst(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order,
                     bool burst) {
  if (!burst) {
    if (!tdo.empty() && tdo.size() != tdi.size()) return LengthError("BIT2VEC::ShiftExit1:");
    if (tdo.empty()) cfg::Gen().pinTdo = 'X';
    ShiftLoop(tdi, order, tdo, tdo_order, [] { ClockTckStrobe(); }, '1', HasServerHost());
    return;
  }
  // Move the stream into four-character lines.
  std::string buffer;
  // Rows already in the stream must be four characters wide, since they are cut by count. The
  // buffer lives outside the callback so that a row split between two runs is still joined.
  vectorStream().ForEachRun([&](const char* p, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      buffer += p[k];
      if (buffer.size() == 4) {
        cfg::Gen().burstVectorLines.push_back(buffer);
        buffer.clear();
      }
    }
  });
  // Emptied so that the burst rows made below can be collected separately with their own width.
  vectorStream().clear();
  if (tdo.size() != tdi.size() || tdi.empty()) {
    if (!(tdi.empty() && tdo.empty())) return LengthError("BIT2VEC::ShiftExit1:");
  }
  const size_t n = tdi.size();
  // Eight expectations share a clock, so n bits need n / 8 clocks rounded up; the loop below adds
  // one more.
  const size_t k = (n + 7) / 8;
  // Reversing before padding puts the filler '0' characters at the text's leading end. For 12
  // expected bits t0 to t11, k is 2: the clocks expect eight 'X', then 0000 t0..t3, then t4..t11,
  // with digits mapped to 'L' and 'H'.
  std::reverse(tdo.begin(), tdo.end());
  if (tdo.size() % 8) tdo.append(8 - tdo.size() % 8, '0');
  tdi += '0';
  // These eight 'X' belong to the first clock, c == k, whose TDO is thereby ignored.
  tdo += "XXXXXXXX";
  if (OrderIsTdi(order)) {
    std::string expected;
    const bool rtdo = OrderIsRtdo(tdo_order);
    for (size_t c = k + 1; c-- > 0;) {
      cfg::Gen().pinTdi = c < tdi.size() ? tdi[c] : '0';
      cfg::Gen().pinTms = c == 0 ? '1' : '0';
      if (rtdo) {
        expected = tdo.substr(8 * c, 8);
        // Undoes the reversal within the group, so the columns of a row follow the order of the
        // original text.
        std::reverse(expected.begin(), expected.end());
        for (char& ch : expected) ch = MapTdo(ch);
      }
      ClockTckMulti(expected);
    }
  }
  vectorStream().ForEachRun([&](const char* p, size_t m) {
    for (size_t j = 0; j < m; ++j) {
      buffer += p[j];
      if (buffer.size() == 11) {
        cfg::Gen().burstVectorLines.push_back(buffer);
        buffer.clear();
      }
    }
  });
  // The burst is now held in burstVectorLines, and the stream restarts empty. The closing moves of
  // ShiftDRBurst therefore land in the stream and not in the lines.
  vectorStream().clear();
}

void ShiftExit1SpiDir(const std::string& tdi, const std::string& order, const std::string& tdo,
                      const std::string& tdo_order) {
  if (!tdo.empty() && tdo.size() != tdi.size()) return LengthError("BIT2VEC::ShiftExit1SpiDir:");
  if (tdo.empty()) cfg::Gen().pinTdo = 'X';
  // Every bit is clocked with chip select low; chip select rises one cycle
  // after the last bit, with the clock held low.
  ShiftLoop(tdi, order, tdo, tdo_order, [] { ClockSpiDir(); }, '0', false);
  if (!tdi.empty()) {
    cfg::Gen().pinTms = '1';
    ClockSpiDir();
  }
  // Set for an empty shift too, so chip select is high for whatever idle cycles follow.
  cfg::Gen().pinTms = '1';
}

void SvfShiftExit1(const std::string& tdi, const std::string& order, const std::string& tdo) {
  if (!tdo.empty() && tdo.size() != tdi.size()) return LengthError("BIT2VEC::SvfShiftExit1:");
  if (tdo.empty()) cfg::Gen().pinTdo = 'X';
  // Orders other than TDI add no shift clock here.
  if (!OrderIsTdi(order)) return;
  for (size_t k = tdi.size(); k-- > 0;) {
    cfg::Gen().pinTdi = tdi[k];
    cfg::Gen().pinTms = k == 0 ? '1' : '0';
    // Both texts are read from their last character, so tdi[k] and tdo[k] share a clock, unlike
    // RTDO in ShiftLoop, which walks the expected text from its start.
    if (!tdo.empty()) cfg::Gen().pinTdo = MapTdo(tdo[k]);
    ClockTckStrobe();
  }
}

// ---------------------------------------------------------------- wrappers

void ShiftIR(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  // From Run-Test/Idle the four moves pass Select-DR, Select-IR and Capture-IR into Shift-IR. The
  // shifter's last bit reaches Exit1-IR, and "10" goes through Update-IR back to idle.
  Moves("1100");
  ShiftExit1(std::move(tdi), order, std::move(tdo), tdo_order);
  Moves("10");
}
void ShiftDR(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  // One move fewer than for the instruction register: Select-DR, Capture-DR, Shift-DR.
  Moves("100");
  ShiftExit1(std::move(tdi), order, std::move(tdo), tdo_order);
  Moves("10");
}
void ShiftDRBurst(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order,
                  bool burst) {
  Moves("100");
  ShiftExit1Burst(std::move(tdi), order, std::move(tdo), tdo_order, burst);
  Moves("10");
}
void ShiftDRRead(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  Moves("100");
  ShiftExit1Read(std::move(tdi), order, std::move(tdo), tdo_order);
  Moves("10");
}
void ShiftDRPos(std::string tdi, const std::string& order, std::string tdo, const std::string& tdo_order) {
  Moves("100");
  ShiftExit1Pos(std::move(tdi), order, std::move(tdo), tdo_order);
  Moves("110");
}
void ShiftSpiDir(const std::string& tdi, const std::string& order, const std::string& tdo,
                 const std::string& tdo_order) {
  ShiftExit1SpiDir(tdi, order, tdo, tdo_order);
}
void SvfShiftIR(const std::string& tdi, const std::string& order, const std::string& tdo) {
  Moves("1100");
  SvfShiftExit1(tdi, order, tdo);
  Moves("10");
}
void SvfShiftDR(const std::string& tdi, const std::string& order, const std::string& tdo) {
  Moves("100");
  SvfShiftExit1(tdi, order, tdo);
  Moves("10");
}
void SvfScanBegin(bool ir) { Moves(ir ? "1100" : "100"); }
void SvfScanCycles(const uint8_t* packed, size_t n) {
  vectorStream().AppendPackedCycles(CycleShape::kStrobe, packed, n);
}
void SvfScanEnd() { Moves("10"); }
// Goes Select-DR, Capture-DR, Exit1-DR, Update-DR and back to idle, so the register is captured
// and updated without a clock in Shift-DR.
void CaptureUpdateDR() { Moves("10110"); }

// ---------------------------------------------------------------- SPI commands

void BridgeRoad::Send(uint8_t command, const std::string& operand) {
  // "RTDI" is not the TDI order, so the command goes out first character first. The guard bits
  // must lead the scan, ahead of the command.
  ShiftDRRead((bridge_.guarded() ? spiport::GuardBits() : std::string()) + spiport::CommandBits(command) + operand,
              "RTDI", "", "TDO");
}

spiport::Answer BridgeRoad::Read(uint8_t command, const std::string& operand, size_t answer_bits) {
  const spiport::Transaction t =
      bridge_.Command(spiport::CommandBits(command) + operand, std::string(answer_bits, '0'));
  ShiftDRRead(t.bits, "RTDI", "", "TDO");
  spiport::Answer a;
  // Three moves come before the scan at two rows a clock, and the added 1 picks the clock-high
  // row. With answer_at 8 the moves fill rows 0 to 5, clock 8 has rows 22 and 23, and first_row is
  // 2 * (3 + 8) + 1 = 23. The count relies on the moves also taking two rows, that is, on
  // threePhaseFlag being off.
  a.first_row = 2 * (3 + t.answer_at) + 1;
  a.bits = answer_bits;
  // A read without answer bits is handled apart, because answer_bits - 1 would wrap around.
  a.rows_needed = answer_bits ? a.Row(answer_bits - 1) + 4 : a.first_row;
  return a;
}

void PinRoad::Send(uint8_t command, const std::string& operand) {
  ShiftSpiDir(spiport::CommandBits(command) + operand, "RTDI", "", "TDO");
}

// Every bit marked for capture, so that a player that reads TDO only where
// a row asks reads these.
spiport::Answer PinRoad::Read(uint8_t command, const std::string& operand, size_t answer_bits) {
  const std::string bits = spiport::CommandBits(command) + operand + std::string(answer_bits, '0');
  ShiftSpiDir(bits, "RTDI", std::string(bits.size(), 'r'), "RTDO");
  // The shift leaves 'r' in pinTdo, and later idle cycles would otherwise ask for capture as well.
  cfg::Gen().pinTdo = 'X';
  spiport::Answer a;
  // No TAP moves come first, so just the command and operand bits count: eight of them put the
  // first answer bit in row 17.
  a.first_row = 2 * (bits.size() - answer_bits) + 1;
  a.bits = answer_bits;
  a.rows_needed = answer_bits ? a.Row(answer_bits - 1) + 1 : a.first_row;
  return a;
}

spiport::Answer SpiReadId() { return BridgeRoad().ReadJedecId(); }
spiport::Answer SpiReadStatus() {
  const spiport::Answer a = BridgeRoad().ReadStatus();
  RunTest(16);
  return a;
}
spiport::Answer SpiReadStatus2() {
  const spiport::Answer a = BridgeRoad().ReadStatus2();
  RunTest(16);
  return a;
}
spiport::Answer SpiReadStatusIdle() {
  RunTest(31);
  // The read counts rows from its own first move; After(31) shifts the answer past the idle clocks
  // queued ahead of it.
  return SpiReadStatus().After(31);
}
spiport::Answer SpiReadStatusGuarded() {
  RunTest(31);
  const spiport::Answer a = BridgeRoad(true).ReadStatus().After(31);
  RunTest(16);
  return a;
}
void SpiWriteEnable() { BridgeRoad().WriteEnable(); }
void SpiWriteDisable() { BridgeRoad().WriteDisable(); }
void SpiWriteStatus(const std::string& status) {
  // SPI flash accepts a status write only after a write enable, which has to be a command of its
  // own; hence two scans with idle clocks between them. No wait for the write to finish is added
  // after the second.
  SpiWriteEnable();
  RunTest(10);
  BridgeRoad().Send(spiport::kWriteStatus, status);
}
spiport::Answer SpiDirReadId() { return PinRoad().ReadJedecId(); }
spiport::Answer SpiDirReadStatus() { return PinRoad().ReadStatus(); }
void SpiDirWriteEnable() { PinRoad().WriteEnable(); }
void SpiDirWriteDisable() { PinRoad().WriteDisable(); }

// ---------------------------------------------------------------- page programming

namespace {

constexpr uint64_t kFlashAddressLimit = uint64_t(1) << 24;

bool AddressRangeFits(uint64_t first_address, uint64_t bytes, const char* tag) {
  // Data may end exactly at 2^24, since the last byte is then at 0xFFFFFF. Passing this check also
  // keeps each page's start address within what DecToBin accepts.
  if (first_address + bytes <= kFlashAddressLimit) return true;
  char text[200];
  std::snprintf(text, sizeof text,
                "%s the flash data end at 0x%llX, past the 24-bit address range of 16 MiB; nothing generated.", tag,
                static_cast<unsigned long long>(first_address + bytes));
  ReportMessage(MSG_PRG, 8000, text);
  return false;
}

// Fills a whole number of pages: the page count of `data` padded with '1'.
uint64_t PageCount(const BitConcat& data, uint64_t page_bits) { return (data.size() + page_bits - 1) / page_bits; }

}  // namespace

namespace {

// The rows of page u: write enable, then the page program of its bytes.
void AppendBridgePage(const BitConcat& data, uint64_t u, int page_bytes) {
  const uint64_t P = 8ull * static_cast<uint64_t>(page_bytes);
  // Idles with the pins left by earlier work; after a previous page these are TDI '0', TMS '0' and
  // TDO 'X' from the closing moves.
  RunTest(31);
  BridgeRoad road;
  road.WriteEnable();
  // The 24-bit address comes first and the page data follow in the same operand. With 256-byte
  // pages, page 3 starts at 0x000300.
  std::string text = DecToBin(static_cast<uint32_t>(u * static_cast<uint64_t>(page_bytes)));
  data.AppendTo(text, u * P, P);
  road.Send(spiport::kPageProgram, text);
  // Idle clocks that give the flash time to program the page before the next command.
  RunTest(1958);
}

}  // namespace

bool SpiPageProgram(const BitConcat& data, int page_bytes, const ChipType& chip) {
  const uint64_t P = 8ull * static_cast<uint64_t>(page_bytes);
  const uint64_t pages = PageCount(data, P);
  // Checked before anything is cleared, so a refusal leaves the stream and the page list as they
  // were.
  if (!AddressRangeFits(0, pages * static_cast<uint64_t>(page_bytes), "SpiPageProgram:")) return false;
  cfg::Gen().pageStreamList.clear();
  // A caller that plays each page once gets the pages after the first made
  // as they are played (the reversed order of TR9LF0 keeps them all).
  const bool reversed = FamilyRowOf(chip).flash_pages_reversed;
  const bool made = LeftVectorRows::Active() && !reversed && pages > 1;
  for (uint64_t k = 0; k < (made ? 1 : pages); ++k) {
    // Reversal changes the order in which pages are queued, not their addresses: with four pages u
    // runs 3, 2, 1, 0.
    const uint64_t u = reversed ? pages - 1 - k : k;
    AppendBridgePage(data, u, page_bytes);
    // The slice starts at 0, so rows queued before the call become part of the first page's
    // stream. Clearing afterwards gives the next page a slice of its own.
    cfg::Gen().pageStreamList.push_back(vectorStream().Slice(0));
    vectorStream().clear();
  }
  if (made) {
    // The pages are made after this function has returned, so the callback shares ownership of a
    // copy instead of referring to the caller's data.
    const auto shared = std::make_shared<const BitConcat>(data);
    AddMadePages(cfg::Gen().pageStreamList, 1, pages,
                 [shared, page_bytes](uint64_t u) { AppendBridgePage(*shared, u, page_bytes); });
  }
  // The stream holds the pages again (those made as played stay out).
  for (const VectorSlice& page : cfg::Gen().pageStreamList)
    if (!page.IsMade()) vectorStream().AppendSlice(page);
  return true;
}

bool SpiProgram(const ChipType& chip, const BitLines& lines) {
  static const char* const kSync[] = {"11001100010101011010101000110011", "11001100100010001000100000110011",
                                      "11001100010101010101010100110011"};
  // Points to the first line that contains one of the sync texts; it stays null if no line does,
  // and then no feature code is added.
  const BitLine* sync_line = nullptr;
  for (const BitLine& l : lines) {
    for (const char* s : kSync)
      if (l.Find(s) != std::string::npos) {
        sync_line = &l;
        break;
      }
    if (sync_line) break;
  }
  BitConcat data;
  auto head = [](const BitLine& l) { return l.Substr(0, 256); };
  // The feature code goes ahead of the data only for a flash_group family with a sync line and a
  // feature code line, and when neither the sync line nor the second line starts with a default
  // code in its first 256 bits. A single-line input skips the second-line test.
  if (FamilyRowOf(chip).flash_group && sync_line && HasFeatureCodeLine(lines) && !IsDefaultFeatureCode(head(*sync_line)) &&
      !(lines.size() > 1 && IsDefaultFeatureCode(head(lines[1])))) {
    data.AddText(GetFeatureCode(lines, chip));
  }
  for (const BitLine& l : lines) data.Add(DataPart(l));
  return SpiPageProgram(data, 256, chip);
}

namespace {

bool DirPages(const BitConcat& data, int page_bytes, uint32_t start, int wait) {
  const uint64_t P = 8ull * static_cast<uint64_t>(page_bytes);
  const uint64_t pages = PageCount(data, P);
  // Rounds the start down to a page: with 256-byte pages, 0x1234 gives 0x12 * 256 = 0x1200.
  const uint64_t first = static_cast<uint64_t>(page_bytes) * (start / 256);
  if (!AddressRangeFits(first, pages * static_cast<uint64_t>(page_bytes), "SpiDirPageProgram:")) return false;
  cfg::Gen().pageStreamList.clear();
  std::string text;
  for (uint64_t i = 0; i < pages; ++i) {
    // The stream is not cleared between pages here, so each slice begins at the mark taken before
    // its rows. The first begins at 0 and takes in rows queued before the call.
    const size_t mark = i == 0 ? 0 : vectorStream().size();
    PinRoad road;
    road.WriteEnable();
    // Chip select is high in these cycles, which ends the write enable command; the flash needs
    // that before it accepts the page program.
    RunTestSpiDir(10);
    text = DecToBin(static_cast<uint32_t>(first + i * static_cast<uint64_t>(page_bytes)));
    data.AppendTo(text, i * P, P);
    road.Send(spiport::kPageProgram, text);
    RunTestSpiDir(wait);
    cfg::Gen().pageStreamList.push_back(vectorStream().Slice(mark));
  }
  return true;
}

BitConcat FlashText(const BitLines& lines) {
  BitConcat data;
  for (const BitLine& l : lines) data.Add(DataPart(l));
  return data;
}

// The text is read as hexadecimal, and an empty one means the start of the flash.
uint32_t StartAddress(const std::string& text) {
  if (text.empty()) return 0;
  return HexStrToIntValue(ToUpperText(text));
}

}  // namespace

bool SpiDirPageProgram(const BitConcat& data, int page_bytes, uint32_t start) {
  // The wait after each page is 3000 cycles; the custom form differs just in waiting 12000.
  return DirPages(data, page_bytes, start, 3000);
}
bool SpiDirPageProgramCustom(const BitConcat& data, int page_bytes, uint32_t start) {
  return DirPages(data, page_bytes, start, 12000);
}
bool SpiDirProgram(const BitLines& lines, const std::string& start) {
  return SpiDirPageProgram(FlashText(lines), 256, StartAddress(start));
}
bool SpiDirProgramCustom(const BitLines& lines, const std::string& start) {
  return SpiDirPageProgramCustom(FlashText(lines), 256, StartAddress(start));
}

// ---------------------------------------------------------------- byte cycles

void ByteCycle(const char c[8]) {
  // The serial form takes the last of the eight characters and writes two rows of two: c[7] '1'
  // gives "01" and "11". c must point to eight readable characters and needs no terminator.
  if (cfg::Gen().serialVecFlag == 1) {
    const char rows[4] = {'0', c[7], '1', c[7]};
    vectorStream().AppendRaw(rows, 4);
    return;
  }
  char row[35];
  // Builds 1 + 7 + 1 + 1 + 7 + 1 + 8 + 1 + 8 = 35 characters: the clock, c[0] to c[6], a
  // separator, c[7] with seven zeros, then two groups of eight ignored columns.
  row[0] = '0';
  for (int k = 0; k < 7; ++k) row[1 + k] = c[k];
  row[8] = '_';
  row[9] = c[7];
  for (int k = 0; k < 7; ++k) row[10 + k] = '0';
  row[17] = '_';
  for (int k = 0; k < 8; ++k) row[18 + k] = 'X';
  row[26] = '_';
  for (int k = 0; k < 8; ++k) row[27 + k] = 'X';
  // With this flag the low phase is a single '0', so the cycle takes 36 characters instead of 70.
  if (cfg::Gen().byteCycleRzFlag)
    vectorStream().AppendRaw("0", 1);
  else
    vectorStream().AppendRaw(row, 35);
  row[0] = '1';
  vectorStream().AppendRaw(row, 35);
}

void PcmByteStream(const BitConcat& bits) {
  // Bits beyond the last whole group of eight are dropped: 20 bits give two cycles.
  const size_t groups = bits.size() / 8;
  std::string chunk;
  // Expanding 65536 bits at a time limits the size of the temporary text for large bitstreams.
  constexpr size_t kGroupsPerChunk = 8192;
  for (size_t g = 0; g < groups; g += kGroupsPerChunk) {
    const size_t n = std::min(kGroupsPerChunk, groups - g);
    chunk.clear();
    bits.AppendTo(chunk, g * 8, n * 8);
    for (size_t k = 0; k < n; ++k) ByteCycle(chunk.data() + 8 * k);
  }
}

// Leaves serialVecFlag alone; after StartSerialVec it takes InitPcmPins to bring ByteCycle back to
// parallel rows.
void StartParallelVec() { vectorStream().clear(); }
void StartSerialVec() {
  vectorStream().clear();
  cfg::Gen().serialVecFlag = 1;
}

// Writes each bit as a low and a high row carrying the same data character, without looking at
// serialVecFlag. As in PcmByteStream, a tail shorter than eight bits is left out.
void GenSerialVec(const BitLines& lines) {
  const BitConcat text = FlashText(lines);
  const size_t whole = text.size() / 8 * 8;
  std::string chunk;
  constexpr size_t kChunk = 1 << 16;
  for (size_t pos = 0; pos < whole; pos += kChunk) {
    chunk.clear();
    text.AppendTo(chunk, pos, std::min(kChunk, whole - pos));
    for (char ch : chunk) {
      const char rows[4] = {'0', ch, '1', ch};
      vectorStream().AppendRaw(rows, 4);
    }
  }
}

void InitPcmPins() {
  cfg::Gen().pinTdi = '1';
  cfg::Gen().pinTms = '1';
  cfg::Gen().pinTdo = '1';
  // ByteCycle reads this flag and none of the pins set above, so this is the line that selects its
  // parallel rows.
  cfg::Gen().serialVecFlag = 0;
}

void PcmBitstream(const BitLines& lines) { PcmByteStream(FlashText(lines)); }

void ScmBitstream(const BitLines& lines) { GenSerialVec(lines); }

// ---------------------------------------------------------------- helpers

std::string DecToBin(uint32_t v) {
  if (v >= (1u << 24)) {
    ReportMessage(MSG_PRG, 8000, "BIT2VEC::DecToBin: data is larger than 24 bits.");
    return {};
  }
  std::string s(24, '0');
  // Bit b lands at index 23 - b, so 0x000100 has its '1' at index 15.
  for (int b = 0; b < 24; ++b) s[23 - b] = (v >> b) & 1 ? '1' : '0';
  return s;
}

void ShiftMfgSequence(const std::string& seq) {
  cfg::Gen().pinTdi = '0';
  cfg::Gen().pinTms = '0';
  cfg::Gen().pinTdo = 'X';
  ClockTckPlain();
  ClockTckPlain();
  // Characters after the 64th are ignored, and a shorter sequence simply ends early.
  for (size_t i = 0; i < seq.size() && i < 64; ++i) {
    // The first 16 characters drive TMS with TDI held high; from the 17th on the roles swap, with
    // the data on TDI and TMS held high.
    if (i < 16) {
      cfg::Gen().pinTdi = '1';
      cfg::Gen().pinTms = seq[i];
    } else {
      cfg::Gen().pinTdi = seq[i];
      cfg::Gen().pinTms = '1';
    }
    cfg::Gen().pinTdo = 'X';
    ClockTck();
  }
}

}  // namespace BIT2VEC

// Least significant byte first: 0x12345678 gives 78 56 34 12.
std::vector<uint8_t> IntToBytesLE(uint32_t v) {
  return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF), static_cast<uint8_t>((v >> 16) & 0xFF),
          static_cast<uint8_t>(v >> 24)};
}
