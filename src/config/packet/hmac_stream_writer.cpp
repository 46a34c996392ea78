#include "config/packet/hmac_stream_writer.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "config/packet/crypto/secure_wipe.h"
#include "config/packet/crypto/sha256.h"
#include "config/packet/func_bit.h"
#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "ui/message.h"
#include "ui/product.h"
#include "ui/text_compare.h"

namespace {

constexpr size_t kKeyDigits = 64;
// A key file's first line is read up to this length; a longer run of hex
// digits is refused by its length anyway.
constexpr size_t kKeyLineMax = 1 << 16;

std::string NowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4d/%02d/%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return buf;
}

// Replaces the first occurrence (letter case ignored) of `value` in `line`.
void ReplaceValue(std::string& line, const std::string& value, const std::string& with) {
  if (value.empty()) {
    size_t colon = line.find(':');
    if (colon != std::string::npos) line = line.substr(0, colon + 1) + " " + with;
    return;
  }
  size_t at = ToLowerText(line).find(ToLowerText(value));
  if (at != std::string::npos) line.replace(at, value.size(), with);
}

void AppendBe(std::vector<uint8_t>& out, uint32_t w) {
  out.push_back(static_cast<uint8_t>(w >> 24));
  out.push_back(static_cast<uint8_t>(w >> 16));
  out.push_back(static_cast<uint8_t>(w >> 8));
  out.push_back(static_cast<uint8_t>(w));
}

void HashWords(Sha256Context* ctx, const uint32_t* words, size_t count) {
  uint8_t buf[4096];
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    buf[n++] = static_cast<uint8_t>(w >> 24);
    buf[n++] = static_cast<uint8_t>(w >> 16);
    buf[n++] = static_cast<uint8_t>(w >> 8);
    buf[n++] = static_cast<uint8_t>(w);
    if (n == sizeof buf) {
      Sha256Update(ctx, buf, n);
      n = 0;
    }
  }
  Sha256Update(ctx, buf, n);
  SecureWipe(buf, sizeof buf);
}

}  // namespace

void HmacStreamWriter::Report(const char* format, ...) {
  char text[1000];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  ReportMessage(MSG_PRG, 8100, text);
}

HmacStreamWriter::HmacStreamWriter(const std::string& input_file, const std::string& output_file)
    : input_name_(input_file), output_name_(output_file) {
  reader_ = std::make_unique<cfg::FuncBit>(input_file);
  if (!reader_->IsOpen()) {
    Report("cannot open the input bit file %s", input_file.c_str());
    return;
  }
  if (output_file.empty()) return;
  // The output goes to a temporary name until it is complete; it is never
  // the input itself.
  if (!output_.Open(output_file, input_file)) {
    output_failed_ = true;
    Report("cannot generate the hmac bit file %s", output_file.c_str());
    ReportMessage(MSG_PRG, 8002, output_file.c_str());
  }
}

HmacStreamWriter::HmacStreamWriter(std::unique_ptr<cfg::FuncBit> reader) : reader_(std::move(reader)) {
  input_name_ = reader_->FileName();
  if (!reader_->IsOpen()) Report("cannot open the input bit file %s", input_name_.c_str());
}

HmacStreamWriter::~HmacStreamWriter() {
  SecureWipe(key_);
  // The buffer holds the key blocks (key XOR pad).
  if (!words_.empty()) SecureWipe(words_.data(), words_.size() * sizeof(uint32_t));
}

bool HmacStreamWriter::ReadKeyFile(const std::string& key_file) {
  if (!reader_->IsOpen() || output_failed_) return false;
  // The key file is an input too: the output never replaces it.
  if (!output_name_.empty() && IsSameFile(output_name_, key_file)) {
    output_failed_ = true;
    output_.Discard();
    Report("cannot generate the hmac bit file %s", output_name_.c_str());
    ReportMessage(MSG_PRG, 8002, output_name_.c_str());
    return false;
  }
  std::FILE* f = std::fopen(key_file.c_str(), "rb");
  if (f == nullptr) {
    Report("cannot open the hmac key file %s", key_file.c_str());
    return false;
  }
  // The stream reads through a buffer of our own, wiped after closing.
  char io_buffer[512];
  std::setvbuf(f, io_buffer, _IOFBF, sizeof io_buffer);
  std::string line;
  line.reserve(kKeyLineMax);
  bool any = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kKeyLineMax) line.push_back(static_cast<char>(c));
  }
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  SecureWipe(io_buffer, sizeof io_buffer);
  if (read_failed) {
    SecureWipe(line);
    Report("cannot open the hmac key file %s", key_file.c_str());
    return false;
  }
  if (!any) {
    // An empty file holds a key of no digits.
    Report("the hmac key should consist of 64 bit hex data, current is %d bit", 0);
    return false;
  }
  bool ok = CheckKey(line);
  SecureWipe(line);
  return ok;
}

bool HmacStreamWriter::CheckKey(const std::string& line) {
  size_t run = 0;
  while (run < line.size() && std::isxdigit(static_cast<unsigned char>(line[run]))) ++run;
  if (run == 0) {
    // The line may hold key material: it is not shown.
    Report("wrong hex format value %s", "(key file content not shown)");
    return false;
  }
  if (run != kKeyDigits) {
    Report("the hmac key should consist of 64 bit hex data, current is %d bit", static_cast<int>(run));
    return false;
  }
  SecureWipe(key_);
  key_.assign(line, 0, run);
  return true;
}

bool HmacStreamWriter::CopyHeader() {
  if (reader_->Kind() == cfg::kBitFileBin) return true;
  if (EndsWithNoCase(output_name_, ".bin")) {
    reader_->SkipHeaderLines(nullptr);
    return true;
  }
  std::string raw;
  while (reader_->GetLine(raw)) {
    std::string line = TrimText(raw);
    if (line.empty() || line[0] != '#') break;
    // "#key:value" with a non-empty key before the first ':'.
    const size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 1) {
      std::string key = TrimText(line.substr(1, colon - 1));
      std::string value = TrimText(line.substr(colon + 1));
      if (IsEqualNoCase(key, "HKEY")) {
        Report("the bit file already supports hmac");
        return false;
      }
      if (key == "Version") ReplaceValue(line, value, GetFullVersion());
      else if (key == "Date") ReplaceValue(line, value, NowText());
    }
    header_lines_.push_back(line);
  }
  header_lines_.push_back("# HKEY: ");
  return true;
}

bool HmacStreamWriter::CopyUntilSync(bool& found_sync) {
  found_sync = false;
  for (;;) {
    uint32_t w = reader_->ReadWord();
    if (reader_->Fail()) return true;
    if (w == cfg::kSyncWord) {
      found_sync = true;
      return true;
    }
    words_.push_back(w);
    if (w == kEncryptedSyncWords[0] || w == kEncryptedSyncWords[1]) {
      Report("the bit file has been encrypted");
      return false;
    }
  }
}

void HmacStreamWriter::AppendKeyBlock(uint32_t pad) {
  // K' = the 32 key bytes and 32 zero bytes, as 16 big-endian words.
  // The key's bits are read in place (the 8 zero words are not appended to
  // the text), so no copy of them is left behind by a growing string.
  std::string bits = HexToBin(key_);
  for (size_t i = 0; i < 16; ++i) {
    uint32_t w = 0;
    if (32 * i + 32 <= bits.size())
      for (size_t k = 0; k < 32; ++k) w = (w << 1) | (bits[32 * i + k] == '1' ? 1u : 0u);
    words_.push_back(w ^ pad);
    SecureWipe(&w, sizeof w);
  }
  SecureWipe(bits);
}

bool HmacStreamWriter::AddInnerKeyBlock() {
  inner_key_pos_ = static_cast<uint32_t>(words_.size());
  AppendKeyBlock(0x36363636u);
  words_.insert(words_.end(), 8, 0xFFFFFFFFu);
  words_.push_back(cfg::kSyncWord);
  // The input words up to the HMAC packet's place: at least the two that
  // follow the sync word, and the rest of a packet they begin.  The word
  // found there is the first of the body.
  cfg::HmacPacketPlace place;
  for (;;) {
    uint32_t w = reader_->ReadWord();
    if (reader_->Fail()) return false;
    if (place.Before(w)) {
      first_body_word_ = w;
      return true;
    }
    words_.push_back(w);
  }
}

void HmacStreamWriter::AddHmacPacket(uint32_t value, bool overwrite) {
  uint32_t packet[3] = {kHmacPacketHeader, value, 0};
  packet[2] = CalcWordsCrc32(packet, 2);
  if (overwrite) {
    for (int i = 0; i < 3; ++i) words_[hmac_packet_pos_ + i] = packet[i];
    return;
  }
  hmac_packet_pos_ = static_cast<uint32_t>(words_.size());
  words_.insert(words_.end(), packet, packet + 3);
  words_.push_back(cfg::kNoopWord);
}

bool HmacStreamWriter::CopyToProgDone() {
  int matched = 0;
  bool first = true;
  for (;;) {
    uint32_t w = first ? first_body_word_ : reader_->ReadWord();
    first = false;
    if (reader_->Fail()) {
      Report("cannot find the prog_done packet");
      return false;
    }
    if (w == kProgDoneWords[matched]) {
      if (++matched == 3) break;
      continue;
    }
    // A broken partial match: the matched words and this word are copied,
    // and matching starts again with the next word.
    words_.insert(words_.end(), kProgDoneWords, kProgDoneWords + matched);
    words_.push_back(w);
    matched = 0;
  }
  // NOOPs up to a whole number of 64-byte blocks from the inner key block
  // on, at least one: with the two words after the sync word, a body of
  // B words gets 17 - (B mod 16), or 1 when B mod 16 is 0.
  const size_t signed_words = words_.size() - inner_key_pos_;
  size_t noops = (16 - signed_words % 16) % 16;
  if (noops == 0) noops = 16;
  words_.insert(words_.end(), noops, cfg::kNoopWord);
  return true;
}

void HmacStreamWriter::AddOuterKeyBlock() {
  AppendKeyBlock(0x5C5C5C5Cu);
  after_outer_key_pos_ = static_cast<uint32_t>(words_.size());
  words_.insert(words_.end(), 64, 0xFFFFFFFFu);
}

void HmacStreamWriter::SetHmacLength() {
  uint32_t v = 32u * (after_outer_key_pos_ - inner_key_pos_);
  AddHmacPacket(v, true);
  words_[length_pos_] = v - 1024u;
}

void HmacStreamWriter::ComputeHmac() {
  uint32_t pad_pos = length_pos_ - 15;
  Sha256Context ctx;
  Sha256Init(&ctx);
  HashWords(&ctx, words_.data() + inner_key_pos_, pad_pos - inner_key_pos_);
  uint8_t inner[kSha256DigestBytes];
  Sha256Final(&ctx, inner);
  Sha256Init(&ctx);
  HashWords(&ctx, words_.data() + after_outer_key_pos_ - 16, 16);
  Sha256Update(&ctx, inner, sizeof inner);
  uint8_t tag[kSha256DigestBytes];
  Sha256Final(&ctx, tag);
  for (size_t i = 0; i < 8; ++i) {
    words_.push_back((uint32_t{tag[4 * i]} << 24) | (uint32_t{tag[4 * i + 1]} << 16) |
                     (uint32_t{tag[4 * i + 2]} << 8) | uint32_t{tag[4 * i + 3]});
  }
  SecureWipe(inner, sizeof inner);
}

void HmacStreamWriter::CopyRest() {
  words_.insert(words_.end(), kProgDoneWords, kProgDoneWords + 3);
  for (;;) {
    uint32_t w = reader_->ReadWord();
    if (reader_->Fail()) return;
    words_.push_back(w);
  }
}

bool HmacStreamWriter::CopyToSync() {
  if (!reader_->IsOpen() || output_failed_ || key_.size() != kKeyDigits) return false;
  header_lines_.clear();
  words_.clear();
  // Room for the whole output at once: the key blocks are then never left
  // behind in a released buffer when the vector grows.  A word takes at
  // least 4 bytes (binary), 8 (hex text) or 32 (bit text) of the input.
  const uint64_t per_word = reader_->Kind() == cfg::kBitFileBas   ? 32
                            : reader_->Kind() == cfg::kBitFileHex ? 8
                                                                  : 4;
  words_.reserve(static_cast<size_t>(reader_->FileSize() / per_word) + 512);
  try {
    if (!CopyHeader()) return false;
    bool found_sync = false;
    if (!CopyUntilSync(found_sync)) return false;
    if (!found_sync || !AddInnerKeyBlock()) {
      // Without a plain sync word (or the words after it) there is no
      // prog-done command to find either.
      Report("cannot find the prog_done packet");
      return false;
    }
    AddHmacPacket(0, false);
    if (!CopyToProgDone()) return false;
    words_.push_back(cfg::kNoopWord);
    words_.insert(words_.end(), 14, 0u);
    length_pos_ = static_cast<uint32_t>(words_.size());
    words_.push_back(0u);
    AddOuterKeyBlock();
    SetHmacLength();
    ComputeHmac();
    CopyRest();
  } catch (const std::exception& e) {
    Report("%s", e.what());
    return false;
  }
  if (!output_name_.empty()) return WriteOutput();
  return true;
}

bool HmacStreamWriter::WriteOutput() {
  std::FILE* f = output_.Stream();
  if (f == nullptr) return false;
  bool is_bin = EndsWithNoCase(output_name_, ".bin");
  std::string text;
  text.reserve(1 << 16);
  for (const auto& line : header_lines_) {
    text += line;
    text += '\n';
  }
  if (!is_bin) text += '\n';
  std::fwrite(text.data(), 1, text.size(), f);
  text.clear();

  auto flush = [&] {
    if (text.size() >= (1 << 16)) {
      std::fwrite(text.data(), 1, text.size(), f);
      text.clear();
    }
  };
  if (is_bin || EndsWithNoCase(output_name_, ".bit")) {
    std::vector<uint8_t> bytes;
    bytes.reserve(words_.size() * 4);
    for (uint32_t w : words_) AppendBe(bytes, w);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    SecureWipe(bytes.data(), bytes.size());
  } else if (EndsWithNoCase(output_name_, ".bas")) {
    for (uint32_t w : words_) {
      for (int b = 31; b >= 0; --b) text.push_back(((w >> b) & 1u) ? '1' : '0');
      if (w == 0xFFFFFFFFu || w == cfg::kNoopWord) text.push_back('\n');
      flush();
    }
  } else if (EndsWithNoCase(output_name_, ".hex")) {
    char buf[16];
    for (uint32_t w : words_) {
      std::snprintf(buf, sizeof buf, "%08x\n", w);
      text += buf;
      if (w == 0xFFFFFFFFu || w == cfg::kNoopWord) text.push_back('\n');
      flush();
    }
  }
  std::fwrite(text.data(), 1, text.size(), f);
  SecureWipe(text);
  if (!output_.Commit()) {
    ReportMessage(MSG_PRG, 8002, output_name_.c_str());
    return false;
  }
  ReportMessage(MSG_PRG, 1002, "HMAC", output_name_.c_str());
  return true;
}
