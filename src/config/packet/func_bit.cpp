#include "config/packet/func_bit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ui/text_compare.h"

namespace cfg {

namespace {

constexpr size_t kBufferSize = 1u << 20;

inline int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

BitFileKind BitFileKindFromName(const std::string& name) {
  if (EndsWithNoCase(name, ".bit") || EndsWithNoCase(name, ".bmk")) return kBitFileBit;
  if (EndsWithNoCase(name, ".bin")) return kBitFileBin;
  if (EndsWithNoCase(name, ".bas") || EndsWithNoCase(name, ".bma")) return kBitFileBas;
  if (EndsWithNoCase(name, ".hex")) return kBitFileHex;
  return kBitFileOther;
}

FuncBit::FuncBit(const std::string& file_name) : FuncBit(file_name, nullptr) {}

FuncBit::FuncBit(const std::string& file_name, const BitFileBytes* bytes)
    : file_name_(file_name), kind_(BitFileKindFromName(file_name)) {
  if (bytes != nullptr) {
    // Read-only: the stream never writes into the bytes.
    static char empty = 0;
    void* data = bytes->size > 0 ? const_cast<void*>(bytes->data) : &empty;
    file_ = fmemopen(data, bytes->size, "rb");
    fail_ = file_ == nullptr;
    if (file_ == nullptr) return;
    file_size_ = bytes->size;
    buf_.resize(std::min<size_t>(kBufferSize, std::max<size_t>(bytes->size, 64)));
    eof_ = false;
    return;
  }
  file_ = std::fopen(file_name.c_str(), "rb");
  if (file_ == nullptr) {
    eof_ = false;
    fail_ = true;
    return;
  }
  struct stat st {};
  if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
    file_size_ = static_cast<uint64_t>(st.st_size);
  } else {
    // Not a regular file (a folder, a device): treat as not readable.
    std::fclose(file_);
    file_ = nullptr;
    fail_ = true;
    return;
  }
  buf_.resize(kBufferSize);
  eof_ = false;
  fail_ = false;
}

FuncBit::~FuncBit() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FuncBit::Refill() {
  if (file_ == nullptr) return false;
  buf_off_ += buf_len_;
  buf_pos_ = 0;
  buf_len_ = std::fread(buf_.data(), 1, buf_.size(), file_);
  return buf_len_ > 0;
}

void FuncBit::SeekTo(uint64_t pos) {
  if (pos >= buf_off_ && pos <= buf_off_ + buf_len_) {
    buf_pos_ = static_cast<size_t>(pos - buf_off_);
    return;
  }
  std::fseek(file_, static_cast<long>(pos), SEEK_SET);
  buf_off_ = pos;
  buf_pos_ = 0;
  buf_len_ = 0;
}

int FuncBit::GetChar() {
  if (!Good()) {
    fail_ = true;
    return -1;
  }
  if (buf_pos_ >= buf_len_ && !Refill()) {
    eof_ = fail_ = true;
    return -1;
  }
  return buf_[buf_pos_++];
}

size_t FuncBit::ReadChars(char* out, size_t n) {
  if (!Good()) {
    fail_ = true;
    return 0;
  }
  size_t got = 0;
  while (got < n) {
    if (buf_pos_ >= buf_len_ && !Refill()) {
      eof_ = fail_ = true;
      break;
    }
    size_t take = std::min(n - got, buf_len_ - buf_pos_);
    std::memcpy(out + got, buf_.data() + buf_pos_, take);
    buf_pos_ += take;
    got += take;
  }
  return got;
}

void FuncBit::Unget() {
  eof_ = false;
  if (fail_ || file_ == nullptr) {
    fail_ = true;
    return;
  }
  if (buf_pos_ > 0) {
    --buf_pos_;
  } else if (Tell() > 0) {
    SeekTo(Tell() - 1);
  }
}

bool FuncBit::GetLine(std::string& line) {
  line.clear();
  if (!Good()) {
    fail_ = true;
    return false;
  }
  bool any = false;
  for (;;) {
    if (buf_pos_ >= buf_len_ && !Refill()) {
      eof_ = true;
      if (!any) fail_ = true;
      return any;
    }
    const unsigned char* start = buf_.data() + buf_pos_;
    size_t avail = buf_len_ - buf_pos_;
    const void* lf = std::memchr(start, '\n', avail);
    if (lf != nullptr) {
      size_t len = static_cast<const unsigned char*>(lf) - start;
      line.append(reinterpret_cast<const char*>(start), len);
      buf_pos_ += len + 1;
      return true;
    }
    line.append(reinterpret_cast<const char*>(start), avail);
    buf_pos_ += avail;
    any = true;
  }
}

void FuncBit::SkipHeaderLines(std::vector<std::string>* lines) {
  std::string line;
  while (GetLine(line)) {
    std::string t = TrimText(line);
    if (lines != nullptr) lines->push_back(t);
    if (t.empty() || t[0] != '#') break;
  }
}

void FuncBit::ClearAndSeekStart() {
  if (file_ == nullptr) return;
  eof_ = fail_ = truncated_ = false;
  ClearStreamCount();
  SeekTo(0);
}

void FuncBit::SeekStart() {
  if (file_ == nullptr) return;
  eof_ = false;
  if (fail_) return;
  ClearStreamCount();
  SeekTo(0);
}

void FuncBit::SkipBytes(uint64_t n) {
  if (file_ == nullptr || n == 0) return;
  eof_ = false;
  if (fail_) return;
  uint64_t target = Tell() + n;
  if (target > file_size_) {
    SeekTo(file_size_);
    truncated_ = true;
    eof_ = fail_ = true;
    return;
  }
  SeekTo(target);
}

uint32_t FuncBit::ReadDataWord() {
  uint32_t w = ReadWord();
  if (fail_) truncated_ = true;
  return w;
}

bool FuncBit::Rewind() {
  if (file_ == nullptr) return false;
  ClearAndSeekStart();
  return true;
}

uint32_t FuncBit::ReadBinaryWord() {
  if (Good() && buf_len_ - buf_pos_ >= 4) {
    const unsigned char* p = buf_.data() + buf_pos_;
    buf_pos_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  }
  unsigned char b[4] = {0, 0, 0, 0};
  size_t got = ReadChars(reinterpret_cast<char*>(b), 4);
  if (got > 0 && got < 4) truncated_ = true;
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

void FuncBit::SkipTextLineEnd() {
  int c = GetChar();
  if (c == '\r') c = GetChar();
  if (c != '\n') Unget();
}

uint32_t FuncBit::ReadTextWord() {
  const size_t n = kind_ == kBitFileBas ? 32 : 8;
  if (Good() && buf_len_ - buf_pos_ >= n + 2) {
    // Fast path inside the buffer; same rules as below.
    const unsigned char* p = buf_.data() + buf_pos_;
    if (p[0] == '\r') {
      p += (p[1] == '\n') ? 2 : 1;
    } else if (p[0] == '\n') {
      p += 1;
    }
    // An empty line between words (hmac_bit's hex text puts one after each
    // filler and NOOP word): the slow path below passes over it.
    if (kind_ == kBitFileHex && (p[0] == '\r' || p[0] == '\n')) return ReadTextWordAfterBlankLines();
    uint32_t w = 0;
    if (kind_ == kBitFileBas) {
      for (size_t i = 0; i < 32; ++i) {
        const unsigned c = p[i];
        if ((c & ~1u) != '0') throw std::invalid_argument("bit text word holds a character other than 0 or 1");
        w = (w << 1) | (c & 1u);
      }
    } else {
      for (size_t i = 0; i < 8; ++i) {
        const int v = HexDigitValue(p[i]);
        if (v < 0) throw std::invalid_argument("hex word holds a character that is not a hex digit");
        w = (w << 4) | static_cast<uint32_t>(v);
      }
    }
    buf_pos_ = static_cast<size_t>(p + n - buf_.data());
    return w;
  }
  return ReadTextWordAfterBlankLines();
}

// Passes the line end before a text word and, in hex text, the empty lines
// before it; false at the end of the bytes.
bool FuncBit::SkipToTextWord() {
  SkipTextLineEnd();
  if (kind_ == kBitFileHex) {
    for (int c = GetChar(); c == '\r' || c == '\n'; c = GetChar()) {
      if (c == '\r') SkipTextLineEnd();
      if (eof_) return false;
    }
    if (!fail_) Unget();
    if (fail_) return false;
  }
  return true;
}

uint32_t FuncBit::ReadTextWordAfterBlankLines() {
  const size_t n = kind_ == kBitFileBas ? 32 : 8;
  if (!SkipToTextWord()) return 0;
  char text[32];
  size_t got = ReadChars(text, n);
  if (got < n || eof_ || fail_) {
    for (size_t i = 0; i < got; ++i) {
      if (!IsTrimSpace(text[i])) {
        truncated_ = true;
        break;
      }
    }
    return 0;
  }
  uint32_t w = 0;
  if (kind_ == kBitFileBas) {
    for (size_t i = 0; i < 32; ++i) {
      char c = text[i];
      if (c == '1') {
        w = (w << 1) | 1u;
      } else if (c == '0') {
        w <<= 1;
      } else {
        throw std::invalid_argument("bit text word holds a character other than 0 or 1");
      }
    }
  } else {
    for (size_t i = 0; i < 8; ++i) {
      int v = HexDigitValue(static_cast<unsigned char>(text[i]));
      if (v < 0) throw std::invalid_argument("hex word holds a character that is not a hex digit");
      w = (w << 4) | static_cast<uint32_t>(v);
    }
  }
  return w;
}

namespace {

// A signed stream (hmac_bit): the HMAC packet's header, the words of the
// signed region that stand before the sync word's successor (inner key
// block, fillers, the sync word), the SHA-256 padding and outer key blocks
// that V counts, and the whole authentication block (padding, outer key,
// fillers, the HMAC value).
constexpr uint32_t kHmacHeader = HmacPacketPlace::kHmacHeader;
constexpr uint64_t kSignedBeforeStream = 25;
constexpr uint64_t kPaddingAndOuterKey = 32;
constexpr uint64_t kAuthenticationWords = 104;

}  // namespace

void FuncBit::ClearStreamCount() {
  in_stream_ = false;
  stream_at_ = 0;
  hmac_place_ = HmacPacketPlace();
  hmac_header_at_ = UINT64_MAX;
  hmac_packet_ = false;
  hmac_settled_ = false;
  hmac_from_ = UINT64_MAX;
  hmac_to_ = 0;
}

void FuncBit::NoteStreamWord(uint64_t at, uint32_t w) {
  if (hmac_settled_) return;
  if (hmac_header_at_ == UINT64_MAX) {
    if (!hmac_place_.Before(w)) return;
    hmac_header_at_ = at;
    hmac_packet_ = w == kHmacHeader;
    hmac_settled_ = !hmac_packet_;
    return;
  }
  // The HMAC packet's value: the block lies behind the packet (its CRC
  // word and NOOP) or there is none.
  hmac_settled_ = true;
  const uint64_t signed_words = w / 32;
  if (signed_words < kSignedBeforeStream + kPaddingAndOuterKey + at + 3) return;
  hmac_from_ = signed_words - kSignedBeforeStream - kPaddingAndOuterKey;
  hmac_to_ = hmac_from_ + kAuthenticationWords;
}

uint32_t FuncBit::ReadWord() {
  for (;;) {
    const uint32_t w = RawWord();
    if (fail_) return w;
    if (!in_stream_) {
      if (w == kSyncWord) in_stream_ = true;
      return w;
    }
    const uint64_t at = stream_at_++;
    if (at >= hmac_from_ && at < hmac_to_) continue;
    NoteStreamWord(at, w);
    return w;
  }
}

uint32_t FuncBit::RawWord() {
  switch (kind_) {
    case kBitFileBit:
    case kBitFileBin:
      return ReadBinaryWord();
    case kBitFileBas:
    case kBitFileHex:
      return ReadTextWord();
    default:
      // No words are ever read from a file of another kind: it is an empty stream.
      eof_ = fail_ = true;
      return 0;
  }
}

void FuncBit::ReadWords(int64_t count, std::vector<uint32_t>& words) {
  if (count <= 0) return;
  // Reserve only what the file can hold: a malformed count must not
  // allocate without bound.
  uint64_t room = file_size_ / (kind_ == kBitFileBas ? 32 : kind_ == kBitFileHex ? 8 : 4) + 1;
  words.reserve(words.size() + static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), room)));
  const bool binary = kind_ == kBitFileBit || kind_ == kBitFileBin;
  while (count > 0) {
    // Whole words straight from the buffer, up to the words that ReadWord
    // looks at one by one: the sync word, the HMAC packet's place and the
    // authentication block of a signed stream.
    size_t avail = binary && Good() && in_stream_ && hmac_settled_ ? (buf_len_ - buf_pos_) / 4 : 0;
    if (stream_at_ >= hmac_from_ && stream_at_ < hmac_to_) avail = 0;
    if (stream_at_ < hmac_from_) avail = static_cast<size_t>(std::min<uint64_t>(avail, hmac_from_ - stream_at_));
    if (avail > 0) {
      size_t take = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(avail)));
      const unsigned char* p = buf_.data() + buf_pos_;
      // Appended into the reserved room: no zero fill first.
      if (words.capacity() - words.size() < take) words.reserve(words.size() + take);
      for (size_t i = 0; i < take; ++i, p += 4)
        words.push_back((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]});
      buf_pos_ += take * 4;
      stream_at_ += take;
      count -= static_cast<int64_t>(take);
      continue;
    }
    words.push_back(ReadWord());
    --count;
    if (fail_) {
      // The stream ended before the words asked for.
      truncated_ = true;
      break;
    }
  }
}

void FuncBit::SkipWords(int64_t count) {
  if (count <= 0 || kind_ == kBitFileOther || file_ == nullptr) return;
  if (in_stream_) {
    // Words that ReadWord looks at (the HMAC packet's value, the
    // authentication block) are read one by one; the others are passed.
    const uint64_t end = stream_at_ + static_cast<uint64_t>(count);
    if (!hmac_settled_ || (end > hmac_from_ && stream_at_ < hmac_to_)) {
      for (int64_t i = 0; i < count; ++i) {
        ReadWord();
        if (fail_) {
          truncated_ = true;
          return;
        }
      }
      return;
    }
    stream_at_ = end;
  }
  if (kind_ == kBitFileBit || kind_ == kBitFileBin) {
    eof_ = false;
    if (fail_) return;
    uint64_t target = Tell() + 4u * static_cast<uint64_t>(count);
    if (target > file_size_) {
      // The skipped words run past the end of the file.
      SeekTo(file_size_);
      truncated_ = true;
      eof_ = fail_ = true;
      return;
    }
    SeekTo(target);
    return;
  }
  const uint64_t n = kind_ == kBitFileBas ? 32 : 8;
  for (int64_t i = 0; i < count; ++i) {
    // As ReadWord passes them: the line end and, in hex text, empty lines.
    if (!SkipToTextWord() || fail_) {
      truncated_ = true;
      if (eof_) fail_ = true;
      return;
    }
    uint64_t target = Tell() + n;
    if (target > file_size_) {
      SeekTo(file_size_);
      truncated_ = true;
      eof_ = fail_ = true;
      return;
    }
    SeekTo(target);
  }
}

bool FuncBit::SkipHeader() {
  if (kind_ != kBitFileBin) SkipHeaderLines(nullptr);
  for (;;) {
    if (eof_ || fail_) return false;
    uint32_t w = ReadWord();
    if (fail_) continue;
    if (w == kSyncWord) return true;
  }
}

}  // namespace cfg
