#include "commands/efusemap/tr_efuse.h"

#include <cstdio>
#include <deque>
#include <regex>
#include <string>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "commands/efusemap/efuse_commands.h"
#include "commands/efusemap/nw_efuse_map.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "ui/command_line.h"
#include "ui/line_runner.h"
#include "ui/message.h"

namespace {

constexpr int kRowTrim = 0, kRowDna = 4, kRowTrimExtra = 12, kRowKey = 16;
constexpr int kReadSpeed = 6;
constexpr uint32_t kIrIdcode = 0x06;

std::string Bits(uint64_t value, int n) {
  std::string s(static_cast<size_t>(n), '0');
  for (int i = 0; i < n; ++i)
    if ((value >> i) & 1u) s[static_cast<size_t>(n - 1 - i)] = '1';
  return s;
}

void IR(uint32_t opcode) { BIT2VEC::ShiftIR(Bits(opcode, 8), "TDI", "", "TDO"); }
void DR(const std::string& bits) { BIT2VEC::ShiftDR(bits, "TDI", "", "TDO"); }
// A data scan of zeros whose TDO comes back in the read-back buffer on every
// front: its rows ask for TDO, so a player that reads only on request reads
// them too (first character first; the text is all zeros either way).
void DRRead(const std::string& zeros) { BIT2VEC::ShiftDRRead(zeros, "RTDI", "", "TDO"); }
void WAIT(int n) { BIT2VEC::RunTest(n); }
// The configuration left: 0x32, 0x3D, 0x1F, 15 TCK after each.
void LEAVE() {
  IR(0x32);
  WAIT(15);
  IR(0x3D);
  WAIT(15);
  IR(0x1F);
  WAIT(15);
}

void StartProgram() {
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
}

// Plays the vector stream with `program` (no mode), RUN messages limited
// to warnings and errors.
bool Play(Tcl_Interp* interp, int speed, int cable) {
  CommandLine line("program");
  line.Add("-spd", speed).Add("-cable", cable);
  return LineRunner(interp).Hiding(MSG_RUN, 3)(line);
}

bool InRange(const EfuseBitSet& bits, int width) {
  return bits.empty() || (*bits.begin() >= 0 && *bits.rbegin() < width);
}

bool AllRead(const EfuseBitSet& bits, const std::string& word) {
  const int width = static_cast<int>(word.size());
  for (int k : bits)
    if (k >= width || word[static_cast<size_t>(width - 1 - k)] != '1') return false;
  return true;
}

// From any TAP state to Test-Logic-Reset, then Run-Test/Idle, where the
// scans of a program begin: a burn or read that follows no chain scan finds
// the TAP wherever the cable left it (a burn out of step would shift its
// cell addresses through the wrong registers).
void ResetToIdle() {
  for (int k = 0; k < 5; ++k) BIT2VEC::TapStep(1);
  BIT2VEC::TapStep(2);
}

// One burn pass of either family.
bool BurnPass(Tcl_Interp* interp, bool tr, const EfuseBitSet& dna, const EfuseBitSet& trim,
              const EfuseBitSet& trim_extra, const EfuseBitSet& key, int cable, int speed) {
  const int addr_bits = tr ? 9 : 8;
  auto cell = [tr](int row, int k) { return tr ? TrEfuseCell(row, k) : QvEfuseCell(row, k); };
  StartProgram();
  ResetToIdle();
  IR(0x30);
  WAIT(15);
  IR(0x61);
  WAIT(15);
  for (int k : dna) DR(Bits(static_cast<uint32_t>(cell(kRowDna, k)), addr_bits)), WAIT(3000);
  for (int k : trim) DR(Bits(static_cast<uint32_t>(cell(kRowTrim, k)), addr_bits)), WAIT(3000);
  for (int k : trim_extra) DR(Bits(static_cast<uint32_t>(cell(kRowTrimExtra, k)), addr_bits)), WAIT(3000);
  for (int k : key)
    for (int i = 0; i < 3; ++i) DR(Bits(static_cast<uint32_t>(TrKeyCell(3 * k + i)), addr_bits)), WAIT(3000);
  IR(0x1F);
  WAIT(20000);
  LEAVE();
  WAIT(tr ? 800 : 200);
  return Play(interp, speed, cable);
}

// The captured row of the first bit of the data scan generated next (two
// rows a clock, TDO read on the second; three clocks to Shift-DR).
size_t NextScanCaptureRow() { return vectorStream().size() / 4 + 2 * 3 + 1; }

// The captured bits from `row` on, one clock apart, last captured first.
std::string TakeBits(const std::deque<char>& chars, size_t row, int n) {
  std::string s;
  s.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) s.insert(s.begin(), chars[row + 2 * static_cast<size_t>(i)]);
  return s;
}

// The IDCODE read at the end of a read: a device of the family answers,
// else the words read are not the device's.
bool DeviceAnswers(bool tr, const std::string& bits) {
  uint32_t id = 0;
  for (char c : bits) id = (id << 1) | (c == '1' ? 1u : 0u);
  const std::string name = (id & 1u) ? cfg::ConfigChipIDCode::Instance()->GetNameByIdcode(id) : std::string();
  const ChipType chip(name);
  const bool ok = !name.empty() && (tr ? IsTrEfuseGroup(chip) : FamilyRowOf(chip).efuse_road == EfuseRoad::kQv3);
  if (!ok) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", id);
    ReportMessage(MSG_PRG, 9640, tr ? "TrReadEfuse" : "QvReadEfuse", hex);
  }
  return ok;
}

// The read of either family: the access-enable play, then the word scans
// and the IDCODE.
bool ReadPass(Tcl_Interp* interp, bool tr, std::string& dna, std::string& trim, std::string& trim_extra,
              std::string* key, int cable, int speed) {
  StartProgram();
  ResetToIdle();
  IR(0x80);
  DR(Bits(arch_const::kTrEfuseAccessEnableWord, 64));
  WAIT(20000);
  if (!Play(interp, speed, cable)) return false;
  StartProgram();
  IR(0x30);
  WAIT(15);
  IR(0x83);
  WAIT(15);
  DRRead(std::string(64, '0'));
  WAIT(15);
  IR(0x23);
  WAIT(15);
  DRRead(std::string(32, '0'));
  WAIT(15);
  IR(0x84);
  WAIT(15);
  DRRead(std::string(32, '0'));
  WAIT(15);
  if (tr) {
    IR(0x85);
    WAIT(15);
    DRRead(std::string(128, '0'));
    WAIT(15);
  }
  LEAVE();
  IR(0x80);
  DR(Bits(arch_const::kTrEfuseAccessDisableWord, 64));
  WAIT(15);
  IR(kIrIdcode);
  WAIT(15);
  const size_t idcode_row = NextScanCaptureRow();
  DRRead(std::string(32, '0'));
  WAIT(15);
  if (!Play(interp, speed, cable)) return false;
  std::deque<char>& chars = cfg::Svf2Vec::Instance()->tdoCaptureStream();
  const size_t need = idcode_row + 2 * 31 + 1;
  if (chars.size() < need) {
    ReportMessage(MSG_PRG, 8504, "program_spi", static_cast<int>(chars.size()));
    return false;
  }
  if (!DeviceAnswers(tr, TakeBits(chars, idcode_row, 32))) {
    if (key)
      for (size_t i = 673; i < 673 + 256 && i < chars.size(); ++i) chars[i] = '0';
    return false;
  }
  auto take = [&chars](size_t from, int n) { return TakeBits(chars, from, n); };
  dna = take(123, 64);
  trim = take(349, 32);
  trim_extra = take(511, 32);
  if (key) {
    *key = take(673, 128);
    // The key's read-back leaves the buffer now that it has been taken.
    for (size_t i = 673; i < 673 + 256 && i < chars.size(); ++i) chars[i] = '0';
  }
  return true;
}

bool ProgramLoop(Tcl_Interp* interp, bool tr, const EfuseBitSet& dna, const EfuseBitSet& trim,
                 const EfuseBitSet& trim_extra, const EfuseBitSet& key, int cable, int speed, int attempts) {
  // A bit outside its word would burn another word's cells.
  if (!InRange(dna, kEfuseDnaBits) || !InRange(trim, kEfuseTrimBits) || !InRange(trim_extra, kEfuseTrimExtraBits) ||
      !InRange(key, tr ? kEfuseTrKeyBits : 0))
    return false;
  for (;;) {
    if (!BurnPass(interp, tr, dna, trim, trim_extra, key, cable, speed)) return false;
    std::string d, t, te, k;
    if (!ReadPass(interp, tr, d, t, te, tr ? &k : nullptr, cable, kReadSpeed)) return false;
    const bool ok = AllRead(dna, d) && AllRead(trim, t) && AllRead(trim_extra, te) && AllRead(key, k);
    SecureWipe(k.data(), k.size());
    if (ok) return true;
    if (attempts - 1 <= 0) return false;
    --attempts;
  }
}

}  // namespace

int TrEfuseCell(int first_row, int k) { return (k % 8) * 64 + first_row + k / 8; }
int QvEfuseCell(int first_row, int k) { return (k % 8) * 32 + first_row + k / 8; }
int TrKeyCell(int j) { return (j % 8) * 64 + kRowKey + j / 8; }

bool EfuseMajority(const std::string& word, int a, int b, int c) {
  auto one = [&word](int i) { return i >= 0 && static_cast<size_t>(i) < word.size() && word[static_cast<size_t>(i)] == '1'; };
  return one(a) + one(b) + one(c) >= 2;
}

bool TrProgramEfuse(Tcl_Interp* interp, const EfuseBitSet& dna, const EfuseBitSet& trim,
                    const EfuseBitSet& trim_extra, const EfuseBitSet& key, int cable, int speed, int attempts) {
  return ProgramLoop(interp, true, dna, trim, trim_extra, key, cable, speed, attempts);
}

bool QvProgramEfuse(Tcl_Interp* interp, const EfuseBitSet& dna, const EfuseBitSet& trim,
                    const EfuseBitSet& trim_extra, int cable, int speed, int attempts) {
  return ProgramLoop(interp, false, dna, trim, trim_extra, {}, cable, speed, attempts);
}

bool TrReadEfuse(Tcl_Interp* interp, std::string& dna, std::string& trim, std::string& trim_extra,
                 std::string& key, int cable, int speed) {
  std::string d, t, te, k;
  if (!ReadPass(interp, true, d, t, te, &k, cable, speed)) return false;
  dna = d;
  trim = t;
  trim_extra = te;
  key.swap(k);
  SecureWipe(k.data(), k.size());
  return true;
}

bool QvReadEfuse(Tcl_Interp* interp, std::string& dna, std::string& trim, std::string& trim_extra, int cable,
                 int speed) {
  std::string d, t, te;
  if (!ReadPass(interp, false, d, t, te, nullptr, cable, speed)) return false;
  dna = d;
  trim = t;
  trim_extra = te;
  return true;
}

bool ReadTrEfuseVariantFlag(Tcl_Interp* interp, int cable) {
  std::string dna, trim, trim_extra, key;
  const bool ok = TrReadEfuse(interp, dna, trim, trim_extra, key, cable, kReadSpeed);
  SecureWipe(key.data(), key.size());
  if (!ok) return true;
  return EfuseMajority(trim_extra, 6, 7, 8);
}

bool TrProgramEncryptKey(Tcl_Interp* interp, const std::string& key, std::string& message, int cable) {
  static const char* kTag = "TrProgramEncryptKey:";
  static const std::regex kForm("[01]{128}");
  if (!std::regex_match(key, kForm)) {
    ReportMessage(MSG_PRG, 8508, kTag, "key_exp should be 32 hex numbers");
    message = "Key format error";
    return false;
  }
  std::string dna, trim, trim_extra, held;
  if (!TrReadEfuse(interp, dna, trim, trim_extra, held, cable, kReadSpeed)) {
    message = "Failed to program encrypt key into efuse!";
    return false;
  }
  if (EfuseMajority(trim_extra, 3, 4, 5)) {
    SecureWipe(held.data(), held.size());
    ReportMessage(MSG_PRG, 8509, kTag);
    message = "encrypt key has been locked";
    return false;
  }
  std::string scrambled = ScrambleEfuseKey(key);
  // Cells only go from 0 to 1: a device that holds a 1 where this key has
  // a 0 would end up with neither key, so it is refused before any burn.
  bool conflict = false;
  for (size_t i = 0; i < scrambled.size() && i < held.size(); ++i) conflict = conflict || (held[i] == '1' && scrambled[i] == '0');
  SecureWipe(held.data(), held.size());
  EfuseBitSet bits;
  for (size_t i = 0; i < scrambled.size(); ++i)
    if (scrambled[i] == '1') bits.insert(127 - static_cast<int>(i));
  SecureWipe(scrambled.data(), scrambled.size());
  bool ok = !conflict && TrProgramEfuse(interp, {}, {}, {}, bits, cable, 1, 3);
  // The bit set told which key cells to burn: it goes with the key.
  EfuseBitSet().swap(bits);
  if (!ok) {
    ReportMessage(MSG_PRG, 8510, kTag);
    message = "program efuse error!";
    return false;
  }
  return true;
}

bool TrProgramKeyLock(Tcl_Interp* interp, std::string& message, int cable) {
  static const char* kTag = "TrProgramKeyLock:";
  std::string dna, trim, trim_extra, held;
  const bool read = TrReadEfuse(interp, dna, trim, trim_extra, held, cable, kReadSpeed);
  SecureWipe(held.data(), held.size());
  if (!read) {
    message = "Failed to program encrypt key lock!";
    return false;
  }
  if (EfuseMajority(trim_extra, 3, 4, 5)) {
    ReportMessage(MSG_PRG, 8509, kTag);
    message = "encrypt key has been locked";
    return false;
  }
  if (!TrProgramEfuse(interp, {}, {}, {26, 27, 28}, {}, cable, 1, 3)) {
    ReportMessage(MSG_PRG, 8510, kTag);
    message = "program efuse error!";
    return false;
  }
  return true;
}
