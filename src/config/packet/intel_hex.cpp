#include "config/packet/intel_hex.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "bits/bit_text.h"
#include "bits/output_file.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

int HexDigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Two characters at `pos` as one byte; a character that is not a hex digit
// counts as 0, as HexStrToInt does.
uint8_t PairAt(const std::string& s, size_t pos) {
  int hi = HexDigitValue(s[pos]);
  int lo = HexDigitValue(s[pos + 1]);
  return static_cast<uint8_t>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
}

// Appends ":" + bytes as upper-case pairs + checksum + CR LF.
void AppendRecord(std::string& out, const uint8_t* bytes, size_t n) {
  out.push_back(':');
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kHexUpper[bytes[i] >> 4]);
    out.push_back(kHexUpper[bytes[i] & 0xF]);
    sum += bytes[i];
  }
  uint8_t check = static_cast<uint8_t>(0x100 - (sum & 0xFF));
  out.push_back(kHexUpper[check >> 4]);
  out.push_back(kHexUpper[check & 0xF]);
  out.push_back('\r');
  out.push_back('\n');
}

void AppendLinearAddress(std::string& out, uint32_t hi) {
  uint8_t rec[6] = {0x02, 0x00, 0x00, 0x04, static_cast<uint8_t>(hi >> 8), static_cast<uint8_t>(hi)};
  AppendRecord(out, rec, sizeof rec);
}

void ReportHexError(const char* text) { ReportMessage(MSG_PRG, 8000, text); }

}  // namespace

IntelHexRecord::IntelHexRecord(const std::string& line) {
  if (line.empty() || line[0] != ':') throw std::runtime_error("Not start with :");
  if (line.size() < 9) throw std::out_of_range("Intel HEX line too short");
  byte_count_ = static_cast<uint8_t>(HexStrToInt(line.substr(1, 2)));
  address_ = static_cast<uint16_t>(HexStrToInt(line.substr(3, 4)));
  record_type_ = static_cast<uint8_t>(HexStrToInt(line.substr(7, 2)));
  unsigned sum = byte_count_ + (address_ >> 8) + (address_ & 0xFF) + record_type_;
  // The data bytes and the checksum after them must all be there: a line cut
  // short would otherwise take its last data byte for the checksum.
  if (line.size() < 11 + 2 * size_t{byte_count_}) throw std::out_of_range("Intel HEX line too short");
  // Characters between the data and the checksum are bytes the count does
  // not own: a record of no bytes that carries data is no record.
  if (line.size() > 11 + 2 * size_t{byte_count_}) throw std::runtime_error("Intel HEX line longer than its byte count");
  data_.reserve(byte_count_);
  for (size_t i = 0; i < byte_count_; ++i) {
    uint8_t b = static_cast<uint8_t>(HexStrToInt(line.substr(9 + 2 * i, 2)));
    data_.push_back(b);
    sum += b;
  }
  checksum_ = static_cast<uint8_t>(HexStrToInt(line.substr(line.size() - 2, 2)));
  if (((sum + checksum_) & 0xFF) != 0) throw std::runtime_error("CRC check error");
}

bool WriteIntelHex(cfg::FileFmtConversion& settings, const std::string& bin_file, const std::string& hex_file,
                   uint32_t start_address) {
  std::FILE* in = std::fopen(bin_file.c_str(), "rb");
  if (in == nullptr) {
    ReportMessage(MSG_PRG, 8002, bin_file.c_str());
    return false;
  }
  OutputFile out;
  if (!out.Open(hex_file, bin_file)) {
    std::fclose(in);
    ReportMessage(MSG_PRG, 8002, hex_file.c_str());
    return false;
  }
  const bool read_ok = WriteIntelHexStream(settings, in, out.Stream(), start_address);
  std::fclose(in);
  if (!read_ok) {
    ReportMessage(MSG_PRG, 8002, bin_file.c_str());
    return false;
  }
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, hex_file.c_str());
    return false;
  }
  return true;
}

bool WriteIntelHexStream(cfg::FileFmtConversion& settings, std::FILE* in, std::FILE* out, uint32_t start_address) {
  // A record length of 0 would never move on; use the usual 16.
  const size_t rec_len = settings.record_length == 0 ? 16 : settings.record_length;
  uint32_t hi = start_address >> 16;
  uint32_t lo = start_address & 0xFFFF;

  std::string text;
  text.reserve(1 << 20);
  AppendLinearAddress(text, hi);

  std::vector<uint8_t> chunk(1 << 16);
  size_t have = 0;   // bytes in chunk
  size_t pos = 0;    // next unread byte in chunk
  bool eof = false;
  uint8_t rec[4 + 255];
  for (;;) {
    // A record never crosses a 64 KiB boundary: at most the bytes up to it.
    size_t want = rec_len;
    if (lo + want > 0x10000) want = 0x10000 - lo;
    if (have - pos < want && !eof) {
      std::copy(chunk.begin() + pos, chunk.begin() + have, chunk.begin());
      have -= pos;
      pos = 0;
      size_t got = std::fread(chunk.data() + have, 1, chunk.size() - have, in);
      have += got;
      if (got == 0 || std::feof(in) || std::ferror(in)) eof = true;
      continue;
    }
    size_t n = std::min(want, have - pos);
    if (n == 0) break;
    rec[0] = static_cast<uint8_t>(n);
    rec[1] = static_cast<uint8_t>(lo >> 8);
    rec[2] = static_cast<uint8_t>(lo);
    rec[3] = 0x00;
    std::copy(chunk.begin() + pos, chunk.begin() + pos + n, rec + 4);
    AppendRecord(text, rec, 4 + n);
    pos += n;
    if (lo + n == 0x10000) {
      ++hi;
      lo = 0;
      AppendLinearAddress(text, hi);
    } else {
      lo += static_cast<uint32_t>(n);
    }
    if (text.size() > (1 << 20) - 1024) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
    if (n < want) break;  // the short last block
  }
  const bool read_error = std::ferror(in) != 0;
  text += ":00000001FF\r\n";
  std::fwrite(text.data(), 1, text.size(), out);
  return !read_error;
}

namespace {

// Parses one trimmed line into its bytes (count, address, type, data,
// checksum); reports PRG-8000 and gives false when it is malformed.
bool ParseHexLine(const cfg::FileFmtConversion& settings, const std::string& line, std::vector<uint8_t>& bytes) {
  if (line.size() < settings.min_line_length || line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) {
    ReportHexError("hex file row length error!");
    return false;
  }
  bytes.clear();
  for (size_t i = 1; i + 1 < line.size(); i += 2) bytes.push_back(PairAt(line, i));
  size_t count = bytes[0];
  // count, two address bytes, type, data, checksum
  if (bytes.size() < count + 5) {
    ReportHexError("hex file row length error!");
    return false;
  }
  unsigned sum = 0;
  for (size_t i = 0; i < count + 4; ++i) sum += bytes[i];
  if (static_cast<uint8_t>(0x100 - (sum & 0xFF)) != bytes[count + 4]) {
    ReportHexError("hex file checksum error!");
    return false;
  }
  return true;
}

}  // namespace

bool ReadIntelHex(cfg::FileFmtConversion& settings, const std::string& hex_file, const std::string& bin_file) {
  std::FILE* in = std::fopen(hex_file.c_str(), "rb");
  if (in == nullptr) {
    ReportMessage(MSG_PRG, 8002, hex_file.c_str());
    return false;
  }
  OutputFile out;
  if (!out.Open(bin_file, hex_file)) {
    std::fclose(in);
    ReportMessage(MSG_PRG, 8002, bin_file.c_str());
    return false;
  }
  const bool ok = ReadIntelHexStream(settings, in, out.Stream());
  std::fclose(in);
  if (!ok) return false;  // the temporary output goes with `out`
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, bin_file.c_str());
    return false;
  }
  return true;
}

bool ReadIntelHexStream(cfg::FileFmtConversion& settings, std::FILE* in, std::FILE* out) {
  std::vector<uint8_t> bytes;
  std::string raw;
  std::vector<uint8_t> filler;
  // Addresses are counted without wrapping: the image holds 32-bit
  // addresses, a record beyond them is refused, not folded back to 0.
  uint64_t current = settings.current_address;
  bool ok = true;
  char* buf = nullptr;
  size_t buf_size = 0;
  for (;;) {
    // One line up to its line feed, however long, with every byte it holds
    // (a NUL byte does not end it).
    const ssize_t got = getline(&buf, &buf_size, in);
    if (got < 0) break;  // end of the file
    raw.assign(buf, static_cast<size_t>(got));
    std::string line = TrimText(raw);
    if (!ParseHexLine(settings, line, bytes)) {
      ok = false;
      break;
    }
    size_t count = bytes[0];
    uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
    uint8_t type = bytes[3];
    const uint8_t* data = bytes.data() + 4;
    if (type == 0x00) {
      const uint64_t addr = uint64_t{settings.segment_base} + settings.linear_base + offset;
      if (addr + count > (uint64_t{1} << 32)) {
        ReportHexError("hex file address error!");
        ok = false;
        break;
      }
      if (current == 0) {
        current = addr;
        if (settings.first_data) settings.start_address = static_cast<uint32_t>(addr);
      }
      settings.first_data = 0;
      if (addr < current) {
        // Records must come in ascending order: a record below what was
        // already written cannot be placed in a sequential image.
        ReportHexError("hex file address error!");
        ok = false;
        break;
      }
      if (addr > current) {
        uint32_t gap = static_cast<uint32_t>(addr - current);
        filler.assign(std::min<uint32_t>(gap, 1u << 20), 0xFF);
        while (gap > 0) {
          uint32_t n = std::min<uint32_t>(gap, static_cast<uint32_t>(filler.size()));
          std::fwrite(filler.data(), 1, n, out);
          gap -= n;
        }
      }
      std::fwrite(data, 1, count, out);
      current = addr + count;
      settings.current_address = static_cast<uint32_t>(current);
    } else if (type == 0x01) {
      break;
    } else if (type == 0x02 || type == 0x04) {
      if (count < 2) {
        ReportHexError("hex file row length error!");
        ok = false;
        break;
      }
      uint32_t value = (uint32_t{data[0]} << 8) | data[1];
      if (type == 0x02) settings.segment_base = value * 16;
      else settings.linear_base = value * 65536;
    } else if (type == 0x03 || type == 0x05) {
      // start addresses: not part of the image
    } else {
      ReportHexError("hex file record type error!");
      ok = false;
      break;
    }
  }
  std::free(buf);
  return ok;
}
