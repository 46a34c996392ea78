/*
 * Splits a package file into its header fields and computes the check bits of a configuration
 * frame held as '0' and '1' text. ReadPackageHeader loads the whole file and cuts it by a layout
 * table, using Field to reach each target by index. CalcFrameEcc works apart from that and changes
 * the frame in place.
 */
#include "config/vecgen/package_header.h"

#include <cstdio>
#include <sys/stat.h>

#include "bits/bit_text.h"
#include "ui/message.h"

namespace {

void ReportText(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

}  // namespace

size_t PackageMinimumSize() {
  size_t total = 0;
  for (const PackageField& f : kPackageHeaderLayout) total += f.length;
  return total;
}

// The array order must match the layout table. An index past the end gives the last field.
std::vector<uint8_t>& PackageHeader::Field(size_t index) {
  std::vector<uint8_t>* fields[] = {&ok_flag, &version0, &pq_self_define, &dummy2,
                                    &version1, &wrt_self_define, &bin_with_header};
  return *fields[index < kPackageFieldCount ? index : kPackageFieldCount - 1];
}

bool ReadPackageHeader(const std::string& file, const PackageField* layout, size_t count, size_t min_size,
                       PackageHeader& header) {
  std::FILE* in = std::fopen(file.c_str(), "rb");
  struct stat st {};
  if (!in || ::fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (in) std::fclose(in);
    ReportText("Open file: " + file + " failed.");
    return false;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool read_error = std::ferror(in) != 0;
  std::fclose(in);
  if (read_error) {
    ReportText("Open file: " + file + " failed.");
    return false;
  }
  if (bytes.size() < min_size) {
    ReportText("Input file " + file + " size is: " + std::to_string(st.st_size) + " < min require size " +
               std::to_string(min_size));
    return false;
  }
  // Filled apart from the caller's header, which stays unchanged on failure.
  PackageHeader out;
  for (size_t i = 0; i < count && i < kPackageFieldCount; ++i) {
    // Both ends are clamped: in a 10-byte file, offset 8 with length 4 yields two bytes, and
    // offset 12 none.
    const size_t begin = layout[i].offset < bytes.size() ? layout[i].offset : bytes.size();
    // The last field takes everything to the end of the file.
    size_t end = i + 1 == kPackageFieldCount ? bytes.size() : begin + layout[i].length;
    if (end > bytes.size()) end = bytes.size();
    out.Field(i).assign(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  header = std::move(out);
  return true;
}

bool IsEccFrameText(const std::string& frame) {
  if (frame.size() != kEccFrameBits) return false;
  for (char c : frame)
    if (c != '0' && c != '1') return false;
  return true;
}

// Old check bits are left out of the sum, so running it again gives the same result. A bad frame
// returns "" unchanged.
std::string CalcFrameEcc(std::string& frame) {
  if (!IsEccFrameText(frame)) {
    ReportText("CalcFrameEcc: a frame is " + std::to_string(kEccFrameBits) + " characters 0 or 1, got " +
               std::to_string(frame.size()) + " characters.");
    return "";
  }
  uint32_t acc = 0;
  for (size_t k = 0; k < kEccFrameBits / 8; ++k) {
    uint32_t v = 0;
    for (size_t b = 0; b < 8; ++b) v = (v << 1) | (frame[8 * k + b] == '1' ? 1u : 0u);
    if (k == 88) v &= 0x07u;  // bits 7..3 hold code bits
    if (k == 89) v = 0;       // the whole byte holds code bits
    for (uint32_t j = 0; j < 8; ++j)
      if (v & (1u << j)) acc ^= j;
    const uint32_t parity = static_cast<uint32_t>(__builtin_popcount(v) & 1);
    // The jump from 255 at k = 126 to 257 at k = 127 skips 256, a code with a single bit set.
    const uint32_t code = k <= 126 ? static_cast<uint32_t>(k) + 129 : static_cast<uint32_t>(k) + 130;
    if (parity) {
      // An even number of ones would cancel the code, so it is added only for odd parity.
      acc ^= (code & 0x1FFu) << 3;
      acc ^= 1u << 12;
    }
  }
  // Makes the ones in data and check bits even in total. A lone '1' at character 0 gives 0x140F,
  // then 0x40F here: one data bit plus five check bits.
  acc ^= static_cast<uint32_t>(__builtin_popcount(acc & 0xFFFu) & 1) << 12;
  auto bit = [acc](int i) { return ((acc >> i) & 1u) ? '1' : '0'; };
  for (int i = 0; i < 5; ++i) frame[704 + i] = bit(4 - i);   // 704..708 = bits 4..0
  for (int i = 0; i < 8; ++i) frame[712 + i] = bit(12 - i);  // 712..719 = bits 12..5
  return BinStrToHexStr(frame.substr(712, 8) + frame.substr(704, 5));
}
