/*
 * Turns a key into an eFuse image, and an image into an SVF script that burns the listed cells,
 * reads the key back and, on request, burns the lock cells. The build functions check the key
 * text, scramble it and list the cells to blow; the SVF functions take that list back out through
 * BurnList, with separate paths for TR and NW devices. Script steps are first recorded as lines in
 * memory and written in one go at the end, so a refused address writes no script. A cell list
 * tells the key as much as its text does, which is why images and script lines are wiped after
 * writing.
 */
#include "commands/security/efuse_image.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>

#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "commands/efusemap/nw_efuse_map.h"
#include "commands/efusemap/tr_efuse.h"
#include "config/packet/crypto/secure_wipe.h"
#include "config/svf/svf_recorder.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/text_compare.h"

namespace {

void Word16(std::vector<uint8_t>& out, uint32_t w) {
  out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  out.push_back(static_cast<uint8_t>(w & 0xFF));
}

// Packs bit text eight characters a byte, the first one the highest bit: "10000001" gives 0x81. A
// last group of fewer than eight characters is dropped.
void KeyBytes(std::vector<uint8_t>& out, const std::string& bits) {
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (bits[i + k] == '1'));
    out.push_back(b);
  }
}

// Uses up the image: it is wiped on each way out, so the caller must not read it afterwards.
bool WriteImage(const char* tag, const std::string& file, std::vector<uint8_t>& image) {
  if (!EndsWithNoCase(file, ".bin")) {
    ReportMessage(MSG_PRG, 8003, tag, "bin", file.c_str());
    SecureWipe(image.data(), image.size());
    return false;
  }
  OutputFile out;
  bool ok = out.OpenPrivate(file);
  if (ok) {
    ok = std::fwrite(image.data(), 1, image.size(), out.Stream()) == image.size();
    // Commit stands on the left so that it runs even after a short write; the result is still
    // false then.
    ok = out.Commit() && ok;
  }
  SecureWipe(image.data(), image.size());
  if (!ok) ReportMessage(MSG_PRG, 8002, file.c_str());
  return ok;
}

bool ReadImageFile(const std::string& name, std::vector<uint8_t>& image) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
  std::fclose(f);
  // The stack buffer held image bytes, and so the key.
  SecureWipe(buf, sizeof buf);
  return true;
}

// The burn list of an image: the words between the header and the end word,
// the device's lock cells dropped.
bool BurnList(const std::vector<uint8_t>& image, const std::vector<int>& lock_cells, const char* tag,
              const std::string& svf, std::vector<int>& list, std::string& message) {
  if (image.size() < 2 || image[0] != 0xCC || image[1] != 0x55) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s: cannot find the header contnet, the svf file (%s) is invalid", tag,
                  svf.c_str());
    message = buf;
    return false;
  }
  // Starts after the header word and takes whole pairs, so an odd last byte is not read. CC 55 00
  // 92 AA 33 gives the single address 0x92.
  for (size_t i = 2; i + 1 < image.size(); i += 2) {
    const int w = (image[i] << 8) | image[i + 1];
    // Without this stop the scrambled key bytes behind the end word would be taken for cell
    // addresses.
    if (w == 0xAA33) break;
    // Locking is decided by the caller's lock flag alone, so lock cells listed in an image must
    // not slip in with the key cells.
    if (std::find(lock_cells.begin(), lock_cells.end(), w) != lock_cells.end()) continue;
    list.push_back(w);
  }
  return true;
}

void Header(SvfRecorder& r) {
  r.Comment("Created using " + GetCompanyName() + " Software, " + GetFullVersion());
  r.Comment("Generated the svf file that contains the information about loding aes key");
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[64];
  // %2d pads with a space, not a zero: month 3 prints as " 3".
  std::snprintf(date, sizeof date, "Date: %4d/%2d/%2d %2d:%2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  r.Comment(date);
  r.lines.push_back("");
  r.EndDr(TAP_IDLE);
  r.EndIr(TAP_IDLE);
  // Reset and then idle give the scans that follow a known TAP state, whatever the state before.
  r.State(TAP_RESET);
  r.State(TAP_IDLE);
}

// Writes the lines owner-only (they tell the key), through a temporary file.
bool WriteSvf(SvfRecorder& r, const std::string& svf) {
  OutputFile out;
  bool ok = out.OpenPrivate(svf);
  if (ok) {
    // Each line gets its newline in place, so the recorder's lines are changed here and then wiped
    // below, written or not. The recorder has nothing left to give after this call.
    for (std::string& line : r.lines) {
      line.push_back('\n');
      ok = ok && std::fwrite(line.data(), 1, line.size(), out.Stream()) == line.size();
    }
    ok = out.Commit() && ok;
  }
  for (std::string& line : r.lines) SecureWipe(line);
  if (!ok) ReportMessage(MSG_PRG, 8002, svf.c_str());
  return ok;
}

// Bit i of the address goes to character 8 - i, so 0x08F becomes "010001111" before the hex
// conversion. Bits above the ninth are ignored; callers pass addresses from 0 to 511.
std::string Hex3(int address) {
  std::string bits(9, '0');
  for (int i = 0; i < 9; ++i)
    if ((address >> i) & 1) bits[static_cast<size_t>(8 - i)] = '1';
  std::string hex = BinStrToHexStr(bits);
  hex = ToUpperText(hex);
  return hex;
}

std::string Hex64(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// Each of these has remainder 15 modulo 64, so the key cell check in GenTrAesKeySvfBytes would
// refuse them; BurnList has to drop them first.
const std::vector<int> kTrLockCells = {0x08F, 0x0CF, 0x10F};

}  // namespace

bool BuildTrEfuseImage(const std::string& key, std::vector<uint8_t>& image) {
  static const std::regex kForm("[01]+");
  if (key.size() != 128 || !std::regex_match(key, kForm)) {
    ReportMessage(MSG_PRG, 8508, "TrGenEfuseBinFile", "key_exp should be 32 hex numbers");
    return false;
  }
  std::string scrambled = ScrambleEfuseKey(key);
  image.clear();
  Word16(image, 0xCC55);
  // f counts from the least significant end of the text. Character 127 is f = 0 and takes
  // TrKeyCell(0) to TrKeyCell(2), character 126 takes 3 to 5. Each one bit is stored in three
  // cells, and zero bits list nothing. The verify word in GenTrAesKeySvfBytes undoes this same
  // mapping, so the two must change together.
  for (int f = 0; f < 128; ++f) {
    if (scrambled[static_cast<size_t>(127 - f)] != '1') continue;
    for (int i = 0; i < 3; ++i) Word16(image, static_cast<uint32_t>(TrKeyCell(3 * f + i)));
  }
  Word16(image, 0xAA33);
  KeyBytes(image, scrambled);
  SecureWipe(scrambled);
  return true;
}

bool BuildNwEfuseImage(const std::string& key, const std::string& device, std::vector<uint8_t>& image) {
  static const char* kTag = "NWGenEfuseBinFile";
  static const std::regex kForm("[01]+");
  if ((key.size() != 128 && key.size() != 256) || !std::regex_match(key, kForm)) {
    ReportMessage(MSG_PRG, 8508, kTag, "key_exp should be 32 or 64 hex numbers");
    return false;
  }
  // A 128-bit key is widened with 128 leading zeros, so it fills the less significant half of the
  // 256-bit field.
  std::string full = key.size() == 128 ? std::string(128, '0') + key : key;
  std::string scrambled = ScrambleEfuseKey256(full);
  SecureWipe(full);
  NwEfuseInfo map(device);
  const bool set = map.SetFieldValue("DECRYPT_KEY", scrambled);
  if (!set) {
    const std::string text = std::string(kTag) + " unknown register name DECRYPT_KEY, in device " + device;
    ReportMessage(MSG_PRG, 5001, text.c_str(), "");
    // No cells to list: an image without them would load no key.
    SecureWipe(scrambled);
    return false;
  }
  // Cleared only after the key and the device are accepted; a refusal leaves the caller's image as
  // it was.
  image.clear();
  Word16(image, 0xCC55);
  for (int a : map.GetProgramCells("DECRYPT_KEY")) Word16(image, static_cast<uint32_t>(a) & 0xFFFF);
  Word16(image, 0xAA33);
  KeyBytes(image, scrambled);
  SecureWipe(scrambled);
  // The map still holds the key twice, as the field value and as its cell list; both are
  // overwritten before the map goes away.
  if (EfuseField* f = map.Find("DECRYPT_KEY")) {
    SecureWipe(f->value);
    std::fill(f->program_cells.begin(), f->program_cells.end(), 0);
  }
  return true;
}

bool TrGenEfuseBinFile(const std::string& file, const std::string& key) {
  std::vector<uint8_t> image;
  if (!BuildTrEfuseImage(key, image)) return false;
  return WriteImage("TrGenEfuseBinFile", file, image);
}

bool NWGenEfuseBinFile(const std::string& file, const std::string& key, const std::string& device) {
  std::vector<uint8_t> image;
  if (!BuildNwEfuseImage(key, device, image)) return false;
  return WriteImage("NWGenEfuseBinFile", file, image);
}

// Only the NW road needs the device name further on, to look up its cells.
bool GenEfuseBinFile(const std::string& device, const std::string& file, const std::string& key) {
  const EfuseRoad road = FamilyRowOf(ChipType(device)).efuse_road;
  if (road == EfuseRoad::kTr) return TrGenEfuseBinFile(file, key);
  if (road == EfuseRoad::kNw) return NWGenEfuseBinFile(file, key, device);
  return false;
}

// `message` is set for a bad image or address; a failed write is reported by WriteSvf itself and
// leaves `message` unchanged.
bool GenTrAesKeySvfBytes(const std::vector<uint8_t>& image, const std::string& image_name, const std::string& svf,
                         bool lock, std::string& message) {
  (void)image_name;
  std::vector<int> list;
  if (!BurnList(image, kTrLockCells, "GenTrAesKeySvfFile", svf, list, message)) return false;
  SvfRecorder r;
  Header(r);
  // FREQUENCY caps TCK at 1 MHz, so a wait of 3000 clocks lasts at least 3 ms. Raising it would
  // shorten the burn waits below.
  r.lines.push_back("FREQUENCY 1E6 HZ;");
  auto sir = [&r](const char* x) { r.Sir(8, x, "", "", ""); };
  auto rt = [&r](int n) { r.RunTest(n, TAP_NONE); };
  sir("80");
  r.Sdr(64, Hex64(arch_const::kTrEfuseAccessEnableWord), "", "", "");
  rt(20000);
  sir("30");
  rt(15);
  sir("84");
  rt(15);
  r.Sdr(32, "00000000", "", "", "");
  rt(15);
  sir("3D");
  rt(15);
  sir("1F");
  sir("30");
  rt(15);
  r.Comment("Loading 'PROG_EFUSE' instruction");
  sir("61");
  rt(15);
  rt(100);
  // One flag for each 9-bit address; the verify word is worked out from these and not from the key
  // bytes in the image.
  std::vector<bool> burned(512, false);
  // By the check below, address 143 is refused (143 % 64 = 15) and 144 passes (remainder 16).
  for (int a : list) {
    // Only key cells: an image is a key's cell list, and a cell of DNA or a
    // trim word burned from it could never be taken back.
    if (a < 0 || a > 511 || a % 64 < 16) {
      message = "invalid efuse address";
      for (std::string& line : r.lines) SecureWipe(line);
      return false;
    }
    r.Sdr(9, Hex3(a), "", "", "");
    rt(3000);
    burned[static_cast<size_t>(a)] = true;
  }
  std::string expected(128, '0');
  // A key bit is expected to read as one only when all three of its cells were listed.
  for (int k = 0; k < 128; ++k) {
    bool all = true;
    for (int i = 0; i < 3; ++i) all = all && burned[static_cast<size_t>(TrKeyCell(3 * k + i))];
    if (all) expected[static_cast<size_t>(127 - k)] = '1';
  }
  std::string hex = BinStrToHexStr(expected);
  hex = ToUpperText(hex);
  SecureWipe(expected);
  r.Comment("Read back and verify AES key");
  rt(20000);
  sir("85");
  rt(15);
  // Shifts in zeros and compares all 128 bits, 32 hex digits of mask F. This stands before the
  // lock step, so a mismatch shows before any lock cell is burned.
  r.Sdr(128, std::string(32, '0'), hex, std::string(32, 'F'), "");
  SecureWipe(hex);
  rt(15);
  if (lock) {
    r.Comment("program key lock");
    r.Comment("Loading 'PROG_EFUSE' instruction");
    // The read-back loaded another instruction, so the programming one has to be loaded again
    // before more addresses are shifted.
    sir("61");
    rt(15);
    for (int a : kTrLockCells) {
      r.Sdr(9, Hex3(a), "", "", "");
      rt(3000);
    }
  }
  r.Comment("Loading 'ISC_BYPASS' instruction");
  sir("1F");
  rt(20000);
  r.Comment("Loading 'ISC_DISABLE' instruction");
  sir("3D");
  rt(15);
  sir("1F");
  rt(815);
  sir("80");
  r.Sdr(64, Hex64(arch_const::kTrEfuseAccessDisableWord), "", "", "");
  rt(30);
  sir("01");
  rt(100);
  sir("1F");
  rt(100);
  return WriteSvf(r, svf);
}

bool GenNWAesKeySvfBytes(const std::vector<uint8_t>& image, const std::string& image_name, const std::string& svf,
                         bool lock, std::string& message, const std::string& device) {
  (void)image_name;
  NwEfuseInfo map(device);
  // Points into `map`, so the map must outlive each use of it below.
  EfuseField* key = map.Find("DECRYPT_KEY");
  if (!key) {
    // Without the key field there is neither a cell list nor a verify word.
    message = "GenNWAesKeySvfFile: the chip type (" + device + ") has no DECRYPT_KEY efuse";
    return false;
  }
  const EfuseLockBit b = map.GetLockBit(kDecryptKeyLock);
  const std::vector<int> lock_cells = map.GetBitCells(b.field, b.bit);
  std::vector<int> list;
  if (!BurnList(image, lock_cells, "GenNWAesKeySvfFile", svf, list, message)) return false;
  // Only cells of the key field: any other cell of the array burned from an
  // image could never be taken back.
  for (int a : list) {
    if (std::find(key->cell_addresses.begin(), key->cell_addresses.end(), a) == key->cell_addresses.end()) {
      message = "invalid efuse address";
      return false;
    }
  }
  key->program_cells = list;
  // Rebuilds the key field's value from the cells; that value becomes the expected read-back
  // further down.
  map.SetFieldFromCells("DECRYPT_KEY", list);
  if (key->value.empty()) {  // more cells than the field has (repeated words)
    message = "invalid efuse address";
    return false;
  }
  SvfRecorder r;
  Header(r);
  if (map.chain) r.WriteChainPosition(*map.chain);
  r.lines.push_back("FREQUENCY 1E6 HZ;");
  auto sir = [&r](uint32_t x) { r.SirValue(8, x); };
  auto rt = [&r](int n) { r.RunTest(n, TAP_NONE); };
  // The address scan length comes from the device's map, unlike the fixed 9 bits on the TR side.
  const uint32_t w = static_cast<uint32_t>(map.address_width);
  sir(0xFF);
  sir(0xFF);
  rt(50000);
  sir(0x30);
  rt(15);
  r.Comment("Loading 'PROG_EFUSE' instruction");
  sir(0x82);
  rt(15);
  for (int a : list) {
    r.SdrValue(w, static_cast<uint32_t>(a));
    rt(24);
  }
  r.Comment("Read back and verify AES key");
  rt(20000);
  sir(0xFF);
  rt(15);
  sir(0x32);
  rt(15);
  sir(0xFF);
  rt(15);
  sir(0x30);
  rt(15);
  sir(0x83);
  rt(15);
  std::string hex = BinStrToHexStr(key->value);
  hex = ToUpperText(hex);
  // Length, input and mask all follow the value: 256 bits make 64 hex digits of each.
  r.Sdr(static_cast<int>(key->value.size()), std::string(hex.size(), '0'), hex, std::string(hex.size(), 'F'), "");
  SecureWipe(hex);
  // The value and both cell lists tell the key, and this is the first point where none of them is
  // needed any more.
  SecureWipe(key->value);
  std::fill(key->program_cells.begin(), key->program_cells.end(), 0);
  std::fill(list.begin(), list.end(), 0);
  rt(15);
  if (lock) {
    r.Comment("program key lock");
    r.Comment("Loading 'PROG_EFUSE' instruction");
    sir(0x82);
    rt(15);
    // These come from the device's map and were kept out of `list`, so they are burned only here.
    for (int a : lock_cells) {
      r.SdrValue(w, static_cast<uint32_t>(a));
      rt(24);
    }
  }
  r.Comment("Loading 'ISC_BYPASS' instruction");
  sir(0xFF);
  rt(20000);
  r.Comment("Loading 'ISC_DISABLE' instruction");
  sir(0x32);
  rt(15);
  sir(0xFF);
  rt(800);
  return WriteSvf(r, svf);
}

bool GenTrAesKeySvfFile(const std::string& image, const std::string& svf, bool lock, std::string& message) {
  std::vector<uint8_t> bytes;
  if (!ReadImageFile(image, bytes)) {
    message = "cannot open the bin file (" + image + ")";
    return false;
  }
  const bool ok = GenTrAesKeySvfBytes(bytes, image, svf, lock, message);
  // The bytes are passed as const and cannot be wiped by the callee, so it is done here for
  // success and failure alike.
  SecureWipe(bytes.data(), bytes.size());
  return ok;
}

bool GenNWAesKeySvfFile(const std::string& image, const std::string& svf, bool lock, std::string& message,
                        const std::string& device) {
  std::vector<uint8_t> bytes;
  if (!ReadImageFile(image, bytes)) {
    message = "cannot open the bin file (" + image + ")";
    return false;
  }
  const bool ok = GenNWAesKeySvfBytes(bytes, image, svf, lock, message, device);
  SecureWipe(bytes.data(), bytes.size());
  return ok;
}
