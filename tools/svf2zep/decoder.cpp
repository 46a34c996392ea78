/*
 * Turns a ZEP file back into SVF text: a buffered reader feeds the decoder, which writes its
 * statements through a buffered writer. The file header comes first, then the vendor record, an
 * optional checksum test and the statements up to an end mark. A line header can give a statement
 * an extent, which peek_op uses to tell where the statement stops. Some state lasts between
 * statements: the flags for cascaded shifts, the frequency for converting waits, and the rows that
 * later records refer back to. An error ends the decoding with its code, and text written before
 * it stays in the output.
 */
#include "decoder.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "codecs.h"
#include "out_cache.h"
#include "zep_format.h"

namespace zep {

namespace {

// Rows announced in a file may be longer than the decoder's row limit when
// the file's own maximum-row-length record says so, up to this many bits.
constexpr uint64_t kMaxTrustedRowBits = 1ull << 24;
// The longest shift the format carries (its lengths stay below 2^31); the
// chunks of a cascaded shift may not add up to more.
constexpr uint64_t kMaxShiftBits = (1ull << 31) - 1;
// Must stay even, because hex() adds two characters at a time and tests for exactly this length.
constexpr size_t kHexLine = 2048;

// Buffered input with one byte of look-ahead. It reads ahead in blocks of 64 KiB, so the position
// of the FILE is not the decoder's position; tell() gives that, counted from where the reader
// started.
class ZepReader {
 public:
  explicit ZepReader(FILE* f) : f_(f), buf_(1 << 16) {}
  int get() {
    if (pos_ == len_ && !refill()) return -1;
    return static_cast<uint8_t>(buf_[pos_++]);
  }
  int peek() {
    if (pos_ == len_ && !refill()) return -1;
    return static_cast<uint8_t>(buf_[pos_]);
  }
  bool read(uint8_t* out, size_t n) {
    while (n > 0) {
      if (pos_ == len_ && !refill()) return false;
      size_t k = std::min(n, len_ - pos_);
      std::memcpy(out, buf_.data() + pos_, k);
      pos_ += k;
      out += k;
      n -= k;
    }
    return true;
  }
  uint64_t tell() const { return base_ + pos_; }
  // Puts back the byte of the last get().
  void unget() { --pos_; }

 private:
  bool refill() {
    // Adding the used block before it is replaced keeps tell() continuous. At the end of the file
    // len_ becomes 0, so further calls leave the position unchanged.
    base_ += len_;
    pos_ = 0;
    len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
    return len_ > 0;
  }
  FILE* f_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, len_ = 0;
  uint64_t base_ = 0;
};

// Collects text and writes it in blocks of about 64 KiB, with a copy to stdout if echo is set. A
// failed write is remembered in failed_. The destructor cannot report one, so run() calls flush()
// itself.
class SvfWriter {
 public:
  SvfWriter(FILE* f, bool echo) : f_(f), echo_(echo) { buf_.reserve(1 << 16); }
  ~SvfWriter() { flush(); }
  // One piece of text; longer than 2048 characters it goes out as lines of
  // 2048 characters, each followed by a line feed.
  void piece(const char* s, size_t n, bool split = true) {
    if (!split || n <= kHexLine) {
      raw(s, n);
      return;
    }
    // Text of 2048 characters stays whole, while 2049 give two lines, the second with one
    // character and its own line feed.
    for (size_t i = 0; i < n; i += kHexLine) {
      raw(s + i, std::min(kHexLine, n - i));
      raw("\n", 1);
    }
  }
  void piece(const std::string& s) { piece(s.data(), s.size()); }
  void piece(const char* s) { piece(s, std::strlen(s)); }
  // Hexadecimal text of a row, as one piece, without building it whole.
  void hex(const uint8_t* row, size_t nbytes, bool upper) {
    const size_t digits = 2 * nbytes;
    // Follows the same rule as piece(): 1024 bytes make 2048 digits and stay on one line, while
    // 1025 bytes give a full line and one of two digits, both ended by a line feed.
    const bool split = digits > kHexLine;
    char line[kHexLine + 1];
    size_t fill = 0;
    // Goes from the last byte to the first, so byte 0 of the row supplies the last two digits.
    for (size_t k = nbytes; k-- > 0;) {
      row_byte_hex(row[k], upper, line + fill);
      fill += 2;
      if (fill == kHexLine) {
        raw(line, fill);
        if (split) raw("\n", 1);
        fill = 0;
      }
    }
    if (fill > 0) {
      raw(line, fill);
      if (split) raw("\n", 1);
    }
  }
  bool flush() {
    if (!buf_.empty()) {
      if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
      // Emptied even after a failed write, so that the buffer cannot keep growing.
      buf_.clear();
    }
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  void raw(const char* s, size_t n) {
    if (echo_) std::fwrite(s, 1, n, stdout);
    buf_.append(s, n);
    if (buf_.size() >= (1 << 16)) flush();
  }
  FILE* f_;
  bool echo_;
  std::string buf_;
  bool failed_ = false;
};

// These values index last_tdo_. XSDR records count as KIND_SDR, and the header and trailer
// statements share KIND_HEADER.
enum Kind { KIND_SIR = 0, KIND_SDR = 1, KIND_RSDR = 2, KIND_HEADER = 3 };
// Indexes kFieldName and sets the order in which fields are written, whatever order their records
// came in.
enum Field { F_TDI = 0, F_TDO = 1, F_MASK = 2, F_RMASK = 3 };
const char* const kFieldName[4] = {"TDI", "TDO", "MASK", "RMASK"};

struct Fields {
  bool present[4] = {};
  std::vector<uint8_t> row[4];
};

// The length in bits is kept with the row, since a later record may refer to it only for exactly
// that length.
struct KeptRow {
  bool present = false;
  uint64_t bits = 0;
  std::vector<uint8_t> row;
};

// Being negative, it cannot be mistaken for an opcode byte.
constexpr int kEndOfStatement = -1000;  // peek_op: the statement's extent is used up

// Keeps a reference to the options and does not close the two files, so all three must outlive it.
class Decoder {
 public:
  Decoder(FILE* zep, FILE* svf, const ConvertOptions& opt)
      : zep_file_(zep), in_(zep), out_(svf, opt.debug), opt_(opt) {}

  int run() {
    int r;
    try {
      // The order matters: the header supplies the stored checksum and the row format, and the
      // checksum test comes before the statements, so a mismatch leaves no statement text behind.
      r = read_zep_header();
      if (r == 0) r = read_vendor_record();
      if (r == 0 && opt_.check_crc) r = check_crc();
      if (r == 0) r = decode_statements();
    } catch (const std::bad_alloc&) {
      std::printf("Error: system out of memory.\n\n");
      r = RES_NO_MEMORY;
    }
    // Flushes even after an error, so the text decoded up to then is written, but a write failure
    // does not replace an earlier error code.
    if (!out_.flush() && r >= 0) r = RES_OPEN_FAILED;
    return r;
  }

 private:
  int read_zep_header();
  int read_vendor_record();
  int check_crc();
  int decode_statements();
  int decode_statement();
  int peek_op();
  int comment_record(bool nested);
  int decode_shift(bool wrapped);
  int decode_header_kind(uint8_t op);
  int read_fields(uint64_t n, Kind kind, bool compressed, Fields& f);
  int decode_row(uint64_t n, bool compressed, std::vector<uint8_t>& row);
  int decode_runtest(std::vector<uint8_t> lead);
  bool read_varint(uint64_t& v);
  int bad_record(const char* what);

  FILE* zep_file_;
  ZepReader in_;
  SvfWriter out_;
  const ConvertOptions& opt_;

  bool compressed_ = true;
  uint64_t max_row_ = 0;
  int vendor_ = 0;
  uint16_t stored_crc_ = 0;
  uint64_t freq_ = 0;
  uint8_t endir_ = kStateIrPause, enddr_ = kStateDrPause;
  uint64_t flags_ = 0;
  bool has_ext_ = false;
  uint64_t ext_end_ = 0;
  // Source rows for XTDI, one per Kind. A shift without TDO leaves its slot as it was.
  KeptRow last_tdo_[4];
  // Source row for XTDO: the TDI of the latest data shift that had one. SIR does not change it.
  KeptRow xtdo_;
  // Shared scratch text, overwritten by its next user, so the content must be written out or
  // copied before other text is formatted.
  char num_[64];
};

bool Decoder::read_varint(uint64_t& v) {
  // Uses the same number format as get_varint in codecs.cpp: low seven bits first, at most ten
  // bytes, and no value bits from the tenth.
  v = 0;
  for (int j = 0; j < 10; ++j) {
    int b = in_.get();
    if (b < 0) return false;
    if (j < 9) v |= static_cast<uint64_t>(b & 0x7F) << (7 * j);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// The position printed lies behind the bytes consumed so far, not at the start of the damaged
// record. The returned code lets a caller report and leave in one statement.
int Decoder::bad_record(const char* what) {
  std::printf("Error: %s at ZEP file position %" PRIu64 ".\n\n", what, in_.tell());
  return RES_BAD_INPUT;
}

int Decoder::read_zep_header() {
  if (in_.get() != kFilePrefix) {
    std::printf("Error: invalid command format.\n\n");
    return RES_BAD_FORMAT;
  }
  uint8_t crc[2];
  if (!in_.read(crc, 2)) {
    std::printf("Error: invalid command value.\n\n");
    return RES_BAD_VALUE;
  }
  // The high byte comes first, so 12 34 is read as 0x1234.
  stored_crc_ = static_cast<uint16_t>(crc[0] << 8 | crc[1]);
  uint8_t version[8];
  if (!in_.read(version, 8)) {
    std::printf("Error: invalid version.\n\n");
    return RES_BAD_VALUE;
  }
  int marker = in_.get();
  if (marker != kMarkCompressed && marker != kMarkFull) {
    std::printf("Error: invalid command value.\n\n");
    return RES_BAD_VALUE;
  }
  // Applies to the rows of shifts. Rows of headers and trailers are read as plain bytes in both
  // formats.
  compressed_ = marker == kMarkCompressed;
  if (in_.peek() == OP_HEADER) {
    in_.get();
    uint64_t len = 0;
    if (!read_varint(len)) return bad_record("truncated header record");
    std::string text;
    for (uint64_t i = 0; i < len; ++i) {
      // The text is read through even when it is not shown, so that the reader ends up at the next
      // record.
      int c = in_.get();
      if (c < 0) return bad_record("truncated header record");
      if (opt_.debug && c != 0) text.push_back(static_cast<char>(c));
    }
    if (opt_.debug) std::printf("Header:\n%s\n", text.c_str());
  }
  if (in_.get() != OP_MAX_ROW) {
    std::printf("Error: invalid command format.\n\n");
    return RES_BAD_FORMAT;
  }
  if (!read_varint(max_row_)) return bad_record("truncated maximum-row-length record");
  return 0;
}

int Decoder::read_vendor_record() {
  if (in_.get() != OP_VENDOR) {
    std::printf("Error: invalid command format.\n\n");
    return RES_BAD_FORMAT;
  }
  int code = in_.get();
  if (!vendor_name(code)) {
    std::printf("Error: invalid file format.\n\n");
    return RES_BAD_VALUE;
  }
  vendor_ = code;
  return 0;
}

int Decoder::check_crc() {
  // Works on the file descriptor rather than on in_. It needs stored_crc_, so read_zep_header must
  // have run.
  int fd = fileno(zep_file_);
  uint16_t crc = 0;
  if (fd < 0 || !body_crc_of_file(fd, crc)) {
    std::printf("Error: no. = %d, reason = %s\n", errno, std::strerror(errno));
    return RES_OPEN_FAILED;
  }
  if (crc != stored_crc_) {
    std::printf("Error: CRC mismatch: the file holds 0x%04X, its body gives 0x%04X.\n\n", stored_crc_, crc);
    return RES_BAD_VALUE;
  }
  return 0;
}

// The next opcode inside the current statement, with comment records that
// lie inside the statement written on their own lines; kEndOfStatement at
// the end of the statement's extent, -1 at the end of the file.
int Decoder::peek_op() {
  for (;;) {
    // Tested before looking at the next byte, which would already belong to the next statement.
    if (has_ext_ && in_.tell() >= ext_end_) return kEndOfStatement;
    int b = in_.peek();
    // Without an extent, a line header is returned like any other opcode, and the caller's
    // statement ends there.
    if (b == OP_LINE_HEADER && has_ext_) {
      in_.get();
      uint64_t bits;
      if (!read_varint(bits)) return -1;
      if (in_.peek() != OP_COMMENT) return bad_record("unexpected line header");
      in_.get();
      int r = comment_record(true);
      if (r != 0) return r;
      continue;
    }
    if (b == OP_COMMENT) {
      in_.get();
      int r = comment_record(true);
      if (r != 0) return r;
      continue;
    }
    return b;
  }
}

int Decoder::comment_record(bool nested) {
  uint64_t len;
  if (!read_varint(len)) return bad_record("truncated comment record");
  // Statement text is written after its records are read, so a comment
  // found inside a statement still starts its own line.
  (void)nested;
  std::string text;
  // The text grows as bytes arrive, so a false length runs into the end of the file instead of
  // asking for one huge allocation.
  for (uint64_t i = 0; i < len; ++i) {
    int c = in_.get();
    if (c < 0) return bad_record("truncated comment record");
    text.push_back(static_cast<char>(c));
  }
  text.push_back('\n');
  // Splitting is off because a line feed inside a comment would leave the rest of it standing as
  // statement text.
  out_.piece(text.data(), text.size(), false);
  return 0;
}

int Decoder::decode_statements() {
  for (;;) {
    has_ext_ = false;
    if (!opt_.skip_line_header) {
      int b = in_.get();
      if (b < 0) return bad_record("unexpected end of file");
      if (b == OP_LINE_HEADER) {
        uint64_t bits;
        if (!read_varint(bits)) return bad_record("unexpected end of file");
        has_ext_ = true;
        // The extent starts behind the line header: 40 bits with the reader at position 100 end at
        // 105.
        ext_end_ = in_.tell() + bits / 8;
      }
    }
    if (!(has_ext_ && in_.tell() >= ext_end_)) {
      int r = decode_statement();
      if (r != 0) return r;
    }
    // The records must fill the extent exactly. Otherwise the reader is out of step, and the bytes
    // that follow would be taken for the wrong opcodes.
    if (has_ext_ && in_.tell() != ext_end_) return bad_record("record length does not match its line header");
    has_ext_ = false;
    int b = in_.peek();
    if (b < 0) return bad_record("unexpected end of file");
    if (b == OP_END) return 0;
  }
}

const char* shift_keyword(Kind k) { return k == KIND_SIR ? "SIR" : k == KIND_SDR ? "SDR" : "RSDR"; }

int Decoder::decode_statement() {
  // Comment lines read inside a statement before its first record come
  // first in its extent, each behind its own line header.
  while (has_ext_ && in_.tell() < ext_end_ && in_.peek() == OP_LINE_HEADER) {
    in_.get();
    uint64_t bits;
    if (!read_varint(bits) || in_.get() != OP_COMMENT) return bad_record("unexpected line header");
    int r = comment_record(false);
    if (r != 0) return r;
  }
  // An extent may hold nothing but comments, which are already written by now.
  if (has_ext_ && in_.tell() >= ext_end_) return 0;
  int op = in_.get();
  if (op < 0) return bad_record("unexpected end of file");
  if (opt_.debug) {
    std::printf("\nPosition: %" PRIu64 "\n", in_.tell());
    if (const char* kw = keyword_name(static_cast<uint8_t>(op))) std::printf("Command: %s\n", kw);
  }
  switch (op) {
    case OP_TRST: {
      int v = in_.get();
      if (v < 0) return bad_record("unexpected end of file");
      out_.piece(v == OP_OFF ? "TRST OFF ;\n" : "TRST ON ;\n");
      return 0;
    }
    case OP_STATE: {
      // State records can form a STATE statement, lead into a RUNTEST or open a wrapped shift. The
      // record behind them decides, so they are collected before any statement text is written.
      std::vector<uint8_t> states;
      for (;;) {
        int c = in_.get();
        if (c < 0) return bad_record("unexpected end of file");
        states.push_back(static_cast<uint8_t>(c));
        int b = peek_op();
        if (b == RES_BAD_INPUT) return b;
        // With an extent, peek_op stops at its end. Without one, state records that follow each
        // other join into one statement.
        if (b == OP_STATE) {
          in_.get();
          continue;
        }
        if (b == OP_TCK || b == OP_WAIT || b == OP_RUNTEST) return decode_runtest(std::move(states));
        if ((b == OP_SETFLOW || b == OP_SDR || b == OP_RSDR || b == OP_XSDR) && states.back() == kStateDrPause) {
          // The state record in front of a long data shift is no statement.
          states.pop_back();
          if (!states.empty()) {
            std::string text = "STATE";
            for (uint8_t s : states)
              if (const char* nm = state_name(s)) text += std::string(" ") + nm;
            out_.piece(text + " ;\n");
          }
          // Passing true makes decode_shift also take the state record that closes the wrapped
          // shift.
          return decode_shift(true);
        }
        break;
      }
      std::string text = "STATE";
      // Codes without a known name are left out of the text.
      for (uint8_t s : states)
        if (const char* nm = state_name(s)) text += std::string(" ") + nm;
      out_.piece(text + " ;\n");
      return 0;
    }
    case OP_ENDIR:
    case OP_ENDDR: {
      int c = in_.get();
      if (c < 0) return bad_record("unexpected end of file");
      std::string text = op == OP_ENDIR ? "ENDIR " : "ENDDR ";
      if (const char* nm = state_name(c)) {
        text += nm;
        (op == OP_ENDIR ? endir_ : enddr_) = static_cast<uint8_t>(c);
      }
      out_.piece(text + " ;\n");
      return 0;
    }
    case OP_FREQUENCY: {
      uint64_t f;
      if (!read_varint(f)) return bad_record("unexpected end of file");
      // Keeps the lowest frequency seen, with 0 for none yet: 5000000 followed by 10000000 prints
      // 5.00E+06 HZ both times. decode_runtest converts waits with this value.
      if (freq_ == 0 || freq_ > f) freq_ = f;
      std::snprintf(num_, sizeof num_, "%.2E HZ", static_cast<double>(freq_));
      out_.piece(std::string("FREQUENCY ") + num_ + " ;\n");
      return 0;
    }
    case OP_TDR:
    case OP_TIR:
    case OP_HDR:
    case OP_HIR:
      return decode_header_kind(static_cast<uint8_t>(op));
    case OP_SIR:
    case OP_SDR:
    case OP_XSDR:
    case OP_RSDR:
    case OP_SETFLOW:
    case OP_RESETFLOW:
      // Nothing may peek between get() and unget(): at the end of the buffer a peek loads a new
      // block, and the byte could no longer be put back.
      in_.unget();
      return decode_shift(false);
    case OP_TCK:
    case OP_WAIT:
    case OP_RUNTEST:
      in_.unget();
      return decode_runtest({});
    case OP_COMMENT:
      return comment_record(false);
    case OP_LOOP: {
      uint64_t n;
      if (!read_varint(n)) return bad_record("unexpected end of file");
      std::snprintf(num_, sizeof num_, "%ld", static_cast<long>(n));
      out_.piece(std::string("LOOP ") + num_ + " ;\n");
      return 0;
    }
    case OP_ENDLOOP:
      out_.piece("ENDLOOP  ;\n");
      return 0;
    case OP_TDI:
    case OP_SEMICOLON:
      return 0;  // no statement text
    default:
      break;
  }
  std::snprintf(num_, sizeof num_, "unknown record 0x%02X", op);
  return bad_record(num_);
}

int Decoder::decode_row(uint64_t n, bool compressed, std::vector<uint8_t>& row) {
  // Rounds bits up to whole bytes, so 9 bits take 2. Callers check n against a limit first,
  // because the row is allocated before any data is read.
  const size_t m = static_cast<size_t>((n + 7) / 8);
  // The zeros are needed: put_nibble ORs its halves in, and a decoder may deliver fewer bytes than
  // the row holds.
  row.assign(m, 0);
  int codec = CODEC_PLAIN;
  if (compressed) {
    codec = in_.get();
    if (codec < 0) return bad_record("unexpected end of file");
  }
  if (codec == CODEC_PLAIN) {
    if (!in_.read(row.data(), m)) return bad_record("unexpected end of file");
    return 0;
  }
  if (codec > CODEC_LZW) {
    std::snprintf(num_, sizeof num_, "unknown row codec %d", codec);
    return bad_record(num_);
  }
  MemStream ms;
  ms.init(nullptr, row.data(), m);
  // The file gives no length for a packed row, so a codec must stop right behind its payload;
  // otherwise the next opcode is read from the wrong place.
  GetByte get = [this] { return in_.get(); };
  PutByte put = [&ms](int b) { ms.put_byte(b); };
  int r;
  switch (codec) {
    case CODEC_BYTES: r = bytes_decode_stream(put, get, m); break;
    case CODEC_NIBBLE: r = nibble_decode_stream([&ms](int v) { ms.put_nibble(v); }, get, m); break;
    case CODEC_HUFFMAN: r = huffman_decode_stream(put, get, m); break;
    default: r = lzw_decode_stream(put, get, m); break;
  }
  if (r < 0) return bad_record("damaged compressed row");
  return 0;
}

int Decoder::read_fields(uint64_t n, Kind kind, bool compressed, Fields& f) {
  for (;;) {
    int b = peek_op();
    if (b == RES_BAD_INPUT) return b;
    int idx = -1;
    switch (b) {
      case OP_TDI: idx = F_TDI; break;
      case OP_TDO: idx = F_TDO; break;
      case OP_MASK: idx = F_MASK; break;
      case OP_RMASK: idx = F_RMASK; break;
      case OP_XTDI: {
        in_.get();
        const KeptRow& k = last_tdo_[kind];
        // For a chunk of a cascaded shift, n is the chunk's length, while the kept row covers a
        // whole shift. The two must be equal in bits, not just in bytes.
        if (!k.present || k.bits != n) return bad_record("XTDI without a TDO row of the same length");
        f.row[F_TDI] = k.row;
        f.present[F_TDI] = true;
        continue;
      }
      case OP_XTDO: {
        in_.get();
        if (!xtdo_.present || xtdo_.bits != n) return bad_record("XTDO without a TDI row of the same length");
        f.row[F_TDO] = xtdo_.row;
        f.present[F_TDO] = true;
        continue;
      }
      case OP_SMASK:
      case OP_SEMICOLON:
        in_.get();
        continue;
      case OP_FIELDS_END:
        in_.get();
        return 0;
      // Any other record stays unread for the caller. The end of the extent and the end of the
      // file arrive here too.
      default:
        return 0;
    }
    in_.get();
    // A field that occurs twice keeps its last row, because decode_row assigns the row anew.
    int r = decode_row(n, compressed, f.row[idx]);
    if (r != 0) return r;
    f.present[idx] = true;
  }
}

int Decoder::decode_header_kind(uint8_t op) {
  uint64_t n;
  if (!read_varint(n)) return bad_record("unexpected end of file");
  std::snprintf(num_, sizeof num_, "%s %ld", keyword_name(op), static_cast<long>(n));
  // A zero length clears the header or trailer and is written without fields, as in "HIR 0 ;".
  if (n == 0) {
    out_.piece(std::string(num_) + " ;\n");
    return 0;
  }
  // Checked here because read_fields allocates rows of this length.
  if (n > opt_.row_limit) return bad_record("header or trailer longer than the row limit");
  Fields f;
  int r = read_fields(n, KIND_HEADER, false, f);
  if (r != 0) return r;
  out_.piece(num_);
  for (int i = 0; i < 4; ++i) {
    if (!f.present[i]) continue;
    out_.piece(std::string(" ") + kFieldName[i] + " ");
    out_.piece("(");
    out_.hex(f.row[i].data(), f.row[i].size(), opt_.uppercase);
    out_.piece(")");
  }
  out_.piece(" ;\n");
  // HDR, HIR, TDR and TIR all use this one slot, so an XTDI in one of them can refer to the TDO of
  // another.
  if (f.present[F_TDO]) last_tdo_[KIND_HEADER] = {true, n, f.row[F_TDO]};
  return 0;
}

int Decoder::decode_shift(bool wrapped) {
  Fields acc;
  uint64_t acc_len = 0;
  bool done = false, any = false;
  // The file's own record can raise the limit, but not beyond 16777216 bits: a record of 100000000
  // counts as 16777216, unless the row_limit option is larger still.
  const uint64_t limit = std::max<uint64_t>(opt_.row_limit, std::min(max_row_, kMaxTrustedRowBits));
  while (!done) {
    int b = peek_op();
    if (b == RES_BAD_INPUT) return b;
    // The flags are a member and outlast the statement. A cascade sets its flag before the first
    // chunk and has to clear it before the last, or the loop goes on looking for chunks.
    if (b == OP_SETFLOW || b == OP_RESETFLOW) {
      in_.get();
      uint64_t v;
      if (!read_varint(v)) return bad_record("unexpected end of file");
      if (b == OP_SETFLOW)
        flags_ |= v;
      else
        flags_ &= ~v;
      continue;
    }
    if (!(b == OP_SIR || b == OP_SDR || b == OP_XSDR || b == OP_RSDR)) break;
    in_.get();
    Kind kind = b == OP_SIR ? KIND_SIR : b == OP_RSDR ? KIND_RSDR : KIND_SDR;
    uint64_t n;
    if (!read_varint(n)) return bad_record("unexpected end of file");
    if (n > limit) return bad_record("shift longer than the row limit (give the writer's -max_size)");
    // The limit above applies to one chunk, this one to the sum of all chunks.
    if (acc_len + n > kMaxShiftBits) return bad_record("cascaded shift longer than any shift");
    Fields f;
    int r = read_fields(n, kind, compressed_, f);
    if (r != 0) return r;
    const bool cascade = (flags_ & kCascadeFlag) != 0;
    for (int i = 0; i < 4; ++i) {
      if (!f.present[i] && !acc.present[i]) continue;
      // A field missing from this chunk counts as zeros, so that its row stays as long as the
      // others.
      if (!f.present[i]) f.row[i].assign(static_cast<size_t>((n + 7) / 8), 0);
      if (opt_.debug && cascade)
        std::printf("\nMerging cascading %s data(%ld bytes)...\n", i == 0 ? "tdi" : i == 1 ? "tdo" : i == 2 ? "mask" : "rmask",
                    static_cast<long>(f.row[i].size()));
      // The first chunk is moved in whole, so a shift that is not cascaded is not copied.
      if (acc_len == 0 && !acc.present[i]) {
        acc.row[i] = std::move(f.row[i]);
      } else {
        // A field that first appears in a later chunk gets zeros for the earlier bits. If 8 bits
        // came without MASK and 4 bits follow with it, MASK starts with one zero byte and the 4
        // bits are appended behind it.
        if (!acc.present[i]) acc.row[i].assign(static_cast<size_t>((acc_len + 7) / 8), 0);
        row_append_bits(acc.row[i], acc_len, f.row[i].data(), n);
      }
      acc.present[i] = true;
    }
    acc_len += n;
    any = true;
    if (cascade) continue;
    // The last chunk: write the whole statement.
    std::snprintf(num_, sizeof num_, "%s %ld", shift_keyword(kind), static_cast<long>(acc_len));
    out_.piece(num_);
    for (int i = 0; i < 4; ++i) {
      if (!acc.present[i]) continue;
      if (opt_.debug)
        std::printf("%sWriting %s data(%ld bytes)...\n", acc_len == n ? "\n" : "",
                    i == 0 ? "tdi" : i == 1 ? "tdo" : i == 2 ? "mask" : "rmask",
                    static_cast<long>(acc.row[i].size() + (acc_len == n ? 0 : 1)));
      out_.piece(std::string(" ") + kFieldName[i] + " ");
      out_.piece("(");
      out_.hex(acc.row[i].data(), acc.row[i].size(), opt_.uppercase);
      out_.piece(")");
    }
    out_.piece(" ;\n");
    // Keeps the joined row with the total length, so later references match the whole shift and
    // not its last chunk.
    if (acc.present[F_TDO]) last_tdo_[kind] = {true, acc_len, acc.row[F_TDO]};
    if (kind != KIND_SIR && acc.present[F_TDI]) xtdo_ = {true, acc_len, acc.row[F_TDI]};
    done = true;
  }
  // Reached without done when a record other than a shift or a flag change ends the loop; any
  // tells whether chunks had been read by then.
  if (!done) return bad_record(any ? "cascaded shift without its last chunk" : "missing shift record");
  if (wrapped) {
    // Takes the state record that closes a wrapped shift and drops its state, the counterpart of
    // the DRPAUSE left out in front.
    int b = peek_op();
    if (b == RES_BAD_INPUT) return b;
    if (b == OP_STATE) {
      in_.get();
      if (in_.get() < 0) return bad_record("unexpected end of file");
    }
  }
  return 0;
}

int Decoder::decode_runtest(std::vector<uint8_t> lead) {
  struct Item {
    int kind;  // 0 state, 1 clocks, 2 wait
    uint64_t v;
  };
  // Works in two passes: the records are collected first and turned into words afterwards, since a
  // clock count can only be judged once the record behind it is known.
  std::vector<Item> items;
  for (uint8_t s : lead) items.push_back({0, s});
  bool counts_seen = false, trailing_taken = false;
  for (;;) {
    int b = peek_op();
    if (b == RES_BAD_INPUT) return b;
    if (b == OP_RUNTEST) {
      in_.get();
      continue;
    }
    if (b == OP_TCK || b == OP_WAIT) {
      in_.get();
      uint64_t v;
      if (!read_varint(v)) return bad_record("unexpected end of file");
      items.push_back({b == OP_TCK ? 1 : 2, v});
      counts_seen = true;
      continue;
    }
    // States count as end states only after a clock or wait record. Without an extent just one is
    // taken, because a second could belong to the next statement.
    if (b == OP_STATE && counts_seen && (has_ext_ || !trailing_taken)) {
      in_.get();
      int c = in_.get();
      if (c < 0) return bad_record("unexpected end of file");
      items.push_back({0, static_cast<uint64_t>(c)});
      trailing_taken = true;
      continue;
    }
    break;
  }

  std::vector<std::string> lead_names, ops;
  bool any_counts = false, endstate = false, first_is_tck = false;
  for (size_t i = 0; i < items.size();) {
    if (items[i].kind == 0) {
      const char* nm = state_name(static_cast<int>(items[i].v));
      ++i;
      if (!nm) continue;
      // States before the first count lead the statement. Later ones follow a single ENDSTATE
      // keyword.
      if (!any_counts) {
        lead_names.push_back(nm);
      } else {
        if (!endstate) ops.push_back("ENDSTATE");
        endstate = true;
        ops.push_back(nm);
      }
      continue;
    }
    struct Group {
      bool wait;
      uint64_t sum;
      bool ms;
      bool closed;  // a record other than 65535 is the last of its run
    };
    std::vector<Group> groups;
    for (; i < items.size() && items[i].kind != 0; ++i) {
      bool wait = items[i].kind == 2;
      uint64_t v = items[i].v;
      // A record of 65535 means that the run goes on. The clock records 65535 and 475 form one
      // group of 66010, shown as 66000 TCK, while 110 and 110 are two groups of 100 TCK.
      if (groups.empty() || groups.back().wait != wait || groups.back().closed)
        groups.push_back({wait, 0, false, false});
      if (v != 65535) groups.back().closed = true;
      // A wait is in microseconds, or in milliseconds from 0x8000 on. The record 32878 leaves 110,
      // less the bias of 10 makes 100 ms, written as 0.100000 SEC.
      if (wait && v >= 0x8000) {
        // The millisecond mark; values above 16 bits come from writers that
        // let the biased value run past bit 15.
        groups.back().ms = true;
        v -= 0x8000;
      }
      // Runs of records add up; a sum past 64 bits stays at the limit.
      uint64_t& sum = groups.back().sum;
      sum = v > UINT64_MAX - sum ? UINT64_MAX : sum + v;
    }
    size_t first_op = ops.size();
    __int128 clock_before = -1;
    for (size_t j = 0; j < groups.size(); ++j) {
      // Stored sums are 10 higher than the count they stand for. The signed 128-bit type lets a
      // sum below 10 go negative and leaves room for the factor 1000 below.
      __int128 total = static_cast<__int128>(groups[j].sum) - 10;
      long long shown = total > INT64_MAX ? INT64_MAX : static_cast<long long>(total);
      if (!groups[j].wait) {
        bool before_wait = j + 1 < groups.size() && groups[j + 1].wait;
        if (before_wait) clock_before = total;
        // Exactly 1000 clocks in front of a wait are not written. They mark that the wait is to be
        // shown as clocks.
        if (!before_wait || total != 1000) {
          std::snprintf(num_, sizeof num_, "%lld TCK", shown);
          ops.push_back(num_);
        }
        continue;
      }
      __int128 us = groups[j].ms ? total * 1000 : total;
      if (clock_before == 1000) {
        // A crafted file can carry a wait and a frequency whose product does
        // not fit even 128 bits; such a count is shown at the 64-bit limit.
        __int128 clocks = us;
        // The records 1010 and 32788 stand for the mark and 10 ms; at 2000000 Hz that is 10000 *
        // 2000000 / 1000000 = 20000 TCK. Without a frequency, microseconds are taken as clocks one
        // to one.
        if (freq_ != 0) {
          const __int128 f = static_cast<__int128>(freq_);
          const __int128 limit = static_cast<__int128>(INT64_MAX) * 1000000;
          if (us > limit / f)
            clocks = INT64_MAX;
          else if (us < -limit / f)
            clocks = INT64_MIN;
          else
            clocks = us * f / 1000000;
        }
        long long c = clocks > INT64_MAX ? INT64_MAX : clocks < INT64_MIN ? INT64_MIN : static_cast<long long>(clocks);
        std::snprintf(num_, sizeof num_, "%lld TCK", c);
      } else {
        double s = static_cast<double>(us) / 1000000.0;
        // Half a second prints as 0.500000 SEC and two seconds as 2.000000E+00 SEC. Exactly 0.001
        // also takes the exponent form.
        if (s > 0.001 && s < 1.0)
          std::snprintf(num_, sizeof num_, "%.6f SEC", s);
        else
          std::snprintf(num_, sizeof num_, "%E SEC", s);
      }
      ops.push_back(num_);
      // Reset so that the mark affects only the wait directly behind it.
      clock_before = -1;
    }
    if (!any_counts && ops.size() > first_op) {
      // Looks at the finished text rather than at the record kind, because a wait shown as clocks
      // also ends in TCK.
      const std::string& w = ops[first_op];
      first_is_tck = w.size() >= 4 && w.compare(w.size() - 4, 4, " TCK") == 0;
    }
    any_counts = true;
  }
  // "RUNTEST n TCK" names IDLE by itself; any other leading state is kept.
  if (lead_names.size() == 1 && lead_names[0] == "IDLE" && first_is_tck) lead_names.clear();
  std::string text = "RUNTEST";
  for (const auto& w : lead_names) text += " " + w;
  for (const auto& w : ops) text += " " + w;
  text += " ;\n";
  out_.piece(text);
  return 0;
}

}  // namespace

int decode_zep(FILE* zep, FILE* svf, const ConvertOptions& opt) {
  Decoder d(zep, svf, opt);
  return d.run();
}

int zep_to_svf(const std::string& zep_path, const std::string& svf_path, const ConvertOptions& opt) {
  // The input is opened first, so a missing input leaves an existing output file untouched.
  // Opening the output empties it.
  FILE* in = std::fopen(zep_path.c_str(), "rb");
  if (!in) {
    std::printf("Error: no. = %d, reason = %s\n", errno, std::strerror(errno));
    return RES_OPEN_FAILED;
  }
  FILE* out = std::fopen(svf_path.c_str(), "w+b");
  if (!out) {
    std::printf("Error: no. = %d, reason = %s\n", errno, std::strerror(errno));
    std::fclose(in);
    return RES_OPEN_FAILED;
  }
  int r = decode_zep(in, out, opt);
  std::fclose(in);
  // Closing writes out what stdio still holds, so a full disk may show up only here. An earlier
  // error code is kept.
  if (std::fclose(out) != 0 && r >= 0) {
    std::printf("Error: unable to write to output file %s\n\n", svf_path.c_str());
    r = RES_OPEN_FAILED;
  }
  return r;
}

}  // namespace zep
