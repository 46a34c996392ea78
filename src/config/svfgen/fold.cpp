// Header and trailer statements folded into every later scan, for players
// that do not honour HIR, HDR, TIR and TDR.  Bits are joined at their exact
// widths (a hex join would shift them whenever a width is not a multiple of
// four), and RSDR read-back scans are folded like SDR.
#include <cstdio>

#include "bits/bit_text.h"
#include "config/svfgen/svf_file_gen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "SVFGen_DisHirHdrTirTdr";

bool IsSep(char c) { return c == ' ' || c == '\t' || c == '(' || c == ')' || c == ';'; }

bool IsHexText(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Nine digits at most, so the value fits even a 32-bit unsigned long and std::stoul cannot throw
// on it.
bool IsDecimal(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The last header or trailer statement of one kind, most significant bit first. A length of 0
// means that nothing is added to later scans.
struct Header {
  size_t len = 0;
  std::string bits;
};

constexpr size_t kMaxScanWithoutTdi = 1u << 16;

void StatementError(size_t i, const std::string& keyword, const std::string& text) {
  std::string t = text.substr(0, 199);
  ReportMessage(MSG_PRG, 9010, kTag, static_cast<unsigned long long>(i), keyword.c_str(), t.c_str());
}

}  // namespace

// Leading blanks and parentheses are skipped but a semicolon is not, so at the end of a statement
// the token is empty and pos stays put; callers take that as "no more operands". For "SDR 8 TDI
// (FF) ;" repeated calls give SDR, 8, TDI, FF and then an empty token.
std::string NextSvfToken(const std::string& line, size_t& pos) {
  if (pos >= line.size()) return {};
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '(' || line[pos] == ')')) ++pos;
  std::string tok;
  while (pos < line.size() && !IsSep(line[pos])) tok += line[pos++];
  return tok;
}

// Walks the list once, in order, so a header applies only to the scans after it. Statements are
// rewritten in place: when an operand error returns false, those before it are already folded, and
// the list is a mix of both forms.
bool SVFGen_DisHirHdrTirTdr(SvfLineList& svf) {
  Header hir, hdr, tir, tdr;
  for (size_t idx = 0; idx < svf.size(); ++idx) {
    const size_t i = idx + 1;
    std::string& el = svf[idx];
    el = TrimText(el);
    if (el.empty() || el.rfind("//", 0) == 0 || el[0] == '!') continue;
    size_t pos = 0;
    const std::string kw = NextSvfToken(el, pos);
    const bool is_head = IsEqualNoCase(kw, "HIR") || IsEqualNoCase(kw, "HDR") || IsEqualNoCase(kw, "TIR") ||
                         IsEqualNoCase(kw, "TDR");
    const bool is_sir = IsEqualNoCase(kw, "SIR");
    const bool is_sdr = IsEqualNoCase(kw, "SDR") || IsEqualNoCase(kw, "RSDR");
    if (!is_head && !is_sir && !is_sdr) continue;
    const std::string len_tok = NextSvfToken(el, pos);
    // A missing or malformed length is reported but skips just this statement, unlike the operand
    // errors below, which end the whole fold.
    if (len_tok.empty()) {
      StatementError(i, kw, "cannot find the bit length");
      continue;
    }
    if (!IsDecimal(len_tok)) {
      StatementError(i, kw, "Unknown bit len format " + len_tok);
      continue;
    }
    const size_t len = std::stoul(len_tok);
    if (is_head) {
      size_t p2 = pos;
      const std::string op = NextSvfToken(el, p2);
      if (len == 0 || op.empty()) continue;
      if (!IsEqualNoCase(op, "TDI")) {
        StatementError(i, kw, "Unknown operater " + op);
        return false;
      }
      const std::string value = NextSvfToken(el, p2);
      if (!IsHexText(value)) {
        StatementError(i, kw, "invalid hex found in " + op);
        return false;
      }
      // Each hex digit gives 4 bits, so 10 bits need at least 3 digits; surplus digits are
      // accepted.
      if (value.size() * 4 < len) {
        StatementError(i, kw, "the " + op + " data is less than " + std::to_string(len) + " bits");
        return false;
      }
      Header& h = IsEqualNoCase(kw, "HIR") ? hir : IsEqualNoCase(kw, "HDR") ? hdr : IsEqualNoCase(kw, "TIR") ? tir : tdr;
      h.len = len;
      h.bits = HexToBinFixedWidth(value, len);
      // The length becomes 0 so that a player that does honour these statements will not add the
      // same bits a second time.
      el = ToUpperText(kw) + " 0;";
      continue;
    }
    std::string tdi, tdo, mask;
    bool has_tdo = false, has_mask = false, has_tdi = false;
    if (len != 0) {
      for (;;) {
        const std::string op = NextSvfToken(el, pos);
        if (op.empty()) break;
        std::string* slot = IsEqualNoCase(op, "TDI")    ? &tdi
                            : IsEqualNoCase(op, "TDO")  ? &tdo
                            : IsEqualNoCase(op, "MASK") ? &mask
                                                        : nullptr;
        // Operands may come in any order, and a repeated one replaces the earlier value. A scan
        // naming anything else, SMASK included, stops the fold.
        if (!slot) {
          StatementError(i, kw, "Unknown operater " + op);
          return false;
        }
        const std::string value = NextSvfToken(el, pos);
        if (!IsHexText(value)) {
          StatementError(i, kw, "invalid hex found in " + op);
          return false;
        }
        if (value.size() * 4 < len) {
          StatementError(i, kw, "the " + op + " data is less than " + std::to_string(len) + " bits");
          return false;
        }
        *slot = value;
        has_tdi |= slot == &tdi;
        has_tdo |= slot == &tdo;
        has_mask |= slot == &mask;
      }
    }
    // A scan that names no TDI gets zeros: a long one is no statement this
    // list's generators write, and spelling it out would take unbounded time.
    if (!has_tdi && len > kMaxScanWithoutTdi) {
      StatementError(i, kw, "the TDI data is missing for " + std::to_string(len) + " bits");
      return false;
    }
    if (is_sir) {
      // SVF shifts the rightmost bit first, so the header goes at the right end and the trailer at
      // the left. With TIR 2 TDI (3) and HIR 1 TDI (1), SIR 8 TDI (21) joins 11, 00100001 and 1
      // into SIR 11 TDI (643).
      const std::string bits = tir.bits + HexToBinFixedWidth(has_tdi ? tdi : "0", len) + hir.bits;
      el = "SIR " + std::to_string(bits.size()) + " TDI (" + BinStrToHexStr(bits) + ") ;";
      continue;
    }
    // Data scans take only the widths of TDR and HDR and fill them with zeros; in a MASK those
    // zeros leave the added positions uncompared. With TDR 1 and HDR 2, SDR 4 TDI (F) becomes 0
    // 1111 00, that is SDR 7 TDI (3C).
    const std::string front(tdr.len, '0'), back(hdr.len, '0');
    auto pad = [&](const std::string& hex) { return BinStrToHexStr(front + HexToBinFixedWidth(hex, len) + back); };
    std::string out = ToUpperText(kw) + " " + std::to_string(tdr.len + hdr.len + len) + " TDI (" +
                      pad(has_tdi ? tdi : "0") + ") ";
    if (has_tdo) out += "TDO (" + pad(tdo) + ") ";
    if (has_mask) out += "MASK (" + pad(mask) + ") ";
    out += ";";
    el = std::move(out);
  }
  return true;
}
