/*
 * Finds the IDCODE of the chip a programming file is meant for, and whether the file is encrypted.
 * The extension picks the method: header texts name the architecture and package, from which the
 * IDCODE is looked up, while .bin and .svf files yield the IDCODE, from which the names are looked
 * up. The encryption check stands apart and searches the first words for one of two markers.
 */
#include "config/packet/bit_file_id.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>

#include "arch/chip_idcode.h"
#include "bits/bit_text.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

std::string IdText(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

void FromIdcode(uint32_t id, std::string& arch, std::string& package) {
  auto db = cfg::ConfigChipIDCode::Instance();
  arch = db->GetNameByIdcode(id);
  package = db->GetNamesByIdcode(id, false);
}

}  // namespace

// For the header formats arch and package must come in empty: they are not cleared, and a value
// left in them counts as found. An unsupported extension or a file that cannot be opened is
// reported and gives an empty string, while a .bin or .svf file without an IDCODE gives 00000000.
std::string GetIdPackageFromFile(const std::string& file, std::string& arch, std::string& package) {
  const bool header = EndsWithNoCase(file, ".bit") || EndsWithNoCase(file, ".bas") || EndsWithNoCase(file, ".hex") ||
                      EndsWithNoCase(file, ".bmk");
  const bool bin = !header && EndsWithNoCase(file, ".bin");
  const bool svf = !header && !bin && EndsWithNoCase(file, ".svf");
  if (!header && !bin && !svf) {
    ReportMessage(MSG_PRG, 8001, "Fail to get id/package from file: ", file.c_str());
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return {};
  }
  if (header) {
    // A .bit file's text header ends at its first empty line; the binary
    // records after it are not read (a header without a key ends there).
    const bool bit = EndsWithNoCase(file, ".bit");
    std::string line;
    while (std::getline(in, line)) {
      if (bit && TrimText(line).empty()) break;
      if (line.empty() || line.find('#') == std::string::npos) continue;
      const bool is_package = ContainsNoCase(line, "Package");
      const bool is_arch = !is_package && ContainsNoCase(line, "Architecture");
      if (!is_package && !is_arch) continue;
      const size_t colon = line.find(':');
      if (colon == std::string::npos || line.find(':', colon + 1) != std::string::npos) continue;
      (is_package ? package : arch) = TrimText(line.substr(colon + 1));
      if (!package.empty() && !arch.empty()) break;
    }
    // Without either text the lookup would answer the table's first part,
    // an IDCODE that has nothing to do with this file.
    if (arch.empty() && package.empty()) return IdText(0);
    return IdText(cfg::ConfigChipIDCode::Instance()->GetIdcode(arch, package));
  }
  uint32_t id = 0;
  if (bin) {
    uint64_t window = 0;
    int after = -1;  // bytes of the IDCODE read after a marker
    char ch;
    while (in.get(ch)) {
      const uint8_t b = static_cast<uint8_t>(ch);
      if (after >= 0) {
        id = (id << 8) | b;
        if (++after == 4) break;
        continue;
      }
      window = (window << 8) | b;
      // The window slides one byte at a time, so a marker is found at any byte offset. The 31-bit
      // mask lets the first marker match with its top bit set or clear.
      if ((window & 0x7FFFFFFFu) == 0x70000006u || (window & 0xFFFFFFFFu) == 0x90E00002u) after = 0;
    }
    // A file that ends inside the four bytes leaves a partial value, which is dropped.
    if (after != 4) id = 0;
  } else {
    static const std::regex kIr(R"(^SIR\s+(\d+)\s+TDI\s+\(([0-9a-fA-F]+)\).+)");
    static const std::regex kDr(R"(^SDR\s+(\d+)\s+TDI\s+\(([0-9a-fA-F]+)\)\s+TDO\s+\(([0-9a-fA-F]+)\).+)");
    std::string line;
    bool seen_ir = false;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!seen_ir) {
        // SDR lines count only after an SIR line whose TDI value is 6. The first SDR line after it
        // that has a TDO value gives the IDCODE, taken from TDO and not from TDI.
        if (std::regex_match(line, m, kIr) && HexStrToInt(m[2].str()) == 6) seen_ir = true;
      } else if (std::regex_match(line, m, kDr)) {
        id = HexStrToInt(m[3].str());
        break;
      }
    }
  }
  FromIdcode(id, arch, package);
  return IdText(id);
}

bool IsBitFileEncrypted(const std::string& file, std::string* mode) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  if (EndsWithNoCase(file, ".bit")) {
    std::string line;
    while (std::getline(in, line))
      if (TrimText(line).empty()) break;
    // An int keeps EOF distinct from a 0xFF byte. Whitespace after the empty line is skipped so
    // that the words start at the first other byte.
    int c;
    while ((c = in.peek()) != EOF && (c == ' ' || (c >= 0x09 && c <= 0x0D))) in.get();
  }
  // 49 words cover 196 bytes in steps of four, so a marker is seen only at a multiple of four from
  // the start position. A file that ends earlier gives false, and mode is written only on a match.
  for (int k = 0; k < 49; ++k) {
    unsigned char w[4];
    if (!in.read(reinterpret_cast<char*>(w), 4)) return false;
    const uint32_t v = (uint32_t(w[0]) << 24) | (uint32_t(w[1]) << 16) | (uint32_t(w[2]) << 8) | w[3];
    if (v == 0xCC888833u || v == 0xCC555533u) {
      if (mode) *mode = v == 0xCC888833u ? "aes" : "sm4";
      return true;
    }
  }
  return false;
}
