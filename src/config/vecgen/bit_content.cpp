// Bitstream content checks: CPLD .bin bit text cut into content lines, and
// the device, frame geometry and CRC of content lines.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "arch/chip_idcode.h"
#include "arch/chip_type.h"
#include "bits/crc_text.h"
#include "config/frame/frame_geometry.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/func_bit.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr char kFeatureMarker[] = "1111111111011101011001101011101100100010";
constexpr char kSync[] = "11001100010101011010101000110011";

uint32_t BitsValue(const BitLine& l, size_t pos, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && pos + i < l.size(); ++i) v = (v << 1) | (l[pos + i] == '1' ? 1 : 0);
  return v;
}

// CRC-16/ARC and CRC-32/MPEG-2 over a bit text streamed in parts: the text
// left-padded with '0' to whole bytes; CRC-16 takes the first character of a
// group as bit 0, CRC-32 as bit 7.  Bytes are gathered and handed on in runs.
// Only the CRCs asked for are computed (the other keeps its start value).
struct BitCrc {
  BitCrc(bool want16, bool want32) : want16(want16), want32(want32) {}
  const bool want16, want32;
  uint16_t crc16 = 0;
  uint32_t crc32 = 0xFFFFFFFFu;
  uint8_t acc = 0;
  int n = 0;
  uint8_t run[4096];
  size_t run_size = 0;
  void Flush() {
    static const auto kReverse = [] {
      std::array<uint8_t, 256> t{};
      for (int v = 0; v < 256; ++v) {
        uint8_t lsb = 0;
        for (int b = 0; b < 8; ++b) lsb = static_cast<uint8_t>(lsb | (((v >> b) & 1) << (7 - b)));
        t[static_cast<size_t>(v)] = lsb;
      }
      return t;
    }();
    if (want32) crc32 = UpdateCrc32Value(crc32, run, run_size);
    if (want16) {
      for (size_t i = 0; i < run_size; ++i) run[i] = kReverse[run[i]];
      crc16 = UpdateCrc16Value(crc16, run, run_size);
    }
    run_size = 0;
  }
  void Byte(uint8_t msb_first) {
    run[run_size++] = msb_first;
    if (run_size == sizeof run) Flush();
  }
  void Bytes(const uint8_t* p, size_t count) {
    while (count > 0) {
      const size_t k = std::min(count, sizeof run - run_size);
      std::memcpy(run + run_size, p, k);
      run_size += k;
      p += k;
      count -= k;
      if (run_size == sizeof run) Flush();
    }
  }
  // Whole bytes, first bit first, at any bit position.
  void Chunk(const uint8_t* p, size_t count) {
    if (n == 0) {
      Bytes(p, count);
      return;
    }
    for (size_t i = 0; i < count * 8; ++i) Bit((p[i / 8] >> (7 - i % 8)) & 1);
  }
  void Bit(bool one) {
    acc = static_cast<uint8_t>((acc << 1) | (one ? 1 : 0));
    if (++n == 8) {
      Byte(acc);
      acc = 0;
      n = 0;
    }
  }
  void Line(const BitLine& l) {
    const uint8_t* aligned = l.AlignedBytes();
    if (aligned && n == 0 && l.size() % 8 == 0) {
      Bytes(aligned, l.size() / 8);
      return;
    }
    constexpr size_t kChunk = 1 << 16;
    std::string part;
    for (size_t pos = 0; pos < l.size(); pos += kChunk) {
      part.clear();
      l.AppendTo(part, pos, kChunk);
      for (char c : part) Bit(c == '1');
    }
  }
};

bool HasBinaryDigit(const BitLine& l) {
  if (l.IsPacked()) return !l.empty();
  return l.text().find_first_of("01") != std::string::npos;
}

}  // namespace

bool ConvertBitStrToBitContent(const BitLine& bits, BitLines& content, const ChipType& target) {
  if (bits.empty()) {
    ReportMessage(MSG_PRG, 8000, "Bin convert failed.");
    return false;
  }
  const size_t marker = bits.Find(kFeatureMarker);
  if (marker == std::string::npos) {
    content.push_back(bits);
    return true;
  }
  if (marker > 0) content.push_back(bits.Sub(0, marker));
  content.push_back(bits.Sub(marker, 128));
  content.emplace_back(std::string(128, '1'));
  content.emplace_back(std::string(128, '1'));
  const size_t sync = bits.Find(kSync);
  if (sync == std::string::npos) {
    content.clear();
    content.push_back(bits);
    return false;
  }
  content.emplace_back(std::string(kSync));
  size_t pos = sync + 32;
  const size_t end = bits.size();
  bool frames = false;
  uint32_t frame_counter = 0, frame_bits = 0, frame_count = 0;
  auto take = [&](size_t n) {
    n = std::min(n, end - pos);
    content.push_back(bits.Sub(pos, n));
    pos += n;
  };
  // A 0x50 command wider than one data word (command word, data, CRC).
  const size_t wide_0x50 = static_cast<size_t>(FamilyRowOf(target).wide_0x50_bits);
  while (end - pos > 32) {
    const uint32_t code = BitsValue(bits, pos + 1, 7);
    auto cmd = [&](uint32_t c) { return code == c && !frames; };
    if (cmd(0x70)) {  // VERIFY_IDCODE
      const uint32_t id = BitsValue(bits, pos + 32, 32);
      take(80);
      const ChipType found(cfg::ConfigChipIDCode::Instance()->GetNamesByIdcode(id, false));
      if (found.die_name != target.die_name) {
        ReportMessage(MSG_PRG, 8000, "Device mismath.");
        return false;
      }
      if (!GetFrameGeometry(target, frame_count, frame_bits, "ConvertBitStrToBitContent")) return false;
    } else if (cmd(0x71) || cmd(0x60)) {
      take(64);
    } else if (code == 0x77 || code == 0x7F) {
      take(64);
    } else if (cmd(0x47) || cmd(0x42) || cmd(0x5F) || cmd(0x4B)) {
      take(80);
    } else if (cmd(0x50) && wide_0x50 != 0) {
      take(32 + wide_0x50 + 16);
    } else if (!frames && code >= 0x50 && code <= 0x5E) {
      take(80);
    } else if (cmd(0x4C) || cmd(0x4D) || cmd(0x4E) || cmd(0x4F) || cmd(0x43) || cmd(0x48) || cmd(0x41) ||
               cmd(0x4A) || cmd(0x44)) {
      take(80);
    } else if (cmd(0x75)) {
      take(64);
    } else if (cmd(0x6C)) {
      take(32);
      frames = true;
    } else if (code == 0x6D) {
      take(9296);
      frames = false;
    } else if (code == 0x6E) {
      take(end - pos);
      return true;
    } else if (frames) {
      take(frame_bits + 48);
      if (++frame_counter == frame_count) {
        take(120);
        frames = false;
      }
    } else {
      ReportMessage(MSG_PRG, 8000, "Illegal bin file format for CPLD device.");
      return false;
    }
  }
  return true;
}

namespace {

// The state of a content check as the lines come, shared by the check of
// lines in memory and the check that reads a .bit file in blocks: the
// device and frame geometry from an "architecture" header line or from the
// IDCODE after a marker word in the first data line, and the
// "Bitstream CRC" text.
class ContentScan {
 public:
  ContentScan(std::string& device, uint32_t& frame_bits) : device_(device), frame_bits_(frame_bits) {}

  // A trimmed header line (one that holds '#').  False after the message.
  bool Header(const std::string& line) {
    if (ContainsNoCase(line, "architecture")) {
      if (HeaderValue(line, device_)) {
        if (!GetFrameGeometry(ChipType(device_), frame_count_, frame_bits_, "CheckBitContent:")) return false;
      }
    } else if (ContainsNoCase(line, "Bitstream CRC")) {
      HeaderValue(line, crc_text_);
    }
    return true;
  }
  // The value after the only colon of a header line (false without one).
  static bool HeaderValue(const std::string& line, std::string& out) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line.find(':', colon + 1) != std::string::npos) return false;
    out = TrimText(std::string_view(line).substr(colon + 1));
    return true;
  }
  // Whether a data line is to name the device: asked for each data line.
  bool NeedsDevice() const { return device_.empty(); }
  // The device from the first bits (up to 2048, as text) of a data line.
  // False after the message.
  bool DeviceFromData(const std::string& head) {
    static const char kMark1[] = "11110000000000000000000000000110";  // 0xF0000006
    static const char kMark2[] = "10010000111000000000000000000010";  // 0x90E00002
    std::string id;
    for (const char* mark : {kMark1, kMark2}) {
      const size_t at = head.find(mark);
      if (at != std::string::npos) id = head.substr(at + 32, 32);
    }
    if (!id.empty() && id.find_first_not_of("01") == std::string::npos) {
      uint32_t v = 0;
      for (char c : id) v = (v << 1) | (c == '1' ? 1 : 0);
      const std::string name = cfg::ConfigChipIDCode::Instance()->GetNameByIdcode(v);
      if (!name.empty()) device_ = name;
    }
    return GetFrameGeometry(ChipType(device_), frame_count_, frame_bits_, "CheckBitContent:");
  }
  // After the last line.  False after the message.
  bool End(bool any_data) const {
    if (frame_bits_ == 0) {
      ReportMessage(MSG_PRG, 9004, "CheckBitContent:", device_.c_str());
      return false;
    }
    if (!any_data) {
      ReportMessage(MSG_PRG, 8001, "CheckBitContent:", "the bitstream holds no configuration data.");
      return false;
    }
    return true;
  }
  const std::string& crc_text() const { return crc_text_; }

 private:
  std::string& device_;
  uint32_t& frame_bits_;
  uint32_t frame_count_ = 0;
  std::string crc_text_;
};

// Whether the data are to be checked against a "Bitstream CRC" text.
bool WantsCrc(const std::string& crc_text, bool encrypted, bool skip_crc) {
  return crc_text.find('1') != std::string::npos && !encrypted && !skip_crc;
}

// A text of 16 characters can only be the CRC-16, one of 32 only the
// CRC-32: the other is not computed.
BitCrc CrcFor(const std::string& crc_text) { return BitCrc(crc_text.size() == 16, crc_text.size() == 32); }

// The CRC against its text; PRG-5009 and false when it differs.
bool CrcMatches(BitCrc& crc, const std::string& crc_text) {
  crc.Flush();
  if (!(crc.want16 && CrcRegisterText(crc.crc16, 16) == crc_text) &&
      !(crc.want32 && CrcRegisterText(crc.crc32, 32) == crc_text)) {
    ReportMessage(MSG_PRG, 5009);
    return false;
  }
  return true;
}

}  // namespace

bool CheckBitContent(const BitLines& content, std::string& device, uint32_t& frame_bits, bool encrypted,
                     bool skip_crc) {
  ContentScan scan(device, frame_bits);
  // The data lines, pointed to (packed ones as they stand, text ones trimmed
  // into `trimmed`): a bitstream of many lines is not copied.
  std::vector<const BitLine*> data;
  data.reserve(content.size());
  std::deque<BitLine> trimmed;
  for (const BitLine& raw : content) {
    if (raw.IsHeader()) {
      if (!scan.Header(TrimText(raw.text()))) return false;
      continue;
    }
    const BitLine* kept = &raw;
    if (!raw.IsPacked()) kept = &trimmed.emplace_back(TrimText(raw.text()));
    const BitLine& line = *kept;
    if (!HasBinaryDigit(line)) {
      if (kept != &raw) trimmed.pop_back();
      continue;
    }
    data.push_back(kept);
    if (scan.NeedsDevice() && !scan.DeviceFromData(line.Substr(0, 2048))) return false;
  }
  if (!scan.End(!data.empty())) return false;
  if (WantsCrc(scan.crc_text(), encrypted, skip_crc)) {
    size_t total = 0;
    for (const BitLine* l : data) total += l->size();
    BitCrc crc = CrcFor(scan.crc_text());
    for (size_t k = 0; k < (8 - total % 8) % 8; ++k) crc.Bit(false);
    for (const BitLine* l : data) crc.Line(*l);
    if (!CrcMatches(crc, scan.crc_text())) return false;
  }
  return true;
}

namespace {

// Sync words that open a configuration stream: plain, AES and SM4.
constexpr uint32_t kStreamSyncWords[] = {cfg::kSyncWord, 0xCC888833u, 0xCC555533u};

bool IsStreamSync(uint32_t w) {
  for (uint32_t s : kStreamSyncWords)
    if (w == s) return true;
  return false;
}

}  // namespace

bool CheckStreamHasConfigData(const std::string& file) {
  cfg::FuncBit reader(file);
  if (!reader.IsOpen()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  if (reader.Kind() == cfg::kBitFileOther) return true;
  bool sync = false, data = false;
  try {
    if (reader.Kind() != cfg::kBitFileBin) reader.SkipHeaderLines(nullptr);
    while (!data && !reader.Eof() && !reader.Fail()) {
      const uint32_t w = reader.ReadWord();
      if (reader.Fail()) break;
      if (!sync) sync = IsStreamSync(w);
      else data = w != cfg::kNoopWord;
    }
  } catch (const std::invalid_argument&) {
    return true;  // a malformed word is the stream reader's to report
  }
  if (data) return true;
  const std::string text = file + (sync ? " holds no configuration data after its sync word."
                                        : " holds no configuration data (no sync word found).");
  ReportMessage(MSG_PRG, 8001, "CheckBitContent:", text.c_str());
  return false;
}

namespace {

// A file read in blocks of 1 MiB: the check of a large .bit holds one
// block, not the file.
class FileBlocks {
 public:
  static constexpr size_t kSize = size_t{1} << 20;
  explicit FileBlocks(std::FILE* f) : f_(f), buf_(kSize) {}

  // Makes at least `n` bytes (n <= kSize) stand at Data(), fewer only at
  // the end of the file; the count that stand there.
  size_t Have(size_t n) {
    if (end_ - pos_ >= n || eof_) return end_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < n && !eof_) {
      const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
      end_ += got;
      if (got == 0) {
        eof_ = true;
        failed_ = std::ferror(f_) != 0;
      }
    }
    return end_ - pos_;
  }
  const uint8_t* Data() const { return buf_.data() + pos_; }
  void Skip(size_t n) { pos_ += n; }
  // The next line up to '\n' (not kept); false at the end of the file.
  bool Line(std::string& line) {
    line.clear();
    if (Have(1) == 0) return false;
    for (size_t n; (n = Have(1)) > 0;) {
      const auto* p = Data();
      const void* nl = std::memchr(p, '\n', n);
      const size_t k = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - p) : n;
      line.append(reinterpret_cast<const char*>(p), k);
      Skip(nl ? k + 1 : k);
      if (nl) break;
    }
    return true;
  }
  void Rewind() {
    std::rewind(f_);
    pos_ = end_ = 0;
    eof_ = failed_ = false;
  }
  bool Failed() const { return failed_; }

 private:
  std::FILE* f_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

bool HasDigitText(const std::string& line) { return line.find_first_of("01") != std::string::npos; }

// Bytes as bit text, first bit first.
std::string BitText(const uint8_t* p, size_t n) {
  std::string text(n * 8, '0');
  for (size_t i = 0; i < n * 8; ++i)
    if ((p[i / 8] >> (7 - i % 8)) & 1) text[i] = '1';
  return text;
}

// The content check of a record .bit file read in blocks: the lines the
// .bit reader makes of it (the header lines up to the first empty one, then
// the records; with a record length 0x2537 the rest of the file as one
// line; an encrypted stream (`encrypted_stream`) as one line after the
// header), checked as CheckBitContent checks them, with the same results
// and messages.  `encrypted` leaves the CRC unchecked.
bool CheckRecordBitFile(const std::string& file, bool encrypted_stream, bool encrypted) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(file.c_str(), "rb"));
  if (!f) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  FileBlocks in(f.get());
  // First the header lines alone: the CRC text and the bits of the text
  // data lines among them, which set the zero bits that lead the CRC.
  std::string line, crc_text;
  size_t text_bits = 0;
  while (in.Line(line)) {
    line = TrimText(line);
    if (line.empty()) break;
    if (line.find('#') != std::string::npos) {
      if (!ContainsNoCase(line, "architecture") && ContainsNoCase(line, "Bitstream CRC"))
        ContentScan::HeaderValue(line, crc_text);
    } else if (HasDigitText(line)) {
      text_bits += line.size();
    }
  }
  if (in.Failed()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  const bool check_crc = WantsCrc(crc_text, encrypted, false);
  BitCrc crc = CrcFor(crc_text);
  if (check_crc)
    for (size_t k = 0; k < (8 - text_bits % 8) % 8; ++k) crc.Bit(false);

  std::string device;
  uint32_t frame_bits = 0;
  ContentScan scan(device, frame_bits);
  bool any_data = false;
  // A data line of `n` bytes at in.Data(), or its first piece.
  auto data_bytes = [&](size_t n) {
    any_data = true;
    return !scan.NeedsDevice() || scan.DeviceFromData(BitText(in.Data(), std::min<size_t>(n, 256)));
  };
  in.Rewind();
  while (in.Line(line)) {
    line = TrimText(line);
    if (line.empty()) break;
    if (line.find('#') != std::string::npos) {
      if (!scan.Header(line)) return false;
    } else if (HasDigitText(line)) {
      any_data = true;
      if (scan.NeedsDevice() && !scan.DeviceFromData(line.substr(0, 2048))) return false;
      if (check_crc) crc.Line(BitLine(line));
    }
  }
  while (in.Have(1) > 0 && IsTrimSpace(static_cast<char>(in.Data()[0]))) in.Skip(1);
  if (encrypted_stream) {
    // One line, the rest of the file; its CRC is not checked.
    if (const size_t n = in.Have(256); n > 0 && !data_bytes(n)) return false;
  } else {
    // Without a CRC to check, the lines after the first data line that
    // names the device change nothing: they are not read.
    while ((check_crc || !any_data || scan.NeedsDevice()) && in.Have(2) >= 2) {
      const uint32_t len = (uint32_t{in.Data()[0]} << 8) | in.Data()[1];
      in.Skip(2);
      if (len == 0x2537) {
        if (const size_t n = in.Have(256); n > 0 && !data_bytes(n)) return false;
        if (check_crc)
          for (size_t n; (n = in.Have(1)) > 0; in.Skip(n)) crc.Chunk(in.Data(), n);
        break;
      }
      const size_t n = std::min<size_t>(len / 8, in.Have(len / 8));
      if (n > 0) {
        if (!data_bytes(n)) return false;
        if (check_crc) crc.Chunk(in.Data(), n);
      }
      in.Skip(n);
    }
  }
  if (in.Failed()) {
    ReportMessage(MSG_PRG, 8002, file.c_str());
    return false;
  }
  if (!scan.End(any_data)) return false;
  return !check_crc || CrcMatches(crc, crc_text);
}

}  // namespace

bool CheckBitFileContent(const std::string& file, const ChipType& chip, bool encrypted) {
  if (!FamilyRowOf(chip).flash_based) return CheckStreamHasConfigData(file);
  const bool bit = EndsWithNoCase(file, ".bit"), bas = EndsWithNoCase(file, ".bas");
  if (!bit && !bas) return true;  // a .bin image carries no header to check against
  if (bit) {
    const bool encrypted_stream = IsBitFileEncrypted(file);
    return CheckRecordBitFile(file, encrypted_stream, encrypted || encrypted_stream);
  }
  // The readers count the data bits of the last bit_to_vec run: left as they were.
  const int32_t data_count = cfg::Gen().BitDataCount;
  BitInput input;
  const bool read = ReadBasInput(file, BitInputOptions{}, input);
  cfg::Gen().BitDataCount = data_count;
  if (!read) return false;
  std::string device;
  uint32_t frame_bits = 0;
  return CheckBitContent(input.lines, device, frame_bits, encrypted || input.encrypted, false);
}
