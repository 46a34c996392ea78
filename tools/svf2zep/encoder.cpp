/*
 * Turns the text of an SVF file into a stream of ZEP records in two passes over the same stream.
 * The first pass looks for the longest shift and the last frequency, because the maximum row
 * length must be written ahead of the data. The second pass is driven by the encoder's statement
 * loop: it pulls words through a line-preparing tokenizer, picks a handler by keyword, and each
 * handler reads on to the end of its statement while writing records to a shared output cache.
 * Handlers return 0 to continue, and any other value stops the loop, including the normal end of
 * input. Rows, end states and frequency live in the encoder and carry over from one statement to
 * the next, so statements must be handled in file order.
 */
#include "encoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "codecs.h"
#include "line_reader.h"
#include "out_cache.h"
#include "zep_format.h"

namespace zep {

namespace {

// Shift lengths at or above this are refused (the format's numbers stay
// below 2^31).
constexpr uint64_t kMaxShiftBits = (1ull << 31) - 1;

// A lookup table built from a string of delimiters, so testing a character is one array read.
// Indexing goes through unsigned char because a plain char with its high bit set could be a
// negative index.
struct Delims {
  std::array<bool, 256> is{};
  constexpr Delims(const char* set) {
    for (const char* p = set; *p; ++p) is[static_cast<unsigned char>(*p)] = true;
  }
  bool operator()(char c) const { return is[static_cast<unsigned char>(c)]; }
};

// Only this set swallows line feeds. With the others a line feed left at the end of a line comes
// back as a token, which next_token takes as a sign to read the next line.
constexpr Delims kSpaceLf(" \n");
constexpr Delims kSpaceSemi(" ;");
constexpr Delims kSpaceParen(" (");
constexpr Delims kRParen(")");
constexpr Delims kSpace(" ");
constexpr Delims kPrescanFirst(" \t");
constexpr Delims kPrescanLen("\t (");
constexpr Delims kPrescanFreq("\t ");

// strtok-like split of a text from a position.
bool take_token(const std::string& s, size_t& pos, const Delims& d, std::string_view& tok) {
  while (pos < s.size() && d(s[pos])) ++pos;
  // Nothing but delimiters was left; tok keeps its old value.
  if (pos >= s.size()) return false;
  size_t start = pos;
  while (pos < s.size() && !d(s[pos])) ++pos;
  // The token is a view into the text, not a copy, so it must not be used after that text changes.
  tok = std::string_view(s.data() + start, pos - start);
  if (pos < s.size()) ++pos;  // the delimiter that ended the token is consumed
  // A word at the end of a line (a statement continued on the next line)
  // is the word without its line feed; a lone line feed stays a token.
  if (tok.size() > 1 && tok.back() == '\n') tok.remove_suffix(1);
  return true;
}

// Reads leading digits and ignores what follows: "1.5" gives 1 and a word gives 0. The minus sign
// is tested first because strtoull would accept it and wrap the value to a huge number. Overflow
// gives ULLONG_MAX, which later range tests can refuse.
uint64_t parse_u64(std::string_view tok) {
  std::string t(tok);
  const char* p = t.c_str();
  while (*p == ' ') ++p;
  if (*p == '-') return 0;
  errno = 0;
  unsigned long long v = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE) return ULLONG_MAX;
  return v;
}

// A length or count that must be written in decimal digits only; false for
// anything else (a sign, letters, an empty word).
bool parse_digits(std::string_view tok, uint64_t& value) {
  if (tok.empty()) return false;
  for (char c : tok)
    if (c < '0' || c > '9') return false;
  // A number too long for 64 bits still counts as success and comes out as ULLONG_MAX, so shift
  // handlers compare the value with their limits afterwards.
  value = parse_u64(tok);
  return true;
}

// Names of the sixteen TAP states; only the four stable ones have a code in
// ZEP files (state_code).
constexpr const char* kTapStates[] = {"RESET",   "IDLE",     "DRSELECT", "DRCAPTURE", "DRSHIFT", "DREXIT1",
                                      "DRPAUSE", "DREXIT2",  "DRUPDATE", "IRSELECT",  "IRCAPTURE", "IRSHIFT",
                                      "IREXIT1", "IRPAUSE",  "IREXIT2",  "IRUPDATE"};

// Lets encode_state tell a state that is merely passed through from a misspelt word, since
// state_code gives a negative value for both.
bool is_tap_state(std::string_view tok) {
  for (const char* name : kTapStates)
    if (iequals(tok, name)) return true;
  return false;
}

double parse_double(std::string_view tok) {
  std::string t(tok);
  return std::strtod(t.c_str(), nullptr);
}

constexpr std::array<int8_t, 256> MakeHexTable() {
  std::array<int8_t, 256> t{};
  // Every byte starts as -1, so a caller detects a character that is no hexadecimal digit by a
  // negative value.
  for (int i = 0; i < 256; ++i) t[i] = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) t['a' + i] = t['A' + i] = static_cast<int8_t>(10 + i);
  return t;
}
constexpr std::array<int8_t, 256> kHexValue = MakeHexTable();

inline int hex_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

// Characters that the line preparation changes or stops at.
constexpr std::array<bool, 256> MakeSpecial() {
  std::array<bool, 256> t{};
  for (char c : {'\t', '\r', '(', ')', ';', '!', '/'}) t[static_cast<unsigned char>(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kSpecial = MakeSpecial();

// Rounds a product of counts up to whole units, except for floating-point
// noise.
uint64_t ceil_units(long double v) {
  // Written as a negated comparison so that NaN gives 0 as well as zero and negative values.
  if (!(v > 0)) return 0;
  // Caps the value before the conversion to an integer, which would be undefined out of range. The
  // cap lies far above kMaxClocks and kMaxWaitUs, so the checked functions refuse it.
  if (v >= 1.8e19L) return UINT64_MAX / 2;
  long double r = std::nearbyint(v);
  // The double nearest to 0.001 is slightly too large, so 0.001 s times 1000000 comes to just over
  // 1000 and a plain ceil would give 1001. The tolerance brings it back to 1000, while 2.5 still
  // goes up to 3.
  if (std::fabs(v - r) <= 1e-9L * std::max<long double>(1, v)) return static_cast<uint64_t>(r);
  return static_cast<uint64_t>(std::ceil(v));
}

// The values index rows_ and the opcode table in encode_shift_data, so all three must keep the
// same order.
enum Kind { KIND_SIR = 0, KIND_SDR = 1, KIND_RSDR = 2, KIND_HEADER = 3 };

// One field value as packed bits. The flag is separate from the vector, so "no value given"
// differs from a value that is all zeros.
struct Row {
  bool present = false;
  std::vector<uint8_t> bytes;
  void release() {
    present = false;
    bytes.clear();
    bytes.shrink_to_fit();
  }
};

// The field values last given for one kind of shift. TDO and RMASK are dropped once a shift is
// written; TDI can stay and serve a later shift that names none.
struct KindRows {
  uint64_t last_len = 0;
  Row tdi, tdo, mask, rmask;
};

class Encoder {
 public:
  Encoder(FILE* in, int fd, const ConvertOptions& opt) : reader_(in), fd_(fd), opt_(opt) {}

  int run(long* line) {
    int r = run_inner();
    if (line) *line = line_count_;
    return r;
  }

 private:
  int run_inner();
  int encode_statements();
  int next_token(const Delims& d, std::string_view& tok);
  int prepare_line();
  void write_comment(std::string_view text);
  int encode_shift(Kind kind);
  int encode_shift_data(uint64_t n, Kind kind, bool compress);
  int read_hex(uint64_t n, Row* target, bool reuse);
  int write_row(const Row& row, uint64_t offset, uint64_t bits, bool compress);
  int encode_row(uint64_t bits, const uint8_t* bytes, bool compress);
  int encode_runtest();
  int encode_state();
  int encode_end_state(uint8_t op, uint8_t& state);
  int encode_frequency();
  int encode_loop();
  int expect_end();
  void put_tck_count(uint64_t count);
  void put_wait_time(uint64_t us);
  int checked_tck_count(uint64_t count);
  int checked_wait_time(uint64_t us);
  void put(uint8_t b) { out_.put_byte(b); }
  void put2(uint8_t a, uint8_t b) {
    uint8_t t[2] = {a, b};
    out_.write(t, 2);
  }

  LineReader reader_;
  int fd_;
  // Held by reference, so the options must outlive the encoder.
  const ConvertOptions& opt_;
  OutCache out_;

  // SVF line state
  std::string raw_, line_;
  // Read position in line_; it has a meaning only while has_current_ is true.
  size_t pos_ = 0;
  bool has_current_ = false;
  long line_count_ = 0;
  bool at_end_ = false;  // the end of the file was met

  // converter state
  uint64_t freq_ = 0;
  // encode_shift returns to enddr_ after a shift that was cut into chunks.
  uint8_t endir_ = kStateIrPause, enddr_ = kStateDrPause;
  uint64_t row_limit_ = kDefaultRowLimit;
  // RUNTEST counts up to this many clocks are written as clock counts alone; longer ones become
  // this many clocks followed by a wait.
  uint64_t tck_limit_ = 1000;
  bool tck_as_count_ = false;
  KindRows rows_[4];
  std::string digits_;
  // Buffers kept between rows to avoid allocating each time. scratch_ takes the codec output being
  // tried and best_ the shortest so far.
  std::vector<uint8_t> chunk_, scratch_, best_;
};

// Gives the next word, crossing line ends as needed, so a statement may spread over several lines.
// Returns 0 with a token, RES_END at the end of the input, or the error of prepare_line. The token
// points into line_ and is lost as soon as a later call loads another line.
int Encoder::next_token(const Delims& d, std::string_view& tok) {
  if (has_current_) {
    // A comment that was not written out stays in line_ with its marker, so a token starting with
    // "!" or "/" means the rest of the line holds no more words.
    if (take_token(line_, pos_, d, tok) && tok[0] != '\n' && tok[0] != '!' && tok[0] != '/') return 0;
    has_current_ = false;
  }
  for (;;) {
    // The counter names lines of the file: the later pieces of a long line
    // and the read that meets the end of the file do not count.
    if (!reader_.read_line(raw_)) {
      at_end_ = true;
      return RES_END;
    }
    if (reader_.starts_line()) ++line_count_;
    int r = prepare_line();
    if (r != 0) return r;
    pos_ = 0;
    if (take_token(line_, pos_, d, tok) && tok[0] != '\r' && tok[0] != '\n' && tok[0] != '!' && tok[0] != '/') {
      has_current_ = true;
      return 0;
    }
  }
}

// Spaces around "(", ")" and ";", tabs and carriage returns to spaces,
// comments found (and written with -comment).
int Encoder::prepare_line() {
  // A reference and not a copy: when a comment below pulls the rest of its line into raw_, s shows
  // the longer text.
  const std::string& s = raw_;
  size_t content_end = s.size();
  if (content_end > 0 && s[content_end - 1] == '\n') --content_end;
  line_.clear();
  if (content_end == 0) {
    // An empty line goes over as it is; next_token finds no word in it and reads on.
    line_ = s;
    return 0;
  }
  line_.reserve(s.size() + 64);
  for (size_t i = 0; i < s.size(); ++i) {
    // Plain characters go over in one piece.
    size_t j = i;
    while (j < content_end && !kSpecial[static_cast<unsigned char>(s[j])]) ++j;
    if (j > i) {
      line_.append(s, i, j - i);
      i = j;
      if (i >= s.size()) break;
    }
    char c = s[i];
    if (i >= content_end) {
      line_.append(s, i, std::string::npos);
      break;
    }
    if (c == '\t' || c == '\r') {
      line_.push_back(' ');
    } else if (c == '(' || c == ')' || c == ';') {
      // Makes each of these characters a word of its own, so handlers can split on spaces alone.
      // "TDI(0F);" becomes "TDI ( 0F )  ; ", from which ";" comes out as a separate token.
      line_.push_back(' ');
      line_.push_back(c);
      line_.push_back(' ');
    } else if (c == '!' || c == '/') {
      // A comment starts with "!" or with two slashes; a single slash is an error.
      if (c == '/' && (i + 1 >= content_end || s[i + 1] != '/')) return RES_BAD_INPUT;
      // A comment runs to the end of its line, also past the end of the
      // piece; without -comment the rest is not needed.
      if (reader_.line_continues()) {
        reader_.rest_of_line(opt_.comment ? &raw_ : nullptr);
        // raw_ may just have grown, so the end of the content is worked out again.
        content_end = s.size();
        if (content_end > 0 && s[content_end - 1] == '\n') --content_end;
      }
      size_t cend = content_end;
      // The carriage return of a CR LF line end is not part of the comment text.
      if (cend > i + 1 && s[cend - 1] == '\r') --cend;
      if (!opt_.comment) {
        line_.append(s, i, std::string::npos);
        break;
      }
      // The record is written while the line is still being prepared, so it comes ahead of the
      // records for the words on the same line.
      write_comment(std::string_view(s.data() + i, cend - i));
      // Blanks replace the comment so that its text is not read as words; the loop then goes on
      // with the line end.
      line_.append(cend - i, ' ');
      i = cend - 1;
    } else {
      line_.push_back(c);
    }
  }
  return 0;
}

void Encoder::write_comment(std::string_view text) {
  // The start is noted before anything is written because the line header is inserted there once
  // the record is complete. The statement loop uses the same pattern.
  uint64_t start = out_.tell();
  put(OP_COMMENT);
  out_.put_varint(text.size());
  out_.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  out_.insert_line_header(start);
}

int Encoder::run_inner() {
  PrescanResult pre = prescan_svf(reader_.file());
  // The pre-scan has read the stream to its end, so both the stream and the reader must go back to
  // the start before the conversion.
  if (std::fseek(reader_.file(), 0, SEEK_SET) != 0) return RES_OPEN_FAILED;
  reader_.reset();
  row_limit_ = opt_.row_limit;
  // Shifts above the row limit are written in chunks no longer than the limit, so the announced
  // maximum need not exceed it.
  uint64_t max_row = std::min(pre.max_row, row_limit_);
  // Without a usable FREQUENCY in the file, clock counts are converted to time at 1 MHz.
  freq_ = pre.frequency ? pre.frequency : 1000000;
  tck_limit_ = 1000;
  tck_as_count_ = false;

  // File prefix placeholder (filled in with the CRC at the end), version
  // text, then everything else through the cache.
  uint8_t head[11] = {kFilePrefix, 0, 0};
  std::memcpy(head + 3, kVersionText, 8);
  // pwrite may write less than asked or be interrupted, so the loop goes on until all of the
  // prefix is out.
  for (size_t done = 0; done < sizeof head;) {
    ssize_t k = ::pwrite(fd_, head + done, sizeof head - done, static_cast<off_t>(done));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return RES_OPEN_FAILED;
    done += static_cast<size_t>(k);
  }
  // The cache starts right behind the prefix, at the offset equal to its size; a different offset
  // would overwrite the prefix or leave a gap.
  out_.init(fd_, sizeof head, opt_.cache_size < 16 ? 16 : opt_.cache_size);
  out_.set_debug(opt_.debug);
  out_.set_skip_line_header(opt_.skip_line_header);

  put(opt_.compress ? kMarkCompressed : kMarkFull);
  if (!opt_.header.empty()) {
    std::string h = opt_.header;
    if (h.size() >= 2)
      for (char& c : h)
        if (c == '\t' || c == '\r') c = ' ';
    put(OP_HEADER);
    // The length includes the string's terminating zero byte, which is written too: a header of 3
    // characters is stored as length 4 and 4 bytes.
    out_.put_varint(h.size() + 1);
    out_.write(reinterpret_cast<const uint8_t*>(h.data()), h.size() + 1);
  }
  put(OP_MAX_ROW);
  out_.put_varint(max_row);
  put2(OP_VENDOR, static_cast<uint8_t>(vendor_code("korvane")));

  int result;
  // Running out of memory, for instance on a very long row, becomes a result code here, so the
  // closing steps below still run.
  try {
    result = encode_statements();
  } catch (const std::bad_alloc&) {
    std::printf("Error: system out of memory.\n\n");
    result = RES_NO_MEMORY;
  }
  // To the tokenizer a failed read looks like the end of the input. Without this test a partly
  // read file would count as fully converted.
  if (std::ferror(reader_.file())) {
    // A read error is no end of the file.
    std::printf("Error: no. = %d, reason = %s\n", errno, std::strerror(errno));
    result = RES_OPEN_FAILED;
  }
  for (auto& k : rows_) k = KindRows{};

  // The end record is written after a failed conversion too. The flush must come before
  // finish_zep_file, so that what is still cached has reached the file by then.
  put(OP_END);
  out_.flush();
  if (out_.failed() || !finish_zep_file(fd_)) {
    // An earlier failure keeps its own code; only a conversion that went well is turned into an
    // output error.
    if (result >= 0) result = RES_OPEN_FAILED;
    return result;
  }
  return result;
}

int Encoder::encode_statements() {
  has_current_ = false;
  std::string_view tok;
  for (;;) {
    int r = next_token(kSpaceLf, tok);
    // Meeting the end of the input here, between statements, is the normal way out; inside a
    // statement the handlers turn it into RES_BAD_INPUT.
    if (r != 0) return r;
    uint8_t code = keyword_code(tok);
    if (code == 0) return RES_BAD_INPUT;
    if (opt_.debug) std::printf("\n(Line -%8ld)  Opcode: 0x%02X\n", line_count_, code);
    const long line = line_count_;
    uint64_t start = out_.tell();
    switch (code) {
      case OP_TRST: {
        out_.put_fixed_line_header(16);
        put(OP_TRST);
        r = next_token(kSpaceSemi, tok);
        if (r == RES_END) return RES_BAD_INPUT;
        if (r != 0) return r;
        bool off = iequals(tok, "OFF") || iequals(tok, "Z") || iequals(tok, "ABSENT");
        if (!off && !iequals(tok, "ON")) return RES_BAD_INPUT;
        put(off ? OP_OFF : OP_ON);
        r = expect_end();
        break;
      }
      case OP_STATE:
        r = encode_state();
        out_.insert_line_header(start);
        break;
      case OP_ENDIR:
        r = encode_end_state(OP_ENDIR, endir_);
        if (r == 0) out_.insert_line_header(start);
        break;
      case OP_ENDDR:
        r = encode_end_state(OP_ENDDR, enddr_);
        if (r == 0) out_.insert_line_header(start);
        break;
      case OP_FREQUENCY:
        r = encode_frequency();
        if (r == 0) out_.insert_line_header(start);
        break;
      case OP_TDR:
      case OP_TIR:
      case OP_HDR:
      case OP_HIR: {
        r = next_token(kSpace, tok);
        if (r == RES_END) return RES_BAD_INPUT;
        if (r != 0) return r;
        // Written here because encode_shift_data puts no opcode for header and trailer records.
        put(code);
        uint64_t n = 0;
        if (!parse_digits(tok, n)) return RES_BAD_INPUT;
        // A zero length switches to the short form: the length alone, no fields, and the statement
        // must end at once.
        if (n == 0) {
          put(0);
          r = expect_end();
        } else {
          // Header and trailer records cannot be cut into chunks.
          if (n > row_limit_ || n > kMaxShiftBits) return RES_BAD_INPUT;
          r = encode_shift_data(n, KIND_HEADER, false);
        }
        out_.insert_line_header(start);
        break;
      }
      case OP_SIR:
        r = encode_shift(KIND_SIR);
        out_.insert_line_header(start);
        break;
      case OP_SDR:
        r = encode_shift(KIND_SDR);
        out_.insert_line_header(start);
        break;
      case OP_RSDR:
        r = encode_shift(KIND_RSDR);
        out_.insert_line_header(start);
        break;
      case OP_TDI:
        // Skips a TDI word standing where a statement should begin, together with the text up to
        // its ")".
        r = next_token(kRParen, tok);
        if (r == RES_END) r = RES_BAD_INPUT;
        break;
      case OP_SEMICOLON:
        break;
      case OP_RUNTEST:
        r = encode_runtest();
        out_.insert_line_header(start);
        break;
      case OP_LOOP:
        r = encode_loop();
        if (r == 0) out_.insert_line_header(start);
        break;
      case OP_ENDLOOP:
        out_.put_fixed_line_header(8);
        put(OP_ENDLOOP);
        r = expect_end();
        break;
      default:
        return RES_BAD_INPUT;
    }
    // One test after each statement covers the writes made by its handler, which do not check the
    // cache themselves.
    if (out_.failed()) return RES_OPEN_FAILED;
    // A statement cut off by the end of the file fails at its first line.
    if (r == RES_BAD_INPUT && at_end_) line_count_ = line;
    if (r != 0) return r;
  }
}

// A path of TAP states ending in a stable state; the states on the way have
// no code and write nothing.
int Encoder::encode_state() {
  std::string_view tok;
  bool stable_end = false;
  for (;;) {
    int r = next_token(kSpace, tok);
    if (r == RES_END) return RES_BAD_INPUT;
    if (r != 0) return r;
    // Refuses an empty path as well as one whose last state is not stable. "STATE IRSHIFT IDLE ;"
    // is accepted and writes a single record, for IDLE.
    if (tok == ";") return stable_end ? 0 : RES_BAD_INPUT;
    int sc = state_code(tok);
    if (sc < 0 && !is_tap_state(tok)) return RES_BAD_INPUT;
    stable_end = sc >= 0;
    if (sc >= 0) put2(OP_STATE, static_cast<uint8_t>(sc));
  }
}

// The ";" that ends a statement.
int Encoder::expect_end() {
  std::string_view tok;
  int r = next_token(kSpace, tok);
  if (r == RES_END) return RES_BAD_INPUT;
  if (r != 0) return r;
  return tok == ";" ? 0 : RES_BAD_INPUT;
}

int Encoder::encode_end_state(uint8_t op, uint8_t& state) {
  std::string_view tok;
  int r = next_token(kSpace, tok);
  if (r == RES_END) return RES_BAD_INPUT;
  if (r != 0) return r;
  int sc = state_code(tok);
  if (sc < 0) return RES_BAD_INPUT;  // only a stable state can end a shift
  // Stores the state through the reference, so later shifts see it, besides writing it to the
  // output.
  state = static_cast<uint8_t>(sc);
  put2(op, state);
  return expect_end();
}

// FREQUENCY [value [HZ]] ;  The value is a decimal floating-point number of
// at most 4294967295 Hz; no value gives 0.
int Encoder::encode_frequency() {
  bool have_value = false, have_hz = false;
  double v = 0;
  // Takes the words of the statement in order: one number, then at most one HZ. Returns false for
  // anything else, so "1E6 HZ" and "1E6HZ" pass and a second number does not.
  auto word = [&](std::string_view w) -> bool {
    if (have_value) {
      if (have_hz || !iequals(w, "HZ")) return false;
      have_hz = true;
      return true;
    }
    std::string t(w);
    char* rest = nullptr;
    v = std::strtod(t.c_str(), &rest);
    // rest still at the start means there was no number at all. strtod also accepts "inf" and
    // "nan", which the finite test refuses.
    if (rest == t.c_str() || !(std::isfinite(v) && v >= 0 && v <= 4294967295.0)) return false;
    have_value = true;
    if (*rest == '\0') return true;
    have_hz = iequals(rest, "HZ");  // the unit written without a space
    return have_hz;
  };
  // The rest of the keyword's line up to the ";" (or a comment); then, when
  // the statement runs on, the words of the next lines.
  bool closed = false;
  if (has_current_) {
    size_t stop = line_.find_first_of(";!/", pos_);
    std::string_view text(line_.data() + pos_, (stop == std::string::npos ? line_.size() : stop) - pos_);
    if (stop != std::string::npos && line_[stop] == ';') {
      closed = true;
      // Leaves the position behind the ";" so that another statement on the same line is still
      // read.
      pos_ = stop + 1;
    } else {
      has_current_ = false;  // the rest of the line is a comment or empty
    }
    for (size_t i = 0; i < text.size();) {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\n')) ++i;
      size_t j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != '\n') ++j;
      if (j > i && !word(text.substr(i, j - i))) return RES_BAD_INPUT;
      i = j;
    }
  }
  while (!closed) {
    std::string_view tok;
    int r = next_token(kSpace, tok);
    if (r == RES_END) return RES_BAD_INPUT;
    if (r != 0) return r;
    if (tok == ";")
      closed = true;
    else if (!word(tok))
      return RES_BAD_INPUT;
  }
  float fv = static_cast<float>(v);
  // The value is narrowed to float first, so 16777217 becomes 16777216. The largest allowed value
  // rounds up to 2^32 as a float, which this comparison brings back to 4294967295. Fractions of a
  // hertz are cut off.
  uint64_t f = fv >= 4294967295.0f ? 4294967295u : static_cast<uint64_t>(fv);
  // The frequency in force only goes down, unless it is 0, when the new value replaces it. With
  // 1000000 in force, a statement asking for 2E6 HZ writes 1000000 again.
  if (freq_ == 0 || freq_ > f) freq_ = f;
  put(OP_FREQUENCY);
  out_.put_varint(freq_);
  return 0;
}

int Encoder::encode_loop() {
  std::string_view tok;
  put(OP_LOOP);
  int r = next_token(kSpace, tok);
  if (r == RES_END) return RES_BAD_INPUT;
  if (r != 0) return r;
  uint64_t n = 0;
  if (!parse_digits(tok, n)) return RES_BAD_INPUT;
  out_.put_varint(n);
  if (opt_.debug) std::printf("(Line -%8ld)  Loop: %ld\n", line_count_, static_cast<long>(n));
  return expect_end();
}

int Encoder::encode_shift(Kind kind) {
  std::string_view tok;
  int r = next_token(kSpaceParen, tok);
  if (r == RES_END) return RES_BAD_INPUT;
  if (r != 0) return r;
  uint64_t n = 0;
  if (!parse_digits(tok, n) || n == 0) return RES_FILE_CHECK;  // also a word that is no number
  if (n > kMaxShiftBits) return RES_BAD_INPUT;
  // A data shift above the row limit leaves in several chunks, so DRPAUSE is set as the state
  // around them and the chosen end state follows after the last.
  bool wrapped = (kind == KIND_SDR || kind == KIND_RSDR) && n > row_limit_;
  if (wrapped) put2(OP_STATE, kStateDrPause);
  r = encode_shift_data(n, kind, opt_.compress);
  if (wrapped) put2(OP_STATE, enddr_);
  return r;
}

int Encoder::encode_shift_data(uint64_t n, Kind kind, bool compress) {
  KindRows& kr = rows_[kind];
  if (kind != KIND_HEADER) {
    if (kind == KIND_SIR) rows_[KIND_SDR].tdi.release();
    // A mask from the previous shift does not carry over. Setting last_len to 0 makes the length
    // test below fail for every shift, so the kept SDR TDI goes as well.
    if (kr.mask.present || kr.rmask.present) {
      kr.mask.release();
      kr.rmask.release();
      kr.last_len = 0;
    }
    // Kept TDI data fits only the length it was given for. After "SDR 8 TDI (01) ;" a plain "SDR 8
    // ;" sends 01 again, while "SDR 16 ;" drops it.
    if (kr.last_len != n) rows_[KIND_SDR].tdi.release();
  }
  kr.last_len = n;
  if (opt_.debug) std::printf("(Line -%8ld)  TDI bits: %ld.\n", line_count_, static_cast<long>(n));

  // Field keywords until one that is no field (normally ";").
  int field_result = 0;
  std::string_view tok;
  // All fields are read before any of them is written, because each chunk below repeats every
  // field with its own slice of the bits.
  for (;;) {
    int r = next_token(kSpace, tok);
    if (r != 0) {
      // The end of the file inside the statement: it was cut off.
      field_result = r == RES_END ? RES_BAD_INPUT : r;
      break;
    }
    uint8_t code = keyword_code(tok);
    Row* target = nullptr;
    bool reuse = false;
    if (code == OP_TDI) {
      kr.tdi.release();
      target = &kr.tdi;
    } else if (code == OP_TDO) {
      target = &kr.tdo;
    } else if (code == OP_MASK) {
      target = &kr.mask;
      reuse = true;
    } else if (code == OP_RMASK) {
      target = &kr.rmask;
      reuse = true;
    } else if (code != OP_SMASK) {
      // The token is consumed; it must end the statement.
      if (tok != ";") field_result = RES_BAD_INPUT;
      break;
    }
    // SMASK arrives with a null target: its digits are checked and then dropped.
    r = read_hex(n, target, reuse);
    if (r != 0) {
      field_result = r;
      break;
    }
  }
  if (field_result < 0) return field_result;

  static const uint8_t kOpOfKind[4] = {OP_SIR, OP_SDR, OP_RSDR, 0};
  const uint64_t limit = row_limit_;
  uint64_t offset = 0, remaining = n;
  int result = field_result;
  // With a limit of 1000, a shift of 2500 bits gives chunks of 1000, 1000 and 500. The first two
  // stand between SETFLOW and RESETFLOW; the last one does not, which ends the cascade.
  do {
    bool more = remaining > limit;
    uint64_t chunk = more ? limit : remaining;
    if (more) put2(OP_SETFLOW, kCascadeFlag);
    if (kind != KIND_HEADER) put(kOpOfKind[kind]);
    out_.put_varint(chunk);
    int r = 0;
    if (kr.tdi.present) {
      put(OP_TDI);
      r = write_row(kr.tdi, offset, chunk, compress);
      if (r != 0) return r;
      result = 0;
    }
    if (kr.tdo.present) {
      put(OP_TDO);
      r = write_row(kr.tdo, offset, chunk, compress);
      if (r != 0) return r;
      result = 0;
      // A mask is written only together with the TDO value it applies to.
      if (kr.mask.present) {
        put(OP_MASK);
        r = write_row(kr.mask, offset, chunk, compress);
        if (r != 0) return r;
      }
    }
    if (kr.rmask.present) {
      put(OP_RMASK);
      r = write_row(kr.rmask, offset, chunk, compress);
      if (r != 0) return r;
      result = 0;
    }
    put(OP_FIELDS_END);
    if (more) put2(OP_RESETFLOW, kCascadeFlag);
    offset += chunk;
    remaining -= chunk;
  } while (remaining > 0);

  kr.tdo.release();
  kr.rmask.release();
  return result;
}

// Collects the hexadecimal digits of one field value (up to its ")") and
// stores them as a row of n bits.
int Encoder::read_hex(uint64_t n, Row* target, bool reuse) {
  digits_.clear();
  if (digits_.capacity() < n / 4 + 2) digits_.reserve(static_cast<size_t>(n / 4 + 2));
  std::string_view tok;
  for (bool done = false; !done;) {
    int r = next_token(kSpaceParen, tok);
    if (r == RES_END) return RES_BAD_INPUT;  // the value is cut off by the end of the file
    if (r != 0) return r;
    const char* p = tok.data();
    const char* end = p + tok.size();
    // The ")" may be a token of its own, in which case no digits are added and the value ends.
    // Digits split by spaces or line ends are simply joined.
    if (const void* close = std::memchr(p, ')', tok.size())) {
      end = static_cast<const char*>(close);
      done = true;
    }
    for (; p < end; ++p) {
      if (hex_value(*p) < 0) return RES_BAD_INPUT;  // no hexadecimal digit
      digits_.push_back(*p);
    }
  }
  if (!target) return 0;
  const size_t m = static_cast<size_t>((n + 7) / 8);
  // At least one byte more than the m bytes the field needs; for 12 bits, m is 2 and the size is
  // 3. The spare bytes stay zero.
  const size_t size = static_cast<size_t>(n / 8 + 2);
  if (!reuse || !target->present || target->bytes.size() < size)
    target->bytes.assign(size, 0);
  else
    std::fill(target->bytes.begin(), target->bytes.end(), 0);
  target->present = true;
  uint8_t* out = target->bytes.data();
  const size_t d = digits_.size();
  // Pairs digits from the right, so byte 0 holds the lowest bits. "1A3" for 12 bits gives 0xA3 and
  // then 0x01, each passed through kReverse8. A value shorter than the field leaves the upper
  // bytes zero, and an empty one gives a row of zeros.
  for (size_t k = 0; 2 * k < d; ++k) {
    int lo = hex_value(digits_[d - 1 - 2 * k]);
    int hi = 2 * k + 1 < d ? hex_value(digits_[d - 2 - 2 * k]) : 0;
    int v = (hi << 4) | lo;
    if (k >= m) {
      // Digits beyond the field's bytes: only leading zeros are allowed.
      if (v != 0) return RES_BAD_INPUT;
      continue;
    }
    out[k] = kReverse8[v];
  }
  return 0;
}

int Encoder::write_row(const Row& row, uint64_t offset, uint64_t bits, bool compress) {
  const uint64_t needed = (offset + bits + 7) / 8;
  if (needed > row.bytes.size()) return RES_BAD_INPUT;  // a kept row shorter than this shift
  // A chunk starting on a byte boundary is used in place: offset 1000 is byte 125. Otherwise its
  // bits are first moved into chunk_ so that they start at a byte.
  if (offset % 8 == 0) return encode_row(bits, row.bytes.data() + offset / 8, compress);
  row_extract_bits(row.bytes.data(), row.bytes.size(), offset, bits, chunk_);
  return encode_row(bits, chunk_.data(), compress);
}

// Without compression the bytes go out bare. With it, a codec number comes first, also for rows
// left plain, so the two layouts differ and must match the mark written at the start of the
// output.
int Encoder::encode_row(uint64_t bits, const uint8_t* bytes, bool compress) {
  const size_t m = static_cast<size_t>((bits + 7) / 8);
  if (!compress) {
    out_.write(bytes, m);
    return 0;
  }
  if (m < 4) {
    put(CODEC_PLAIN);
    out_.write(bytes, m);
    return 0;
  }
  const size_t cap = codec_payload_capacity(m);
  if (scratch_.size() < cap) scratch_.resize(cap);
  if (best_.size() < cap) best_.resize(cap);
  // Starting from the plain size means a codec wins only if it is strictly shorter. On equal
  // lengths the earlier candidate stays.
  int best_len = static_cast<int>(std::min<size_t>(m, INT_MAX));
  int winner = CODEC_PLAIN;
  int lens[4];
  using Fn = int (*)(const uint8_t*, size_t, uint8_t*);
  // The winner is the index plus 1, so the order here must follow the codec numbers.
  static const Fn kCodecs[4] = {bytes_encode, nibble_encode, huffman_encode, lzw_encode};
  for (int c = 0; c < 4; ++c) {
    int len = kCodecs[c](bytes, m, scratch_.data());
    lens[c] = len;
    if (len > 0 && len < best_len) {
      best_len = len;
      winner = c + 1;
      // Swapping keeps the winning output without a copy. Both buffers were sized for the largest
      // payload, so the next codec can write into either. For 100 bytes and lengths 120, 60, 60,
      // 40, the second codec leads and the fourth wins.
      scratch_.swap(best_);
    }
  }
  if (opt_.debug) {
    std::printf("\n(Line -%8ld)  Number of bytes: %4d", line_count_, static_cast<int>(m));
    std::printf(",  bytes_encode = %4d", lens[0]);
    std::printf(",  nibble_encode = %4d", lens[1]);
    std::printf(",  huffman_encode = %4d", lens[2]);
    std::printf(",  lzw_encode = %4d\n", lens[3]);
  }
  put(static_cast<uint8_t>(winner));
  if (winner == CODEC_PLAIN)
    out_.write(bytes, m);
  else
    out_.write(best_.data(), static_cast<size_t>(best_len));
  return 0;
}

// Longest run of clock-count or wait-time records one RUNTEST may write;
// counts or times beyond it are refused as malformed.
constexpr uint64_t kMaxRecordRun = 1u << 20;
constexpr uint64_t kMaxClocks = 65535 * kMaxRecordRun;
constexpr uint64_t kMaxWaitUs = 32767000 * kMaxRecordRun;

void Encoder::put_tck_count(uint64_t count) {
  // Full records carry 65535 as it is, and only the last adds the bias: 70000 clocks become 65535
  // and 4465 + 10 = 4475. A last record is written in every case, even for a count of 0.
  while (count > 65535) {
    put(OP_TCK);
    out_.put_varint(65535);
    count -= 65535;
  }
  put(OP_TCK);
  out_.put_varint(count + 10);
}

void Encoder::put_wait_time(uint64_t us) {
  // Short waits stay in microseconds with the bias alone: 500 is written as 510.
  if (us < 1000) {
    put(OP_WAIT);
    out_.put_varint(us + 10);
    return;
  }
  // Whole milliseconds, rounded up so that the wait is never shortened.
  uint64_t ms = us / 1000 + (us % 1000 != 0);
  // The last record carries the millisecond mark and the bias of 10 and
  // must stay within 16 bits, or the mark would be lost.
  while (ms > 32757) {
    put(OP_WAIT);
    out_.put_varint(65535);
    // A full record stands for 32767 ms. For 40000 ms, 7233 remain and the last record is 7233 +
    // 32778 = 40011. From 32758 to 32767 ms the full record already covers the wait, so the last
    // one carries zero.
    ms = ms > 32767 ? ms - 32767 : 0;
  }
  put(OP_WAIT);
  out_.put_varint(ms + 32768 + 10);
}

int Encoder::checked_tck_count(uint64_t count) {
  // Tested before writing, so an absurd count cannot fill the output with records.
  if (count > kMaxClocks) return RES_BAD_INPUT;
  put_tck_count(count);
  return 0;
}

int Encoder::checked_wait_time(uint64_t us) {
  if (us > kMaxWaitUs) return RES_BAD_INPUT;
  put_wait_time(us);
  return 0;
}

int Encoder::encode_runtest() {
  std::string_view tok;
  // Tells whether a state has been written yet. If not, the first plain count writes IDLE ahead of
  // itself.
  bool run_named = false;
  auto unit_token = [this](std::string_view& unit) -> int {
    int r = next_token(kSpace, unit);
    return r == RES_END ? RES_BAD_INPUT : r;
  };
  auto timed = [&](double v) -> int {
    std::string_view unit;
    int r = unit_token(unit);
    if (r != 0) return r;
    if (!iequals(unit, "SEC") || !(v > 0)) return RES_BAD_INPUT;
    if (tck_as_count_) return checked_tck_count(ceil_units(static_cast<long double>(v) * freq_));
    return checked_wait_time(seconds_to_us(v));
  };
  for (;;) {
    // The end of the file before the ";" cuts the statement off.
    int r = unit_token(tok);
    if (r != 0) return r;
    int sc = state_code(tok);
    if (sc >= 0) {
      put2(OP_STATE, static_cast<uint8_t>(sc));
      run_named = true;
      continue;
    }
    if (iequals(tok, "MAXIMUM")) {
      // The limit after MAXIMUM and its unit are read and dropped.
      for (int i = 0; i < 2; ++i) {
        r = unit_token(tok);
        if (r != 0) return r;
      }
      continue;
    }
    if (iequals(tok, "ENDSTATE")) {
      r = unit_token(tok);
      if (r != 0) return r;
      sc = state_code(tok);
      if (sc < 0) return RES_BAD_INPUT;  // only a stable state can end it
      put2(OP_STATE, static_cast<uint8_t>(sc));
      continue;
    }
    // Must come before the integer parse, which would stop at the letter and read "1E-3" as 1.
    if (tok.find_first_of("Ee") != std::string_view::npos) {
      r = timed(parse_double(tok));
      if (r != 0) return r;
      continue;
    }
    uint64_t c = parse_u64(tok);
    if (c > 0) {
      // A count such as 1.5 keeps its fraction.
      bool fractional = tok.find('.') != std::string_view::npos;
      double v = fractional ? parse_double(tok) : static_cast<double>(c);
      if (!run_named) {
        put2(OP_STATE, kStateIdle);
        run_named = true;
      }
      std::string_view unit;
      r = unit_token(unit);
      if (r != 0) return r;
      if (iequals(unit, "TCK")) {
        uint64_t clocks = fractional ? ceil_units(v) : c;
        if (clocks > kMaxClocks) return RES_BAD_INPUT;
        if (tck_as_count_ || clocks <= tck_limit_) {
          put_tck_count(clocks);
        } else if (freq_ == 0) {
          std::printf(
              "(Line -%8ld)  Warning: failed to convert %lu TCK cycles to delay time due to unspecified "
              "frequency.\n",
              line_count_, static_cast<unsigned long>(clocks));
          put_tck_count(clocks);
        } else {
          // The clocks up to the limit are sent, then a wait for the time of the full count, not
          // of the remainder. 5000 TCK at 1 MHz gives 1000 clocks and a wait of 5000 microseconds.
          put_tck_count(tck_limit_);
          // Adding freq_ - 1 rounds the division up: 5000 clocks at 3 MHz take 1666.7 microseconds
          // and become 1667. The result is compared with the limit before it is narrowed to 64
          // bits.
          unsigned __int128 num = static_cast<unsigned __int128>(clocks) * 1000000u + (freq_ - 1);
          unsigned __int128 us = num / freq_;
          r = checked_wait_time(us > kMaxWaitUs ? UINT64_MAX : static_cast<uint64_t>(us));
          if (r != 0) return r;
        }
      } else if (iequals(unit, "SEC")) {
        // Whole seconds are multiplied as integers. A count whose product could overflow is
        // replaced by UINT64_MAX, which checked_wait_time refuses.
        if (tck_as_count_)
          r = checked_tck_count(ceil_units(static_cast<long double>(fractional ? v : static_cast<double>(c)) * freq_));
        else
          r = checked_wait_time(fractional ? seconds_to_us(v)
                                           : (c > UINT64_MAX / 2000000 ? UINT64_MAX : c * 1000000));
        if (r != 0) return r;
      } else {
        return RES_BAD_INPUT;
      }
      continue;
    }
    // Values such as 0.5 land here because their integer part is 0. So does ";", which also reads
    // as 0 and ends the statement below; a count of plain 0 is refused.
    double v = parse_double(tok);
    if (v > 1e-9) {
      r = timed(v);
      if (r != 0) return r;
      continue;
    }
    if (tok[0] == ';') return 0;
    return RES_BAD_INPUT;
  }
}

}  // namespace

uint64_t seconds_to_us(double seconds) { return ceil_units(static_cast<long double>(seconds) * 1000000.0L); }

PrescanResult prescan_svf(FILE* svf) {
  PrescanResult res;
  LineReader reader(svf);
  std::string line;
  std::string_view tok;
  while (reader.read_line(line)) {
    // Later pieces of a long line are skipped, so data inside a long value is not taken for a
    // keyword.
    if (!reader.starts_line()) continue;
    size_t pos = 0;
    if (!take_token(line, pos, kPrescanFirst, tok)) continue;
    if (iequals(tok, "SDR") || iequals(tok, "SIR")) {
      if (take_token(line, pos, kPrescanLen, tok)) res.max_row = std::max(res.max_row, parse_u64(tok));
    } else if (iequals(tok, "FREQUENCY")) {
      if (take_token(line, pos, kPrescanFreq, tok)) {
        double v = parse_double(tok);
        // A missing or unreadable value gives 0, which run_inner replaces with its default. Each
        // FREQUENCY found overwrites the one before.
        res.frequency = v >= 4294967295.0 ? 4294967295u : v > 0 ? static_cast<uint64_t>(v) : 0;
      }
    }
  }
  return res;
}

// Neither the stream nor the descriptor is closed here; both stay with the caller.
int encode_svf(FILE* svf, int zep_fd, const ConvertOptions& opt, long* line) {
  Encoder enc(svf, zep_fd, opt);
  return enc.run(line);
}

int svf_to_zep(const std::string& svf_path, const std::string& zep_path, const ConvertOptions& opt, long* line) {
  // Gives the counter a defined value for the early returns, where no encoder runs.
  if (line) *line = 0;
  // The input is opened first, so an unreadable source leaves an existing output file untouched.
  FILE* in = std::fopen(svf_path.c_str(), "rb");
  if (!in) {
    std::printf("Error: no. = %d, reason = %s\n", errno, std::strerror(errno));
    return RES_OPEN_FAILED;
  }
  int fd = ::open(zep_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::printf("Error: no. = %d, reason = %s\n", errno, std::strerror(errno));
    std::fclose(in);
    return RES_OPEN_FAILED;
  }
  int r = encode_svf(in, fd, opt, line);
  std::fclose(in);
  // An error reported by close spoils a good result but does not hide an earlier failure. The
  // output file is left in place either way.
  if (::close(fd) != 0 && r >= 0) r = RES_OPEN_FAILED;
  return r;
}

}  // namespace zep
