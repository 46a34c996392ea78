// SVF statements (one per line) converted into vector rows.
//
// A line is read by a hand scanner with the meaning of two searches (any
// case): the statement "(SIR|SDR|TIR|TDR|HIR|HDR)\s+(\d+)", found anywhere
// in the line, and the fields "(TDI|TDO|MASK)\s+\(([0-9a-zA-Z]+)\)", every
// match from left to right.  Scans are turned into packed cycles straight
// from their hex digits, so a scan of hundreds of megabits costs its cycles
// in the stream and no bit text.
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bits/bit_text.h"
#include "config/vecgen/gen_state_writer.h"
#include "config/vecgen/vecgen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {
// Scan bits without expected TDO are read ('r') instead of ignored.
bool g_capture_all = false;


constexpr const char* kTag = "SvfToVec:";

void Invalid(int line_no, const std::string& keyword, std::string_view line) {
  const std::string text(line);
  ReportMessage(MSG_PRG, 9010, kTag, line_no, keyword.c_str(), text.c_str());
}

// A plain decimal count that fits `max`; false for anything else.
bool ReadCount(std::string_view text, unsigned long long max, unsigned long long& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const std::string digits(text);
  errno = 0;
  value = std::strtoull(digits.c_str(), nullptr, 10);
  return errno == 0 && value <= max;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (ToUpperChar(c) >= 'A' && ToUpperChar(c) <= 'Z'); }
bool WordAt(std::string_view line, size_t at, std::string_view word) {
  if (line.size() - at < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (ToUpperChar(line[at + k]) != word[k]) return false;
  return true;
}

// Skips one or more white-space characters from `at`; false when there is none.
bool SkipSpace(std::string_view line, size_t& at) {
  const size_t start = at;
  while (at < line.size() && IsTrimSpace(line[at])) ++at;
  return at > start;
}

constexpr std::string_view kKeywords[] = {"SIR", "SDR", "TIR", "TDR", "HIR", "HDR"};

// The leftmost statement of the line: its keyword (upper case, and as
// written) and its digits.
bool FindStatement(std::string_view line, std::string& keyword, std::string& written, std::string_view& digits) {
  for (size_t i = 0; i + 3 <= line.size(); ++i) {
    for (std::string_view k : kKeywords) {
      if (!WordAt(line, i, k)) continue;
      size_t at = i + 3;
      if (!SkipSpace(line, at)) break;
      const size_t d = at;
      while (at < line.size() && IsDigit(line[at])) ++at;
      if (at == d) break;
      keyword = std::string(k);
      written = std::string(line.substr(i, 3));
      digits = line.substr(d, at - d);
      return true;
    }
  }
  return false;
}

enum class FieldName { kTdi, kTdo, kMask };
struct Field {
  FieldName name;
  std::string_view value;
};

// Every field of the line, left to right.
std::vector<Field> FindFields(std::string_view line) {
  std::vector<Field> fields;
  size_t i = 0;
  while (i < line.size()) {
    FieldName name;
    size_t at = i;
    if (WordAt(line, i, "TDI")) {
      name = FieldName::kTdi;
      at += 3;
    } else if (WordAt(line, i, "TDO")) {
      name = FieldName::kTdo;
      at += 3;
    } else if (WordAt(line, i, "MASK")) {
      name = FieldName::kMask;
      at += 4;
    } else {
      ++i;
      continue;
    }
    if (SkipSpace(line, at) && at < line.size() && line[at] == '(') {
      const size_t v = ++at;
      while (at < line.size() && IsAlnum(line[at])) ++at;
      if (at > v && at < line.size() && line[at] == ')') {
        fields.push_back({name, line.substr(v, at - v)});
        i = at + 1;
        continue;
      }
    }
    ++i;
  }
  return fields;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ToUpperChar(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool IsHexText(std::string_view v) {
  for (char c : v)
    if (HexValue(c) < 0) return false;
  return true;
}

// Values of the hex digits by character (-1: not a digit).
struct NibbleTable {
  int8_t v[256];
  constexpr NibbleTable() : v() {
    for (int c = 0; c < 256; ++c)
      v[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                        : -1);
  }
};
constexpr NibbleTable kNibbles;

// Bit `j` of the last `length` bits of a hex value's bit text (most
// significant bit first).
struct HexBits {
  std::string_view hex;
  size_t skip = 0;  // leading bits dropped
  bool operator[](size_t j) const {
    const size_t pos = j + skip;
    return (kNibbles.v[static_cast<uint8_t>(hex[pos >> 2])] >> (3 - (pos & 3))) & 1;
  }
};

struct ScanText {
  std::string hir, hdr, tir, tdr;
};

// A scan in the general form: bit texts, as the shifters take them.  Used
// when a field is not plain hex or the rows carry the extra pin.
void ScanFromTexts(const std::string& keyword, const std::string& written, unsigned long long length, const std::vector<Field>& fields,
                   ScanText& hs, int line_no, std::string_view line) {
  std::string tdi, tdo;
  for (const Field& f : fields) {
    std::string bits = HexToBin(std::string(f.value));
    if (bits.size() < length) {
      Invalid(line_no, written, line);
      continue;
    }
    bits = bits.substr(bits.size() - static_cast<size_t>(length));
    if (f.name == FieldName::kTdi) {
      tdi = std::move(bits);
    } else if (f.name == FieldName::kTdo) {
      tdo = std::move(bits);
    } else if (!tdo.empty()) {
      for (size_t i = 0; i < tdo.size() && i < bits.size(); ++i)
        if (bits[i] == '0') tdo[i] = 'X';
    }
  }
  if (keyword == "SIR" || keyword == "SDR") {
    const bool ir = keyword == "SIR";
    const std::string& t = ir ? hs.tir : hs.tdr;
    const std::string& h = ir ? hs.hir : hs.hdr;
    const std::string full = t + tdi + h;
    std::string expect;
    if (!tdo.empty()) expect = std::string(t.size(), 'X') + tdo + std::string(h.size(), 'X');
    if (ir)
      BIT2VEC::SvfShiftIR(full, "TDI", expect);
    else
      BIT2VEC::SvfShiftDR(full, "TDI", expect);
    return;
  }
  std::string& target = keyword == "HIR" ? hs.hir : keyword == "HDR" ? hs.hdr : keyword == "TIR" ? hs.tir : hs.tdr;
  target = tdi;
}

// A scan whose fields are all plain hex, on two-row clocks: the cycles are
// packed from the digits.
void ScanFromHex(const std::string& keyword, const std::string& written, unsigned long long length, const std::vector<Field>& fields,
                 ScanText& hs, int line_no, std::string_view line) {
  const size_t n = static_cast<size_t>(length);
  bool has_tdi = false, has_tdo = false;
  HexBits tdi, tdo;
  std::vector<HexBits> masks;  // masks over the TDO in force
  for (const Field& f : fields) {
    const size_t bits = 4 * f.value.size();
    if (bits < length) {
      Invalid(line_no, written, line);
      continue;
    }
    const HexBits v{f.value, bits - n};
    if (f.name == FieldName::kTdi) {
      tdi = v;
      has_tdi = true;
    } else if (f.name == FieldName::kTdo) {
      tdo = v;
      has_tdo = true;
      masks.clear();
    } else if (has_tdo) {
      masks.push_back(v);
    }
  }
  if (keyword != "SIR" && keyword != "SDR") {
    std::string& target = keyword == "HIR" ? hs.hir : keyword == "HDR" ? hs.hdr : keyword == "TIR" ? hs.tir : hs.tdr;
    target.clear();
    if (has_tdi) {
      target.reserve(n);
      for (size_t j = 0; j < n; ++j) target.push_back(tdi[j] ? '1' : '0');
    }
    return;
  }
  const bool ir = keyword == "SIR";
  const std::string& t = ir ? hs.tir : hs.tdr;
  const std::string& h = ir ? hs.hir : hs.hdr;
  const size_t middle = has_tdi ? n : 0;
  const size_t total = t.size() + middle + h.size();
  BIT2VEC::SvfScanBegin(ir);
  if (has_tdo && total != t.size() + n + h.size()) {
    // Expected values without the data they belong to: the moves only.
    ReportMessage(MSG_PRG, 9021, "BIT2VEC::SvfShiftExit1:");
    BIT2VEC::SvfScanEnd();
    return;
  }
  // Packed strobe cycles: TDI bit 0, TMS bit 2, TDO code << 4 (L 0, H 1,
  // X 2); TMS rises on the last cycle of the scan.
  const uint8_t kTdoX = g_capture_all ? (3 << 4) : (2 << 4);  // 'r' when every scan bit is captured
  constexpr size_t kChunk = 1 << 16;
  std::vector<uint8_t> buf(kChunk);
  size_t fill = 0, done = 0;
  auto flush = [&] {
    done += fill;
    if (done == total) buf[fill - 1] |= 4;
    BIT2VEC::SvfScanCycles(buf.data(), fill);
    fill = 0;
  };
  // Shifted from the last character: the header, the data, the trailer.
  for (size_t k = h.size(); k-- > 0;) {
    buf[fill++] = static_cast<uint8_t>((h[k] == '1' ? 1 : 0) | kTdoX);
    if (fill == kChunk) flush();
  }
  const int8_t* nib = kNibbles.v;
  size_t j = middle;
  if (!has_tdo) {
    // Data alone: whole digits four cycles at a time, least significant
    // bit first.
    auto one = [&] {
      --j;
      const size_t pos = j + tdi.skip;
      buf[fill++] = static_cast<uint8_t>(((nib[static_cast<uint8_t>(tdi.hex[pos >> 2])] >> (3 - (pos & 3))) & 1) | kTdoX);
      if (fill == kChunk) flush();
    };
    while (j > 0 && ((j - 1 + tdi.skip) & 3) != 3) one();
    while (j >= 4) {
      if (fill > kChunk - 4) flush();
      const int v = nib[static_cast<uint8_t>(tdi.hex[(j - 1 + tdi.skip) >> 2])];
      buf[fill] = static_cast<uint8_t>((v & 1) | kTdoX);
      buf[fill + 1] = static_cast<uint8_t>(((v >> 1) & 1) | kTdoX);
      buf[fill + 2] = static_cast<uint8_t>(((v >> 2) & 1) | kTdoX);
      buf[fill + 3] = static_cast<uint8_t>(((v >> 3) & 1) | kTdoX);
      fill += 4;
      j -= 4;
      if (fill == kChunk) flush();
    }
    while (j > 0) one();
  }
  while (j-- > 0) {
    const size_t pos = j + tdi.skip;
    uint8_t code = static_cast<uint8_t>(((nib[static_cast<uint8_t>(tdi.hex[pos >> 2])] >> (3 - (pos & 3))) & 1) | kTdoX);
    if (has_tdo) {
      bool compared = true;
      for (const HexBits& m : masks) compared = compared && m[j];
      if (compared) code = static_cast<uint8_t>((code & 1) | (tdo[j] ? (1 << 4) : 0));
    }
    buf[fill++] = code;
    if (fill == kChunk) flush();
  }
  for (size_t k = t.size(); k-- > 0;) {
    buf[fill++] = static_cast<uint8_t>((t[k] == '1' ? 1 : 0) | kTdoX);
    if (fill == kChunk) flush();
  }
  if (fill) flush();
  BIT2VEC::SvfScanEnd();
}

}  // namespace

bool SvfToVec(const std::vector<std::string>& lines, bool capture_all) {
  using namespace BIT2VEC;
  g_capture_all = capture_all;
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
  cfg::Gen().threePhaseFlag = 0;
  cfg::Gen().pinExtra = 'X';
  cfg::Gen().pinTdi = '0';
  cfg::Gen().pinTdo = 'X';
  cfg::Gen().pinTms = '1';
  for (int k = 0; k < 10; ++k) ClockTck();
  cfg::Gen().pinTms = '0';
  ClockTck();

  ScanText hs;
  int line_no = 0;
  for (const std::string& raw : lines) {
    ++line_no;
    std::string_view line = TrimView(raw);
    if (line.empty()) continue;
    if (line.size() >= 2) {
      const size_t c = line.find("//");
      if (c != std::string_view::npos) line = line.substr(0, c);
    }
    std::string keyword, written;
    std::string_view digits;
    if (FindStatement(line, keyword, written, digits)) {
      unsigned long long length = 0;
      // A scan longer than any stream can hold is refused, not wrapped.
      if (!ReadCount(digits, 0xFFFFFFFFull, length)) {
        Invalid(line_no, written, line);
        continue;
      }
      const std::vector<Field> fields = FindFields(line);
      bool plain = cfg::Gen().pinExtra != '0' && cfg::Gen().pinExtra != '1';
      for (const Field& f : fields) plain = plain && IsHexText(f.value);
      if (plain)
        ScanFromHex(keyword, written, length, fields, hs, line_no, line);
      else
        ScanFromTexts(keyword, written, length, fields, hs, line_no, line);
      continue;
    }
    auto begins = [&](const char* word) { return StartsWithNoCase(line, word); };
    const char* keyword_text = begins("RUNTEST") ? "RUNTEST" : begins("TRSTN") ? "TRSTN" : begins("STATE") ? "STATE" : nullptr;
    if (!keyword_text) continue;
    // Pieces between the separators ' ' and ';' (empty pieces count); only
    // the second one is looked at.
    size_t first = line.find_first_of(" ;");
    if (first == std::string_view::npos) {
      Invalid(line_no, keyword_text, line);
      continue;
    }
    const size_t end = line.find_first_of(" ;", first + 1);
    const std::string_view p1 = line.substr(first + 1, end == std::string_view::npos ? std::string_view::npos : end - first - 1);
    if (keyword_text[0] == 'R') {
      unsigned long long n = 0;
      if (!ReadCount(p1, 0x7FFFFFFFull, n)) {
        Invalid(line_no, keyword_text, line);
        continue;
      }
      RunTest(static_cast<int>(n));
    } else if (keyword_text[0] == 'T') {
      cfg::Gen().pinExtra = IsEqualNoCase(p1, "ON") ? '1' : '0';
    } else if (IsEqualNoCase(p1, "RESET")) {
      for (int k = 0; k < 10; ++k) TapStep(1);
    } else if (IsEqualNoCase(p1, "IDLE")) {
      TapStep(2);
    }
  }
  return true;
}
