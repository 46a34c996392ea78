/*
 * Reads, programs and locks the eFuse cells of an NW device by queueing JTAG instructions, waits
 * and data scans in one shared Svf2Vec engine, then playing the result through the Tcl
 * interpreter. An operation starts with TITLE, queues its scans, calls FlushDelay and plays; a
 * read then fetches the captured bits from the engine. Because the engine is shared, a lock check
 * has to finish before its caller queues scans of its own. A key passes through
 * NWProgramEncryptKey, which pads and scrambles it, and on to ProgramNwEfuse, which pulses its
 * cells.
 */
#include "commands/security/nw_efuse_ops.h"

#include <algorithm>
#include <map>
#include <regex>
#include <vector>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "commands/efusemap/efuse_privacy.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/svf/svf2vec.h"
#include "ui/command_line.h"
#include "ui/line_runner.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

const char* const kTitle = "Check NW Efuse Lock";

cfg::Svf2Vec* E() { return cfg::Svf2Vec::Instance(); }

// Writes the most significant bit first, so bit i lands at index 63 - i: the value 1 gives 63
// zeros and a final '1'.
std::string Bits64(uint64_t v) {
  std::string s(64, '0');
  for (int i = 0; i < 64; ++i)
    if ((v >> i) & 1u) s[static_cast<size_t>(63 - i)] = '1';
  return s;
}

void TITLE(NwEfuseInfo& map) {
  cfg::Svf2Vec* e = E();
  e->Reset(kTitle);
  e->State(TAP_RESET);
  e->State(TAP_IDLE);
  if (map.chain) e->SetChainPosition(*map.chain);
}
void IR(uint32_t x) { E()->SirValue(8, x); }
void WAIT(uint32_t n) { E()->RunTest(n); }
// Shifts n zeros in so that the scan reads n bits out. The callers pass a mask of exactly n
// characters.
void CAPTURE(uint32_t n, const std::string& mask) { E()->SdrBits(std::string(n, '0'), "", "", mask); }
void GUARD(uint64_t word) { E()->SdrBits(Bits64(word), "", "", ""); }
void PULSE(int width, int address) { E()->SdrValue(static_cast<uint32_t>(width), static_cast<uint32_t>(address)); }

// With no device name the chip stays default-constructed, and its family row decides.
bool IsNw2p(const NwEfuseInfo& map) {
  ChipType chip;
  if (!map.device_name.empty()) chip.Init(map.device_name);
  return FamilyRowOf(chip).efuse_layout == EfuseLayout::kNw2p;
}

bool PlaySvf(Tcl_Interp* interp, int speed, int cable) {
  return EvalWithRunHidden(ProgramSvfLine(speed, cable), interp) == TCL_OK;
}

// The start of an eFuse read: the title, the access opened (0x80 and its
// enable word) and the configuration entered (0x31 on the NW2P group, else
// 0x30), each followed by 20,000 TCK.
void BeginEfuseRead(NwEfuseInfo& map) {
  TITLE(map);
  IR(0x80);
  GUARD(arch_const::kNwEfuseAccessEnableWord);
  WAIT(20000);
  IR(IsNw2p(map) ? 0x31 : 0x30);
  WAIT(20000);
}

void BeginEfuseProgram(NwEfuseInfo& map) {
  TITLE(map);
  IR(0x30);
  WAIT(1000);
  IR(0x82);
  WAIT(15);
}

}  // namespace

// The return value says whether the lock could be read, and locked is written only on true. A
// caller must not take false to mean unlocked.
bool CheckNwEfuseLock(Tcl_Interp* interp, const std::string& lock, bool& locked, NwEfuseInfo& map, int cable) {
  BeginEfuseRead(map);
  IR(0x6C);
  WAIT(15);
  CAPTURE(32, std::string(32, '1'));
  WAIT(15);
  if (map.Find("USER0")) {
    IR(0x85);
    WAIT(15);
    CAPTURE(256, std::string(256, '1'));
    WAIT(15);
  }
  IR(0x32);
  WAIT(15);
  IR(0xFF);
  WAIT(15);
  // Ends what BeginEfuseRead opened: the same 0x80 instruction, now with the close word.
  IR(0x80);
  GUARD(arch_const::kNwEfuseAccessCloseWord);
  WAIT(15);
  E()->FlushDelay();
  if (!PlaySvf(interp, 6, cable)) return false;
  std::vector<std::string> texts;
  E()->GetReadbackData(texts);
  uint32_t word = 0;
  // Character i of a capture stands for bit 31 - i, so a '1' at index 1 sets 0x40000000, the mask
  // of kDnaLock below.
  for (const std::string& t : texts)
    for (size_t i = 0; i < t.size() && i < 32; ++i)
      if (t[i] == '1') word |= 0x80000000u >> i;
  static const std::map<std::string, uint32_t> kMasks = {
      {kDecryptKeyLock, 0x80000000u}, {kDnaLock, 0x40000000u}, {kMfgKeyPriority, 0x20000000u}};
  // The name is looked up only after the scans have played, so an unknown lock still costs a run
  // on the device before it fails.
  const auto it = kMasks.find(lock);
  if (it == kMasks.end()) {
    ReportMessage(MSG_PRG, 8000, "current lock check not support.");
    return false;
  }
  locked = (word & it->second) != 0;
  return true;
}

// Fields are set only after the whole run has played and its capture count matches, so a false
// return leaves the map's values as they were.
bool ReadNwEfuse(Tcl_Interp* interp, NwEfuseInfo& map, int cable, int speed) {
  bool locked = false;
  if (!CheckNwEfuseLock(interp, kDecryptKeyLock, locked, map, cable)) return false;
  if (!CheckNwEfuseLock(interp, kDnaLock, locked, map, cable)) return false;
  KeyRecordingPause pause;  // the key field's capture is no line of the program log
  BeginEfuseRead(map);
  ChipType chip;
  if (!map.device_name.empty()) chip.Init(map.device_name);
  // Gets one name per queued CAPTURE, in the same order, so that capture i can be assigned to
  // record[i] afterwards.
  std::vector<std::string> record;
  for (const EfuseField& f : map.fields) {
    const auto it = map.read_instructions.find(f.name);
    if (it == map.read_instructions.end()) continue;
    const std::vector<uint8_t>& list = it->second;
    const uint32_t c = f.Copies();
    // A field's cells include its copies and are spread over its instructions: 256 cells in 2
    // copies read by one instruction make a 128-bit scan.
    uint32_t n = ContainsNoCase(f.name, "ERAM") ? 256 : f.cells / c / static_cast<uint32_t>(list.size());
    std::string mask(n, '1');
    if (FamilyRowOf(chip).efuse_layout != EfuseLayout::kKv7000) {
      // These three fields are read as 256-bit scans whatever their cell count; the runs of each
      // mask must add up to 256, as 64 + 160 + 32 do for USER1.
      if (ContainsNoCase(f.name, "USER0")) {
        n = 256;
        mask = std::string(160, '0') + std::string(96, '1');
      } else if (ContainsNoCase(f.name, "USER1")) {
        n = 256;
        mask = std::string(64, '0') + std::string(160, '1') + std::string(32, '0');
      } else if (ContainsNoCase(f.name, "USER2")) {
        n = 256;
        mask = std::string(96, '0') + std::string(64, '1') + std::string(96, '0');
      }
    }
    for (uint8_t x : list) {
      std::string scan_mask = mask;
      if (ContainsNoCase(f.name, "eram") && x == list.front()) {
        const uint32_t s = f.cells % 256;
        scan_mask = std::string(s, '0') + std::string(n - s, '1');
      }
      IR(x);
      WAIT(15);
      CAPTURE(n, scan_mask);
      WAIT(15);
      record.push_back(f.name);
    }
  }
  IR(0x32);
  WAIT(20000);
  IR(0xFF);
  WAIT(20000);
  IR(0x80);
  GUARD(arch_const::kNwEfuseAccessCloseWord);
  WAIT(15);
  E()->FlushDelay();
  if (!PlaySvf(interp, speed, cable)) return false;
  std::vector<std::string> texts;
  E()->GetReadbackData(texts);
  // The captures (the key among them) stay no longer than this read.
  E()->Readback().Clear();
  // Captures are matched to fields by position alone, so one missing capture would shift all later
  // ones to the wrong field.
  if (texts.size() != record.size()) {
    for (std::string& t : texts) SecureWipe(t);
    ReportMessage(MSG_PRG, 8000, "get readback content fail");
    return false;
  }
  std::map<std::string, std::string> values;
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each capture is reversed before it is appended, which puts the first instruction's bits
    // first: captures "100" and "110" of one field become "001011".
    std::reverse(texts[i].begin(), texts[i].end());
    values[record[i]] += texts[i];
    SecureWipe(texts[i]);
  }
  for (auto& [name, text] : values) {
    map.SetFieldValue(name, text);
    SecureWipe(text);
  }
  return true;
}

bool ProgramNwEfuse(Tcl_Interp* interp, NwEfuseInfo& map, int cable, int speed) {
  (void)speed;  // the programming pulses are counted at speed 3
  bool key_locked = false;
  bool programmed = false;
  KeyRecordingPause pause;  // the cells of a key tell the key: no program-log lines
  for (const std::string& name : map.GetFieldNames()) {
    EfuseField* f = map.Find(name);
    if (IsEqualNoCase(name, "DNA") && !f->value.empty()) {
      // The check uses the same engine, so it runs before BeginEfuseProgram queues this field.
      bool locked = false;
      // A lock that cannot be read counts as set: a DNA burn is final.
      if (!CheckNwEfuseLock(interp, kDnaLock, locked, map, cable)) continue;
      if (locked) {
        ReportMessage(MSG_PRG, 8000, "DNA area already locked.");
        continue;
      }
    } else if (IsEqualNoCase(name, "DECRYPT_KEY") && !f->program_cells.empty()) {
      bool locked = false;
      if (!CheckNwEfuseLock(interp, kDecryptKeyLock, locked, map, cable)) {
        key_locked = true;
        continue;
      }
      key_locked = locked;
      if (locked) {
        ReportMessage(MSG_PRG, 8000, "ENCRYPT_KEY area already locked.");
        continue;
      }
    } else if (f->value.empty()) {
      continue;
    }
    BeginEfuseProgram(map);
    // One address scan per cell, followed by its own wait; the 12 clocks belong to the play speed
    // of 3 used at the end.
    for (int a : map.GetProgramCells(name)) {
      PULSE(map.address_width, a);
      WAIT(12);
    }
    programmed = true;
  }
  // A run that programs nothing plays nothing: the engine's last program
  // (a lock check) is not played again as if it were this one.
  if (!programmed) return false;
  const EfuseField* key = map.Find("DECRYPT_KEY");
  // key_locked is also set when the lock could not be read, so the key is scanned through 0x83
  // only if its cells were pulsed in this run.
  if (!key_locked && key && !key->program_cells.empty()) {
    IR(0xFF);
    WAIT(4000);
    IR(0x83);
    WAIT(15);
    std::string hex = BinStrToUpperHexStr(key->value);
    E()->Sdr(static_cast<uint32_t>(key->value.size()), std::string(hex.size(), '0'), hex, std::string(hex.size(), 'F'),
             "");
    SecureWipe(hex);
    WAIT(15);
  }
  IR(0xFF);
  WAIT(15);
  ChipType chip;
  if (!map.device_name.empty()) chip.Init(map.device_name);
  if (FamilyRowOf(chip).efuse_select_wait > 0) WAIT(FamilyRowOf(chip).efuse_select_wait);
  IR(0x32);
  WAIT(1000);
  E()->FlushDelay();
  return PlaySvf(interp, 3, cable);
}

bool NWProgramEncryptKey(Tcl_Interp* interp, const std::string& key, std::string& message, const ChipType& chip,
                         int cable) {
  static const char* kTag = "NWProgramEncryptKey:";
  static const std::regex kForm("[01]+");
  if (!std::regex_match(key, kForm) || (key.size() != 128 && key.size() != 256)) {
    ReportMessage(MSG_PRG, 8508, kTag, "key_exp should be 32 or 64 hex numbers");
    message = "Key format error";
    return false;
  }
  // A 128-bit key is padded with zeros on the left, so its own bits fill the last 128 places of
  // the 256 that are scrambled.
  std::string full = key.size() == 128 ? std::string(128, '0') + key : key;
  NwEfuseInfo map(chip.device_name);
  bool locked = false;
  // ProgramNwEfuse checks this lock again but returns just false; checking here first gives an
  // unreadable lock and a set lock their own messages.
  if (!CheckNwEfuseLock(interp, kDecryptKeyLock, locked, map, cable)) {
    SecureWipe(full);
    message = "Failed to program encrypt key lock!";
    return false;
  }
  if (locked) {
    SecureWipe(full);
    message = "encrypt key has been locked";
    return false;
  }
  std::string scrambled = ScrambleEfuseKey256(full);
  SecureWipe(full);
  if (!map.SetFieldValue("DECRYPT_KEY", scrambled)) {
    const std::string text = std::string(kTag) + " unknown register name DECRYPT_KEY, in device " + chip.device_name;
    ReportMessage(MSG_PRG, 5001, text.c_str(), "");
  }
  SecureWipe(scrambled);
  const bool ok = ProgramNwEfuse(interp, map, cable, 3);
  // Runs before ok is tested, so the scrambled key and its cell list are overwritten after a
  // failed burn too.
  if (EfuseField* f = map.Find("DECRYPT_KEY")) {
    SecureWipe(f->value);
    std::fill(f->program_cells.begin(), f->program_cells.end(), 0);
  }
  if (!ok) {
    ReportMessage(MSG_PRG, 8510, kTag);
    message = "program efuse error!";
    return false;
  }
  return true;
}

bool NwSetEfuseKeyLock(Tcl_Interp* interp, const std::string& lock, NwEfuseInfo& map, int cable) {
  bool locked = false;
  if (!CheckNwEfuseLock(interp, kDecryptKeyLock, locked, map, cable)) return false;
  if (locked) {
    ReportMessage(MSG_PRG, 8509, "NwSetEfuseKeyLock:");
    return false;
  }
  TITLE(map);
  IR(0x30);
  WAIT(1000);
  const EfuseLockBit b = map.GetLockBit(lock);
  // One lock bit may map to several cells, and each gets its own 0x82 before the pulse, whereas
  // ProgramNwEfuse loads 0x82 once per field.
  for (int a : map.GetBitCells(b.field, b.bit)) {
    IR(0x82);
    WAIT(15);
    PULSE(map.address_width, a);
    // 24 clocks at speed 6, against 12 at speed 3 in ProgramNwEfuse: the count and the play speed
    // set the pulse time together, so neither may change alone.
    WAIT(24);
  }
  IR(0xFF);
  WAIT(15);
  IR(0x32);
  WAIT(1000);
  E()->FlushDelay();
  return PlaySvf(interp, 6, cable);
}
