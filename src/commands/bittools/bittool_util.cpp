/*
 * Turns paths, file bytes, 32-bit words and '0'/'1' text into one another for the bitstream tools.
 * An output goes through OpenOutput, then writes to its stream, then CommitOutput;
 * WriteOutputParts runs that sequence for callers that already hold the bytes. Words are split
 * most significant byte first throughout, so the byte writers, WordSink and the CRC helpers agree
 * on one order. Open and commit failures are reported here as message 8002, while WordSink only
 * returns its state and a malformed CPLD file only gives false.
 */
#include "commands/bittools/bittool_util.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "arch/chip_type.h"
#include "arch/device_table.h"
#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/generation_parsers.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace bittool {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// True when the file name (not a folder) ends with `ext`.
bool NameHasExtension(const std::string& path, const std::string& ext) {
  const std::string base = BaseName(path);
  // The strict '>' means a file named just ".bit" has no extension, so ReplaceExtension turns it
  // into ".bit.mc" instead of an empty name plus ".mc".
  return base.size() > ext.size() && EndsWithNoCase(base, ext);
}

}  // namespace

std::string ReplaceExtension(const std::string& path, const std::string& ext, const std::string& new_ext) {
  if (!NameHasExtension(path, ext)) return path + new_ext;
  return path.substr(0, path.size() - ext.size()) + new_ext;
}

std::string AddNameSuffix(const std::string& path, const std::string& ext, const std::string& suffix) {
  if (!NameHasExtension(path, ext)) return path + suffix + ext;
  // The cut is counted from the end of the path, so the extension is copied from the path itself
  // and keeps its letter case.
  const size_t at = path.size() - ext.size();
  return path.substr(0, at) + suffix + path.substr(at);
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  // Binary mode keeps line-end bytes untouched on every platform, so the size measured by seeking
  // matches the bytes read.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ReportMessage(MSG_PRG, 8002, path.c_str());
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  bytes.clear();
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
  }
  return true;
}

bool OpenOutput(OutputFile& out, const std::string& target, const std::string& input) {
  // An empty target is refused before Open is tried; the message then carries an empty name.
  if (target.empty() || !out.Open(target, input)) {
    ReportMessage(MSG_PRG, 8002, target.c_str());
    return false;
  }
  return true;
}

bool CommitOutput(OutputFile& out) {
  // Copied before Commit, so the message can name the target whatever Commit does to the object.
  const std::string target = out.Target();
  if (!out.Commit()) {
    ReportMessage(MSG_PRG, 8002, target.c_str());
    return false;
  }
  return true;
}

bool WriteOutputFile(const std::string& target, const std::string& input, const std::string& bytes) {
  return WriteOutputParts(target, input, {std::string_view(bytes)});
}

bool WriteOutputParts(const std::string& target, const std::string& input,
                      const std::vector<std::string_view>& parts) {
  OutputFile out;
  if (!OpenOutput(out, target, input)) return false;
  for (std::string_view p : parts) {
    // Empty parts are skipped, since an empty view may have a null data pointer. A short write
    // discards the output before the failure is reported, so CommitOutput is not reached.
    if (!p.empty() && std::fwrite(p.data(), 1, p.size(), out.Stream()) != p.size()) {
      out.Discard();
      ReportMessage(MSG_PRG, 8002, target.c_str());
      return false;
    }
  }
  return CommitOutput(out);
}

void AppendWordBytes(std::string& out, uint32_t w) {
  out.push_back(static_cast<char>(w >> 24));
  out.push_back(static_cast<char>(w >> 16));
  out.push_back(static_cast<char>(w >> 8));
  out.push_back(static_cast<char>(w));
}

void AppendWordBytes(std::string& out, const std::vector<uint32_t>& words) {
  const size_t base = out.size();
  out.resize(base + words.size() * 4);
  // The pointer is taken after the resize, which may move the buffer; base keeps the bytes already
  // in `out` ahead of the new ones.
  char* p = out.data() + base;
  for (uint32_t w : words) {
    p[0] = static_cast<char>(w >> 24);
    p[1] = static_cast<char>(w >> 16);
    p[2] = static_cast<char>(w >> 8);
    p[3] = static_cast<char>(w);
    p += 4;
  }
}

std::string CrcValueText(uint32_t crc) {
  std::string t(32, '0');
  // Character i is bit i, the reverse of the usual written order: a CRC of 6 gives "0110" followed
  // by 28 zeros.
  for (int i = 0; i < 32; ++i) t[static_cast<size_t>(i)] = ((crc >> i) & 1) ? '1' : '0';
  return t;
}

std::string CrcBitText(std::string_view bytes) {
  return CrcValueText(GetCrc32Value(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

uint32_t UpdateWordsCrc(uint32_t crc, const std::vector<uint32_t>& words) {
  return UpdateWordsCrc(crc, words.data(), words.size());
}

uint32_t UpdateWordsCrc(uint32_t crc, const uint32_t* words, size_t count) {
  uint8_t b[1024];
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t w = words[i];
    b[k++] = static_cast<uint8_t>(w >> 24);
    b[k++] = static_cast<uint8_t>(w >> 16);
    b[k++] = static_cast<uint8_t>(w >> 8);
    b[k++] = static_cast<uint8_t>(w);
    // The buffer size is a multiple of 4, so k meets it exactly after 256 words and no word is
    // split between two CRC calls.
    if (k == sizeof b) {
      crc = UpdateCrc32Value(crc, b, k);
      k = 0;
    }
  }
  return UpdateCrc32Value(crc, b, k);
}

void WordSink::Put(const uint32_t* w, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t x = w[i];
    buf_.push_back(static_cast<char>(x >> 24));
    buf_.push_back(static_cast<char>(x >> 16));
    buf_.push_back(static_cast<char>(x >> 8));
    buf_.push_back(static_cast<char>(x));
    // The result can be ignored here because ok_ remembers a failure. Whatever is below the limit
    // stays in buf_, so the caller must call Flush once after the last Put.
    if (buf_.size() >= (1u << 20)) Flush();
  }
}

bool WordSink::Flush() {
  // ok_ is never set back to true, so the final Flush also tells of a write that failed earlier.
  // The buffer is emptied either way, which keeps it from growing.
  if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) ok_ = false;
  buf_.clear();
  return ok_;
}

std::string TransferCrcLine(const std::string& line, const std::string& crc_text) {
  // Split at ':' with runs of colons merged: the first non-empty part.
  size_t b = 0;
  while (b < line.size() && line[b] == ':') ++b;
  // An empty line, or one made only of colons, has no name part and comes back unchanged.
  if (b >= line.size()) return line;
  const size_t e = line.find(':', b);
  return line.substr(b, e == std::string::npos ? std::string::npos : e - b) + ": " + crc_text + ";";
}

std::string WordsHex(const std::vector<uint32_t>& words) { return WordsHex(words.data(), words.size()); }

std::string WordsHex(const uint32_t* words, size_t count) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out(count * 8, '0');
  size_t k = 0;
  for (size_t i = 0; i < count; ++i)
    for (int s = 28; s >= 0; s -= 4) out[k++] = kHex[(words[i] >> s) & 0xF];
  return out;
}

std::string BitsToUpperHex(const std::string& bits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  const size_t n = bits.size();
  // A short group goes first so that the later ones are full: "10110" has lead 1, giving "1" then
  // "0110", hence "16".
  size_t lead = n % 4 == 0 ? 4 : n % 4;
  size_t i = 0;
  while (i < n) {
    int v = 0;
    for (size_t k = 0; k < lead && i < n; ++k, ++i) v = (v << 1) | (bits[i] == '1' ? 1 : 0);
    out.push_back(kHex[v]);
    lead = 4;
  }
  return out;
}

bool ReadCpldBitFile(const std::string& path, CpldBitFile& file) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  file.header.clear();
  file.records.clear();
  size_t pos = 0;
  bool ended = false;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    if (nl == std::string::npos) nl = bytes.size();
    std::string line = TrimText(std::string_view(bytes).substr(pos, nl - pos));
    pos = nl + 1;
    file.header.push_back(line);
    if (line.empty()) {
      ended = true;
      break;
    }
  }
  // Without an empty line there is no telling where the records start, so the file is rejected.
  if (!ended) return false;
  while (pos + 2 <= bytes.size()) {
    const uint32_t bits = (static_cast<uint8_t>(bytes[pos]) << 8) | static_cast<uint8_t>(bytes[pos + 1]);
    pos += 2;
    const size_t n = (bits + 7) / 8;
    // Checked before the bytes are read, so a count that runs past the end cannot index outside
    // the buffer.
    if (pos + n > bytes.size()) return false;
    std::string text;
    text.reserve(n * 8);
    for (size_t k = 0; k < n; ++k) {
      const uint8_t b = static_cast<uint8_t>(bytes[pos + k]);
      for (int s = 7; s >= 0; --s) text.push_back(((b >> s) & 1) ? '1' : '0');
    }
    // Whole bytes were expanded, so the padding is cut off here: a count of 12 reads 2 bytes,
    // makes 16 characters and keeps the first 12.
    text.resize(bits);
    file.records.push_back(std::move(text));
    pos += n;
  }
  // A single byte left over cannot hold a count; it ends the loop with pos short of the size and
  // gives false.
  return pos == bytes.size();
}

// The count has two bytes, so `bits` may hold at most 65535 characters. "101" is written as 00 03
// A0.
void AppendRecordBytes(std::string& out, const std::string& bits) {
  const size_t n = bits.size();
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
  for (size_t i = 0; i < n; i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8; ++k) b = static_cast<uint8_t>((b << 1) | (i + k < n && bits[i + k] == '1' ? 1 : 0));
    out.push_back(static_cast<char>(b));
  }
}

// The first matching line with a colon decides: "Feature code: 1A" gives "00011010". A character
// that is not a hex digit gives empty text, the same result as no such line.
std::string FeatureCodeBits(const std::vector<std::string>& header) {
  for (const std::string& line : header) {
    if (!ContainsNoCase(line, "Feature code")) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string hex = TrimText(std::string_view(line).substr(colon + 1));
    std::string bits;
    for (char c : hex) {
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else return {};
      for (int s = 3; s >= 0; --s) bits.push_back(((v >> s) & 1) ? '1' : '0');
    }
    return bits;
  }
  return {};
}

std::unique_ptr<cfg::ParseBit> MakePacketParser(const ChipType& chip, const std::string& path, bool* wide) {
  std::unique_ptr<cfg::ParseBit> parser = cfg::OpenPacketParser(chip, path);
  // `wide` may be null when the caller has no use for it; it is false whenever no parser was made.
  if (wide) *wide = parser && FamilyRowOf(chip).bit_parser == BitParser::kNw3;
  return parser;
}

std::string DeviceOfFile(const std::string& path) {
  std::string device, package;
  GetIdPackageFromFile(path, device, package);
  return device;
}

void DeviceAndPartOfFile(const std::string& path, std::string& device, std::string& part) {
  std::string package;
  device.clear();
  GetIdPackageFromFile(path, device, package);
  part = device;
  if (package.empty() || device.empty() || DeviceTable::Instance().Find(package) == nullptr) return;
  const ChipType of_device(device), of_package(package);
  // Two chips without a die name would compare equal, so the device's die name must be non-empty
  // before a match counts.
  if (!of_device.die_name.empty() && of_package.die_name == of_device.die_name) part = package;
}

}  // namespace bittool
