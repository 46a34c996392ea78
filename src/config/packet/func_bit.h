// Word reader of configuration bitstreams.
//
// A reader is built from a file name; the name's extension chooses the
// encoding.  Whatever the encoding, the configuration stream comes out as
// 32-bit words.  The reader keeps a stream state like an input stream
// (open, end of file, failed) that its users test around their reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cfg {

enum BitFileKind : int32_t {
  kBitFileBit = 0,    // ".bit" / ".bmk": header lines, then big-endian words
  kBitFileBin = 1,    // ".bin": big-endian words from the first byte
  kBitFileBas = 2,    // ".bas" / ".bma": header lines, then 32 '0'/'1' characters per word
  kBitFileHex = 3,    // ".hex": header lines, then 8 hex digits per word
  kBitFileOther = 4,  // anything else: no words are read
};

// The kind that a file name selects (extension compared without letter case).
BitFileKind BitFileKindFromName(const std::string& file_name);

// Bytes in memory that a reader takes in place of the file (the name still
// picks the kind); they must outlive the reader.
struct BitFileBytes {
  const void* data = nullptr;
  size_t size = 0;
};

inline constexpr uint32_t kSyncWord = 0xCC55AA33u;
inline constexpr uint32_t kNoopWord = 0x80000000u;

// The place of a signed stream's HMAC packet, found word by word from the
// word after the sync word on: the first packet boundary at or after the
// second of those words, so that the packet that follows the sync word is
// never cut (after two one-word items, the second word itself).  A frame
// packet (whose frames are as long as the generation makes them) or a CMD
// packet (the prog-done command closes the signed packets) that begins
// before that word is not passed over: the place is just before it, and a
// reader of a signed stream finds the HMAC packet's header there.  A word
// that is no packet header (fill, data) is an item of one word.  The HMAC
// writer places the packet there and every reader looks for it there.
class HmacPacketPlace {
 public:
  static constexpr uint32_t kHmacHeader = 0x91D00002u;  // register 29, op 1, two words

  // Takes the next word of the stream: true when the place is just before
  // it (once; false for every later word).
  bool Before(uint32_t w) {
    if (found_) return false;
    if (left_ > 0) {
      --left_;
      ++at_;
      return false;
    }
    const bool header = (w >> 30) == 2u && w != kNoopWord;
    const bool frames = header && ((w >> 19) & 1u) != 0;
    const bool command = header && ((w >> 20) & 0xFFu) == 3u;
    if (at_ >= 2 || frames || command || w == kHmacHeader) {
      found_ = true;
      return true;
    }
    left_ = header ? (w & 0x7FFFFu) : 0;
    ++at_;
    return false;
  }
  bool Found() const { return found_; }
  // Words taken before the place (once found).
  uint64_t At() const { return at_; }

 private:
  uint64_t at_ = 0;    // words taken
  uint64_t left_ = 0;  // data words of the packet being passed
  bool found_ = false;
};

class FuncBit {
 public:
  explicit FuncBit(const std::string& file_name);
  // With `bytes`, reads them instead of opening the file.
  FuncBit(const std::string& file_name, const BitFileBytes* bytes);
  ~FuncBit();
  FuncBit(const FuncBit&) = delete;
  FuncBit& operator=(const FuncBit&) = delete;

  // The next word of the stream.  A text word with a character that does not
  // belong to its encoding throws std::invalid_argument.
  //
  // The words after the first sync word are counted, so that the
  // authentication block of a signed stream is passed over as the device's
  // HMAC engine takes it: an HMAC packet at its place (HmacPacketPlace;
  // header 0x91D00002, its value V the bits from the inner key block, 25
  // words before the sync word's successor, to the end of the outer key
  // block) places, behind the signed packets, the SHA-256 padding block,
  // the outer key block, 64 fillers and the 8-word HMAC value, which are no
  // packets; ReadWord and ReadWords never deliver them.
  uint32_t ReadWord();
  // Appends count words read with ReadWord.
  void ReadWords(int64_t count, std::vector<uint32_t>& words);
  // Moves past count words without converting them.
  void SkipWords(int64_t count);
  // Clears the state and goes back to the first byte; false when not open.
  bool Rewind();
  // Moves behind the header lines and the first sync word; false at end of file.
  bool SkipHeader();

  // Stream state.
  bool IsOpen() const { return file_ != nullptr; }
  bool Eof() const { return eof_; }
  bool Fail() const { return fail_; }
  bool Good() const { return file_ != nullptr && !eof_ && !fail_; }
  // True when the stream ended inside a word or inside words being skipped:
  // the file is cut short, not merely at its end.
  bool Truncated() const { return truncated_; }
  BitFileKind Kind() const { return kind_; }
  const std::string& FileName() const { return file_name_; }
  uint64_t FileSize() const { return file_size_; }

  // Character-level access for the text passes of the parsers.
  int GetChar();                                // next byte, or -1 with eof and fail set
  size_t ReadChars(char* out, size_t n);        // short count sets eof and fail
  void Unget();                                 // steps back one byte (nothing when failed)
  bool GetLine(std::string& line);              // up to a line feed; false when nothing was read
  // Reads header lines (kinds 0, 2, 3) up to and including the line that ends
  // the header; each trimmed line is appended to `lines` when given.
  void SkipHeaderLines(std::vector<std::string>* lines = nullptr);
  // Clears the state flags and moves to the first byte without other checks.
  void ClearAndSeekStart();
  // Moves to the first byte keeping the state: a failed stream stays failed.
  void SeekStart();
  // Moves forward n bytes (any kind); running past the end marks truncation.
  void SkipBytes(uint64_t n);
  // A word that must be there (packet data): the stream ending before it
  // marks the file as truncated.
  uint32_t ReadDataWord();
  void MarkTruncated() { truncated_ = true; }

 private:
  bool Refill();
  void SeekTo(uint64_t pos);
  uint64_t Tell() const { return buf_off_ + buf_pos_; }
  uint32_t ReadBinaryWord();
  uint32_t ReadTextWord();
  uint32_t ReadTextWordAfterBlankLines();
  bool SkipToTextWord();
  uint32_t RawWord();
  void NoteStreamWord(uint64_t at, uint32_t w);
  void ClearStreamCount();
  void SkipTextLineEnd();

  std::string file_name_;
  BitFileKind kind_ = kBitFileOther;
  std::FILE* file_ = nullptr;
  uint64_t file_size_ = 0;
  std::vector<unsigned char> buf_;
  uint64_t buf_off_ = 0;  // file offset of buf_[0]
  size_t buf_pos_ = 0;
  size_t buf_len_ = 0;
  bool eof_ = false;
  bool fail_ = true;
  bool truncated_ = false;
  // Words after the first sync word (ReadWord above).
  bool in_stream_ = false;
  uint64_t stream_at_ = 0;   // the index of the next word after the sync word
  HmacPacketPlace hmac_place_;
  uint64_t hmac_header_at_ = UINT64_MAX;  // the word at the HMAC packet's place
  bool hmac_packet_ = false;               // that word is an HMAC header
  bool hmac_settled_ = false;              // the place and the block (if any) are known
  uint64_t hmac_from_ = UINT64_MAX, hmac_to_ = 0;
};

}  // namespace cfg
