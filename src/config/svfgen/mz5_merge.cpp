#include "config/svfgen/mz5_merge.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "arch/chip_type.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "config/cfgreg/device_caps.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/intel_hex.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "GenFilesforMZ5:";

bool ReadAll(const std::string& file, std::vector<uint8_t>& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.insert(out.end(), buf, buf + n);
  return true;
}

// Bit text (whole bytes, first character most significant) appended as bytes.
void AppendBits(const std::string& bits, std::vector<uint8_t>& out) {
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (bits[i + k] == '1' ? 1 : 0));
    out.push_back(b);
  }
}

bool ReadBitImage(const std::string& file, std::vector<uint8_t>& image) {
  std::vector<uint8_t> d;
  if (!ReadAll(file, d)) return false;
  size_t pos = 0;
  std::string feature;
  while (pos < d.size()) {
    size_t end = pos;
    while (end < d.size() && d[end] != '\n') ++end;
    const std::string line = TrimText(std::string_view(reinterpret_cast<const char*>(d.data()) + pos, end - pos));
    pos = end < d.size() ? end + 1 : end;
    if (line.empty()) break;
    if (line.find('#') == std::string::npos || !ContainsNoCase(line, "Feature code")) continue;
    std::vector<std::string> parts(1);
    for (char c : line) {
      if (c == ':')
        parts.emplace_back();
      else
        parts.back() += c;
    }
    const std::string bits = HexToBin(parts.size() == 2 ? TrimText(parts[1]) : std::string());
    feature.clear();
    if (bits.size() > 16) {
      feature = bits.substr(0, bits.size() - 16);
      if (GetCrc16BitString(feature) != bits.substr(bits.size() - 16)) {
        ReportMessage(MSG_PRG, 5008);
        feature.clear();
      }
    } else {
      ReportMessage(MSG_PRG, 5008);
    }
  }
  {
    if (feature.size() != 128) {
      ReportMessage(MSG_PRG, 5002, static_cast<int>(feature.size()));
      feature = GetDefaultFeatureRowByName("mz5_6");
    }
    AppendBits(feature, image);
  }
  while (pos < d.size() && (d[pos] == ' ' || (d[pos] >= 9 && d[pos] <= 13))) ++pos;
  if (IsBitFileEncrypted(file)) {
    image.insert(image.end(), d.begin() + static_cast<long>(pos), d.end());
    return true;
  }
  while (pos + 2 <= d.size()) {
    const uint32_t n = (uint32_t{d[pos]} << 8) | d[pos + 1];
    pos += 2;
    if (n == 9527) {
      image.insert(image.end(), d.begin() + static_cast<long>(pos), d.end());
      return true;
    }
    const size_t bytes = std::min<size_t>(n / 8, d.size() - pos);
    image.insert(image.end(), d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + bytes));
    pos += bytes;
  }
  return true;
}

bool ReadImage(const std::string& file, bool first, std::vector<uint8_t>& image) {
  if (EndsWithNoCase(file, ".bit")) return ReadBitImage(file, image);
  if (!EndsWithNoCase(file, ".bin")) return true;
  std::vector<uint8_t> d;
  if (!ReadAll(file, d)) return false;
  if (!first) {
    image = std::move(d);
    return true;
  }
  static const uint8_t kMarker[5] = {0xFF, 0xDD, 0x66, 0xBB, 0x22};
  auto at = [&](size_t o) { return d.size() >= o + 5 && std::equal(kMarker, kMarker + 5, d.begin() + static_cast<long>(o)); };
  if (at(0) || at(2))
    image = std::move(d);
  else if (d.size() > 16)
    image.assign(d.begin() + 16, d.end());
  return true;
}

}  // namespace

bool GenFilesforMZ5(const std::string& first, const std::string& second, const std::string& output,
                    const std::string& start_hex) {
  std::vector<uint8_t> a, b;
  if (!ReadImage(first, true, a) || !ReadImage(second, false, b)) return false;
  if (!EndsWithNoCase(output, ".bin")) {
    ReportMessage(MSG_PRG, 8003, kTag, "bin", output.c_str());
    return false;
  }
  const uint32_t start = HexStrToInt("0x" + start_hex);
  if (a.size() > start) {
    // The program would not land at its own address.
    const std::string text = std::string(kTag) + " the bitstream (" + std::to_string(a.size()) +
                             " bytes) runs past the program's start address 0x" + start_hex + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  OutputFile out;
  if (!out.Open(output, first) || IsSameFile(output, second)) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  std::fwrite(a.data(), 1, a.size(), out.Stream());
  for (size_t n = a.size(); n < start; ++n) std::fputc(0xFF, out.Stream());
  std::fwrite(b.data(), 1, b.size(), out.Stream());
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  cfg::FileFmtConversion settings;
  if (!WriteIntelHex(settings, output, output.substr(0, output.size() - 3) + "hex", 0))
    ReportMessage(MSG_PRG, 8001, kTag, "BinFile2HexFile failed");
  ReportMessage(MSG_PRG, 1003, kTag, "bin", output.c_str());
  return true;
}
