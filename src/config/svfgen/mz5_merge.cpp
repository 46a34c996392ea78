/*
 * Builds one flash image from a bitstream and a program that has to sit at a given address.
 * ReadImage turns each input into bytes according to its extension, with ReadBitImage unpacking a
 * .bit. GenFilesforMZ5 then checks that the first image fits below the start address, fills the
 * gap and commits the .bin. The HEX file is converted from that committed .bin, so it has to come
 * last.
 */
#include "config/svfgen/mz5_merge.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "config/cfgreg/device_caps.h"
#include "config/flash/debug_mode.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/intel_hex.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "GenFilesforMZ5:";
const uint8_t kFeatureMarker[5] = {0xFF, 0xDD, 0x66, 0xBB, 0x22};

bool ReadFile(const std::string& name, std::vector<uint8_t>& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    ReportMessage(MSG_PRG, 8002, name.c_str());
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void AppendBits(const std::string& bits, std::vector<uint8_t>& out) {
  // Takes whole groups of eight, first character as the top bit: "10000001" gives 0x81. A shorter
  // rest is dropped.
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t v = 0;
    for (size_t k = 0; k < 8; ++k) v = static_cast<uint8_t>((v << 1) | (bits[i + k] == '1'));
    out.push_back(v);
  }
}

// The feature code of the header, then the body's bytes.
bool ReadBitImage(const std::string& name, std::vector<uint8_t>& image) {
  std::vector<uint8_t> d;
  if (!ReadFile(name, d)) return false;
  size_t at = 0;
  std::string feature;
  while (at < d.size()) {
    size_t nl = at;
    while (nl < d.size() && d[nl] != '\n') ++nl;
    const std::string line = TrimText(std::string(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(nl)));
    at = nl < d.size() ? nl + 1 : nl;
    // The first line that is blank after trimming ends the header and leaves `at` at the start of
    // the body.
    if (line.empty()) break;
    if (line.find('#') == std::string::npos || !ContainsNoCase(line, "Feature code")) continue;
    std::vector<std::string> parts(1);
    for (char c : line) {
      if (c == ':')
        parts.emplace_back();
      else
        parts.back() += c;
    }
    // The value counts when the line has exactly one colon; otherwise it is empty and clears the
    // feature code below.
    const std::string value = parts.size() == 2 ? TrimText(parts[1]) : std::string();
    const std::string bits = HexToBin(value);
    // The last 16 bits are a CRC over those before them, so a 144-bit value leaves a feature code
    // of 128 bits.
    if (bits.size() >= 16) {
      feature = bits.substr(0, bits.size() - 16);
      if (GetCrc16BitString(feature) != bits.substr(bits.size() - 16)) {
        ReportMessage(MSG_PRG, 5008);
        feature.clear();
      }
    } else {
      feature.clear();
    }
  }
  // A missing, damaged or odd-sized code does not stop the run: it is reported and the default row
  // takes its place.
  if (feature.size() != 128) {
    ReportMessage(MSG_PRG, 5002, static_cast<int>(feature.size()));
    feature = GetDefaultFeatureRow(ChipType("mz5_6"));
  }
  AppendBits(feature, image);
  while (at < d.size() && (d[at] == ' ' || (d[at] >= 9 && d[at] <= 13))) ++at;
  // An encrypted body is copied whole, without looking for record counts in it.
  if (IsBitFileEncrypted(name)) {
    image.insert(image.end(), d.begin() + static_cast<long>(at), d.end());
    return true;
  }
  while (at < d.size()) {
    if (at + 2 > d.size()) break;
    // Each record starts with its length in bits, high byte first: 0x01 0x00 is 256 bits, so 32
    // bytes follow.
    const uint32_t count = (uint32_t(d[at]) << 8) | d[at + 1];
    at += 2;
    // This count is not a length: all bytes after it belong to the image and no more records are
    // read.
    if (count == 9527) {
      image.insert(image.end(), d.begin() + static_cast<long>(at), d.end());
      return true;
    }
    const size_t n = count / 8;
    if (at + n > d.size()) {
      // The bytes of a record cut short would not be the design's.
      const std::string text = std::string(kTag) + " the body of " + name + " ends inside a record.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    image.insert(image.end(), d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
    at += n;
  }
  return true;
}

bool HasMarkerAt(const std::vector<uint8_t>& d, size_t byte) {
  if (d.size() < byte + 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if (d[byte + i] != kFeatureMarker[i]) return false;
  return true;
}

bool ReadImage(const std::string& name, bool first, std::vector<uint8_t>& image) {
  if (EndsWithNoCase(name, ".bit")) return ReadBitImage(name, image);
  if (!EndsWithNoCase(name, ".bin")) return true;
  std::vector<uint8_t> d;
  if (!ReadFile(name, d)) return false;
  // A first .bin with the marker neither at byte 0 nor at byte 2 loses its first 16 bytes; the min
  // keeps the erase inside a shorter file.
  if (first && !HasMarkerAt(d, 0) && !HasMarkerAt(d, 2)) d.erase(d.begin(), d.begin() + std::min<size_t>(16, d.size()));
  image.insert(image.end(), d.begin(), d.end());
  return true;
}

}  // namespace

bool GenFilesforMZ5(const std::string& first, const std::string& second, const std::string& output,
                    const std::string& start_address) {
  std::vector<uint8_t> a, b;
  if (!ReadImage(first, true, a) || !ReadImage(second, false, b)) return false;
  if (!EndsWithNoCase(output, ".bin")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bin", output.c_str());
    return false;
  }
  const uint32_t start = HexStrToInt("0x" + start_address);
  // Equal sizes pass: the program then follows without any fill.
  if (a.size() > start) {
    // The program would not land at its own address.
    const std::string text = std::string(kTag) + " the bitstream (" + std::to_string(a.size()) +
                             " bytes) runs past the program's start address 0x" + start_address + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  {
    // The block ends the life of `out` before WriteIntelHex opens the same file by name.
    OutputFile out;
    // Refuses an output that is also an input before anything is opened for writing.
    if (OutputNamesInput(output, {first, second}) || !out.Open(output)) {
      ReportMessage(MSG_PRG, 8002, output.c_str());
      return false;
    }
    std::fwrite(a.data(), 1, a.size(), out.Stream());
    // With 0xF000 bytes and start 0x10000 this writes 4096 fill bytes, which puts the program's
    // first byte at offset 0x10000.
    for (size_t n = a.size(); n < start; ++n) std::fputc(0xFF, out.Stream());
    std::fwrite(b.data(), 1, b.size(), out.Stream());
    if (!out.Commit()) {
      ReportMessage(MSG_PRG, 8002, output.c_str());
      return false;
    }
  }
  cfg::FileFmtConversion settings;
  InitFileFmtConversion(settings);
  // Cuts the three letters after the dot, which relies on the ".bin" check above.
  const std::string hex = output.substr(0, output.size() - 3) + "hex";
  // A failed conversion is reported without failing the call, as the .bin is already in place.
  if (!WriteIntelHex(settings, output, hex, 0)) ReportMessage(MSG_PRG, 8001, kTag, "BinFile2HexFile failed");
  ReportMessage(MSG_PRG, 1003, kTag, "bin", output.c_str());
  return true;
}
