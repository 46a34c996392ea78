// libFuzzer target: the Intel HEX record reader and the image reader, on
// text in memory, with the image written again and read back.
//
// The first byte picks the record length of the writer; the rest is the
// Intel HEX text.  What must hold:
//   - a record line that the record reader accepts, written again from its
//     fields, reads back as the same fields;
//   - every data byte of an accepted file stands in the image at its
//     address minus the start address, and the rest of the image is 0xFF
//     filler (addresses counted without wrapping);
//   - the image written as Intel HEX at its start address and read back is
//     the same bytes at the same start address.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/packet/intel_hex.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"
#include "ui/text_compare.h"

namespace {

constexpr size_t kImageLimit = size_t{1} << 20;

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(TrimText(std::string(text.substr(start, nl - start))));
    start = nl + 1;
  }
  return lines;
}

void CheckRecords(const std::vector<std::string>& lines) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const auto& line : lines) {
    try {
      IntelHexRecord r(line);
      std::vector<uint8_t> bytes = {r.GetByteCount(), static_cast<uint8_t>(r.GetAddress() >> 8),
                                    static_cast<uint8_t>(r.GetAddress()), r.GetRecordType()};
      const std::vector<uint8_t> data = r.GetData();
      FUZZ_CHECK(data.size() == r.GetByteCount(), "record holds another number of bytes than its count");
      bytes.insert(bytes.end(), data.begin(), data.end());
      unsigned sum = 0;
      std::string again = ":";
      for (uint8_t b : bytes) {
        again += kHex[b >> 4];
        again += kHex[b & 15];
        sum += b;
      }
      const uint8_t check = static_cast<uint8_t>(0x100 - (sum & 0xFF));
      again += kHex[check >> 4];
      again += kHex[check & 15];
      IntelHexRecord r2(again);
      FUZZ_CHECK(r2.GetByteCount() == r.GetByteCount() && r2.GetAddress() == r.GetAddress() &&
                     r2.GetRecordType() == r.GetRecordType() && r2.GetData() == data,
                 "record written again reads back different");
    } catch (const std::exception&) {
    }
  }
}

// The image that an accepted file describes, from its lines: address ->
// byte, with 64-bit addresses.  False when the file has a data record of no
// bytes (its place in the image is not settled) or is beyond the limit.
bool Model(const std::vector<std::string>& lines, std::map<uint64_t, uint8_t>& bytes) {
  uint64_t segment = 0, linear = 0;
  for (const auto& line : lines) {
    std::vector<uint8_t> b;
    for (size_t i = 1; i + 1 < line.size(); i += 2) b.push_back(static_cast<uint8_t>(Digit(line[i]) << 4 | Digit(line[i + 1])));
    const size_t count = b[0];
    const uint8_t type = b[3];
    if (type == 0x00) {
      if (count == 0) return false;
      const uint64_t addr = segment + linear + (uint64_t{b[1]} << 8 | b[2]);
      for (size_t i = 0; i < count; ++i) bytes[addr + i] = b[4 + i];
    } else if (type == 0x01) {
      break;
    } else if (type == 0x02) {
      segment = (uint64_t{b[4]} << 8 | b[5]) * 16;
    } else if (type == 0x04) {
      linear = (uint64_t{b[4]} << 8 | b[5]) * 65536;
    }
  }
  return bytes.empty() || bytes.rbegin()->first - bytes.begin()->first < kImageLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size < 1) return 0;
  ErrorMessageKeeper keep;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> lines = Lines(text);
  CheckRecords(lines);

  cfg::FileFmtConversion settings;
  qn_fuzz::MemoryFile in(text.data(), text.size());
  qn_fuzz::SinkFile image(kImageLimit);
  FUZZ_CHECK(in.get() && image.get(), "no memory stream");
  if (!ReadIntelHexStream(settings, in.get(), image.get())) return 0;
  if (image.overflowed()) return 0;
  const std::string bytes = image.bytes();

  std::map<uint64_t, uint8_t> model;
  if (Model(lines, model) && !model.empty()) {
    const uint64_t first = model.begin()->first;
    FUZZ_CHECK(settings.start_address == first, "start address is not the first data byte's");
    FUZZ_CHECK(bytes.size() == model.rbegin()->first + 1 - first, "image of the wrong length");
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto it = model.find(first + i);
      FUZZ_CHECK(static_cast<uint8_t>(bytes[i]) == (it == model.end() ? 0xFF : it->second),
                 "image byte not the file's byte at that address");
    }
  }

  // Written again and read back.
  cfg::FileFmtConversion w;
  w.record_length = data[0] == 0 ? 16 : data[0];
  qn_fuzz::MemoryFile bin(bytes.data(), bytes.size());
  qn_fuzz::SinkFile hex(size_t{64} << 20);
  FUZZ_CHECK(bin.get() && hex.get(), "no memory stream");
  FUZZ_CHECK(WriteIntelHexStream(w, bin.get(), hex.get(), settings.start_address), "image cannot be written");
  const std::string& hex_text = hex.bytes();
  cfg::FileFmtConversion r;
  qn_fuzz::MemoryFile hex_in(hex_text.data(), hex_text.size());
  qn_fuzz::SinkFile back(kImageLimit * 2);
  FUZZ_CHECK(ReadIntelHexStream(r, hex_in.get(), back.get()), "image written cannot be read back");
  FUZZ_CHECK(back.bytes() == bytes, "image read back differs");
  if (!bytes.empty() && settings.start_address != 0) {
    FUZZ_CHECK(r.start_address == settings.start_address, "start address read back differs");
  }
  return 0;
}
