/*
 * Builds the text that SVF statements are made of from bit strings, bytes and numbers. SVF shifts
 * the rightmost bit of a hex field first, so the reversed-hex functions turn a stream around until
 * its first bit stands at the right end. AppendReversedHex and WriteReversedHex share one
 * converter; the first keeps the text in a string, the second passes it to a sink in pieces.
 * Nothing is kept between calls but constant tables.
 */
#include "config/svfgen/svf_text.h"

#include <ctime>

#include "bits/bit_text.h"
#include "ui/message.h"

bool FormatSirSvf(const std::vector<std::string>& bits, std::string& line) {
  // The parts are joined before the conversion, so a part need not fill whole hex digits. `line`
  // is left as it was on failure.
  std::string all;
  for (const std::string& b : bits) all += b;
  std::string hex;
  if (!BinStrToHexStr(all, hex)) return false;
  line = "SIR " + std::to_string(all.size()) + " TDI (" + hex + ") ;";
  return true;
}

bool FormatChainHeaderSvf(const std::string& keyword, const std::string& bits, std::string& line) {
  // A length of 0 is the SVF way to say that no header or trailer bits are added.
  if (bits.empty()) {
    line = keyword + " 0 ;";
    return true;
  }
  std::string hex;
  if (!BinStrToHexStr(bits, hex)) return false;
  line = keyword + " " + std::to_string(bits.size()) + " TDI (" + hex + ") ;";
  return true;
}

uint32_t BinStrToInt(const std::string& bits) {
  uint32_t v = 0;
  // "1011" runs through 1, 2, 5 and 11. The text must hold only '0' and '1'; beyond 32 bits the
  // leading ones drop out.
  for (char ch : bits) v = v * 2u + static_cast<uint32_t>(ch - '0');
  return v;
}

std::string GetDateStr() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  // Fields are padded with blanks, not zeros, so five past nine reads " 9: 5".
  std::snprintf(buf, sizeof buf, "%4d/%2d/%2d %2d:%2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return buf;
}

std::string DecToBin(int32_t value, int32_t width) {
  std::string s;
  uint32_t v = value < 0 ? 0u : static_cast<uint32_t>(value);
  // The body runs at least once, so zero and negative values give "0" and not an empty text.
  do {
    s.insert(s.begin(), (v & 1u) ? '1' : '0');
    v >>= 1;
  } while (v != 0);
  if (width == -1) return s;
  // A value that does not fit is reported but returned in full, not cut. Otherwise zeros fill the
  // front: 5 in width 8 is "00000101".
  if (width >= 0 && s.size() > static_cast<size_t>(width)) {
    ReportMessage(MSG_PRG, 9011, "DecToBin", value, width);
    return s;
  }
  if (width > 0) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Negative values become 0, which keeps RuntestLine from writing a negative clock count.
std::string IntToDecStr(int64_t value) { return std::to_string(value < 0 ? 0 : value); }

std::string BytesToHexStr(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

std::string SirLine(const char* code) { return std::string("SIR 8 TDI (") + code + ") ;"; }
std::string RuntestLine(int64_t tck) { return "RUNTEST " + IntToDecStr(tck) + " TCK ;"; }
// The cast drops the fraction: 2.5 times 15 is 37.5 and gives 37 clocks.
int64_t FreqTck(double freq_mhz, double factor) { return static_cast<int64_t>(freq_mhz * factor); }

namespace {

// The reversed-order hex of `bits` into `out`; `flush(out)` is offered the
// text after every block, so a caller may pass it on and empty it.
template <typename Flush>
bool ReversedHexInto(const BitConcat& bits, std::string& out, Flush&& flush) {
  static const char kDigits[] = "0123456789abcdef";
  static const struct Table {
    char d[256][2];
    Table() {
      for (int v = 0; v < 256; ++v) {
        int r = 0;
        // Bit k moves to bit 7 - k, so byte 12 hex is stored as the digits "48".
        for (int k = 0; k < 8; ++k) r |= ((v >> k) & 1) << (7 - k);
        d[v][0] = "0123456789abcdef"[r >> 4];
        d[v][1] = "0123456789abcdef"[r & 15];
      }
    }
  } kTable;
  constexpr size_t kBlock = 256 * 1024;  // bytes per block of the fast path
  const size_t n = bits.size();
  if (n == 0) return true;
  // The reversed text's first digit takes n mod 4 bits, every further one 4.
  size_t want = n % 4 == 0 ? 4 : n % 4;
  // `v` collects bits until `have` reaches `want`, and both carry over from part to part. "110100"
  // reads backwards as 00 and 1011, which gives "0b".
  unsigned v = 0;
  size_t have = 0;
  const auto& parts = bits.parts();
  for (size_t p = parts.size(); p-- > 0;) {
    const BitLine& part = parts[p];
    const uint8_t* bytes = part.AlignedBytes();
    for (size_t j = part.size(); j-- > 0;) {
      // Whole bytes read last bit first give two digits each: the low
      // nibble reversed, then the high nibble reversed.
      if (bytes && have == 0 && want == 4 && (j & 7) == 7) {
        // From this byte down to the part's first byte, a block at a time.
        for (size_t end = (j >> 3) + 1; end > 0;) {
          const size_t count = end < kBlock ? end : kBlock;
          const size_t at = out.size();
          out.resize(at + 2 * count);
          char* w = &out[at];
          for (size_t b = end; b-- > end - count;) {
            const char* d = kTable.d[bytes[b]];
            *w++ = d[0];
            *w++ = d[1];
          }
          end -= count;
          flush(out);
        }
        // The inner loop went down to the part's first byte. No digit is half built, so the next
        // part can take the fast path too.
        break;
      }
      unsigned b;
      if (bytes) {
        // Packed bits lie highest first: j = 9 is byte 1, shifted by 6.
        b = (bytes[j >> 3] >> (7 - (j & 7))) & 1u;
      } else {
        const char c = part[j];
        if (c != '0' && c != '1') return false;
        b = c == '1';
      }
      v = (v << 1) | b;
      if (++have == want) {
        out += kDigits[v];
        v = 0;
        have = 0;
        want = 4;
        if ((j & 0xFFFF) == 0) flush(out);
      }
    }
  }
  return true;
}

}  // namespace

bool AppendReversedHex(const BitConcat& bits, std::string& out) {
  out.reserve(out.size() + (bits.size() + 3) / 4);
  return ReversedHexInto(bits, out, [](std::string&) {});
}

bool WriteReversedHex(const BitConcat& bits, const TextSink& sink) {
  constexpr size_t kChunk = 1 << 20;
  std::string buf;
  // The buffer can stand just under kChunk when a fast block adds 512K digits; this reserve holds
  // both.
  buf.reserve(kChunk + (1 << 19) + 16);
  bool ok = true;
  auto flush = [&](std::string& o) {
    if (o.size() < kChunk) return;
    // The sink is called before `ok` is tested, so one failure sticks although later pieces are
    // still offered.
    ok = sink(o.data(), o.size()) && ok;
    o.clear();
  };
  if (!ReversedHexInto(bits, buf, flush)) return false;
  if (!buf.empty()) ok = sink(buf.data(), buf.size()) && ok;
  return ok;
}

std::string ReversedHex(const std::string& bits) {
  std::string out((bits.size() + 3) / 4, '\0');
  // A bad character gives an empty text.
  if (!ReversedBitTextToHex(bits.data(), bits.size(), out.data())) out.clear();
  return out;
}
