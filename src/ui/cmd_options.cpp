// Argument and option helpers shared by every command handler.
#include "ui/cmd_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "ui/message.h"
#include "ui/text_compare.h"

namespace {


// The words that, standing right after an option in a usage text, mark it as taking a value.
const std::set<std::string>& TypePlaceholders() {
  static const std::set<std::string> placeholders = {"<integer>", "<double>", "<bool>", "<string>",
                                                     "<pair>",    "<list>",   "<object>"};
  return placeholders;
}

// Only the space separates usage words; a tab would become part of a word.
bool IsBlank(char c) { return c == ' '; }

// Next blank-separated word of the usage from position pos (moved past it).
bool NextUsageWord(const std::string& usage, size_t& pos, std::string& word) {
  while (pos < usage.size() && IsBlank(usage[pos])) ++pos;
  if (pos >= usage.size()) return false;
  size_t start = pos;
  while (pos < usage.size() && !IsBlank(usage[pos])) ++pos;
  // A returned word has at least one character, so callers may look at word[0] unchecked.
  word.assign(usage, start, pos - start);
  return true;
}

// Index of the first position p in 1..objc-2 (or 1..objc-1) whose text equals the option.
int FindOption(int objc, Tcl_Obj* const objv[], const std::string& option, bool need_next) {
  // With need_next the last word is left out, so a match has a word after it. Without it an option
  // at the very end is found too, and the caller must check i + 1 itself.
  int last = need_next ? objc - 1 : objc;
  for (int i = 1; i < last; ++i) {
    if (ObjToString(objv[i]) == option) return i;
  }
  // 0 can stand for "not found" because objv[0] is the command word and is not searched.
  return 0;
}

}  // namespace

std::string ObjToString(Tcl_Obj* obj) {
  if (obj == nullptr) return std::string();
  // An existing string form is taken as it is, by length. The type-based forms below apply only
  // while the object has none, so the same double can read as "1.5" or as "1.500000".
  if (obj->bytes != nullptr) return std::string(obj->bytes, static_cast<size_t>(obj->length));
  const Tcl_ObjType* type = obj->typePtr;
  if (type != nullptr && type->name != nullptr) {
    if (std::strcmp(type->name, "double") == 0) {
      double d = 0;
      if (Tcl_GetDoubleFromObj(nullptr, obj, &d) == TCL_OK) {
        // Large enough for "%f" of the largest double: 309 digits, a sign, the point and 6
        // decimals.
        char buf[512];
        std::snprintf(buf, sizeof buf, "%f", d);
        return buf;
      }
      return std::string();
    }
    if (std::strcmp(type->name, "int") == 0) {
      // A value that does not fit an int falls through to Tcl's own text.
      int v = 0;
      if (Tcl_GetIntFromObj(nullptr, obj, &v) == TCL_OK) return std::to_string(v);
    }
  }
  // Other internal forms (wide integers, lists, dicts): Tcl's own text.
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj, &length);
  return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

// Adds no quoting, so a word that holds blanks cannot be told from several words in the result.
std::string JoinArgs(int objc, Tcl_Obj* const objv[]) {
  std::string line;
  for (int i = 0; i < objc; ++i) {
    if (i) line += ' ';
    line += ObjToString(objv[i]);
  }
  return line;
}

bool HasOption(int objc, Tcl_Obj* const objv[], const std::string& option) {
  for (int i = 1; i < objc; ++i) {
    if (ObjToString(objv[i]) == option) return true;
  }
  return false;
}

bool GetOptionString(int objc, Tcl_Obj* const objv[], const std::string& option, std::string& value) {
  int i = FindOption(objc, objv, option, true);
  if (i == 0) return false;
  // Stored before the check, so a refusal still changes `value`: for "-a -b" the option "-a"
  // returns false with "-b" in it. Negative numbers are refused the same way, while an empty value
  // is accepted.
  value = TrimText(ObjToString(objv[i + 1]));
  return value.empty() || value[0] != '-';
}

bool GetOptionInt(int objc, Tcl_Obj* const objv[], const std::string& option, int& value) {
  int i = FindOption(objc, objv, option, false);
  if (i == 0 || i + 1 >= objc) return false;
  const std::string text = ObjToString(objv[i + 1]);
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (std::isdigit(static_cast<unsigned char>(c))) continue;
    if ((c == '+' || c == '-') && k == 0) continue;
    return false;
  }
  // Empty text and a lone sign read as 0; a value beyond int is refused.
  if (text.empty() || text == "+" || text == "-") {
    value = 0;
    return true;
  }
  // strtoll sets errno only on failure, so an older ERANGE has to be cleared first. The check
  // against int then catches texts such as "3000000000", which fit a long long.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseDoubleArg(const std::string& text, double& value) {
  int points = 0, exps = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    if (std::isdigit(static_cast<unsigned char>(c))) continue;
    if (c == '+' || c == '-') {
      // A sign may also open the exponent, as in "1.5e-3". Only a lower-case "e" counts, so "1E5"
      // is refused.
      if (k == 0 || text[k - 1] == 'e') continue;
      return false;
    }
    if (c == '.') {
      ++points;
      continue;
    }
    if (c == 'e') {
      ++exps;
      continue;
    }
    return false;
  }
  if (points > 1 || exps > 1) return false;
  // Empty text passes the scan and reads as 0.
  value = std::atof(text.c_str());
  return true;
}

bool GetOptionDouble(int objc, Tcl_Obj* const objv[], const std::string& option, double& value) {
  int i = FindOption(objc, objv, option, false);
  if (i == 0 || i + 1 >= objc) return false;
  return ParseDoubleArg(ObjToString(objv[i + 1]), value);
}

int GetOptionList(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const std::string& option,
                  std::vector<std::string>& values) {
  int i = FindOption(objc, objv, option, true);
  if (i == 0) return 0;
  const std::string text = ObjToString(objv[i + 1]);
  // A list whose text starts with "-" is taken for the next option, so {-1 2} counts as missing.
  if (!text.empty() && text[0] == '-') return 0;
  int count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, objv[i + 1], &count, &elements) != TCL_OK) return 0;
  // An empty list returns 0 and leaves `values` as it was, just like a missing option.
  if (count > 0) {
    values.clear();
    values.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      int length = 0;
      const char* bytes = Tcl_GetStringFromObj(elements[k], &length);
      values.emplace_back(bytes, static_cast<size_t>(length));
    }
  }
  return count;
}

int PlaceholderPosition(const std::string& full_usage, const std::string& placeholder) {
  // The first usage word equal to the placeholder; its place among the
  // positional words (option words and type placeholders do not count).
  if (placeholder.empty()) return 0;
  size_t pos = 0;
  std::string word;
  int position = 0;
  while (NextUsageWord(full_usage, pos, word)) {
    // In "-bit <string> file mode" the first two words are skipped, so "file" is at 1 and "mode"
    // at 2.
    if (word[0] == '-' || word[0] == '<') continue;
    ++position;
    if (word == placeholder) return position;
  }
  return 0;
}

// Decides by the first different word after the option: in "-hex -bit <integer>", "-hex" is a flag
// and "-bit" is not. An option that ends the usage or does not occur in it counts as a flag.
bool IsFlagOption(const std::string& full_usage, const std::string& option) {
  size_t pos = 0;
  std::string word;
  while (NextUsageWord(full_usage, pos, word)) {
    if (word != option) continue;
    while (NextUsageWord(full_usage, pos, word)) {
      if (word == option) continue;
      return TypePlaceholders().count(word) == 0;
    }
    return true;
  }
  return true;
}

// "-" followed by digits, optionally "." and more digits ("-5", "-0.25").
// A plain scan: option words can be long hex texts, and a backtracking
// matcher would recurse once per character.
bool IsNegativeNumber(const std::string& text) {
  // Starts past the "-", which is checked before digits() first runs. Both digit groups need at
  // least one digit, so "-", "-.5" and "-5." all fail.
  size_t i = 1;
  auto digits = [&]() {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (text.empty() || text[0] != '-' || !digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

NumberRange NumberRange::Bits(int bits) {
  NumberRange r;
  // Bits(15) gives 32767. Widths from 62 up share one maximum, which keeps the shift within a
  // signed 64-bit value.
  r.max = bits >= 62 ? (1LL << 62) - 1 : (1LL << bits) - 1;
  return r;
}

NumberRange NumberRange::Between(long long min, long long max) {
  NumberRange r;
  r.min = min;
  r.max = max;
  // Also makes an out-of-range message print its bounds in decimal.
  r.hex = false;
  return r;
}

namespace {

std::string BoundText(long long v, bool hex) {
  if (!hex || v == 0) return std::to_string(v);
  char buf[40];
  // Negated as unsigned, because the lowest long long has no positive counterpart. With hex, -16
  // prints as "-0x10".
  const unsigned long long magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::snprintf(buf, sizeof buf, "%s0x%llX", v < 0 ? "-" : "", magnitude);
  return buf;
}

}  // namespace

// Reads sign, prefix and digits in turn and compares with the range last. `value` is written only
// on success, so a caller's default survives a refusal.
bool ParseNumberText(const std::string& text, const NumberRange& range, long long& value, std::string& why) {
  const char* kind = range.hex && range.decimal ? "not a number (decimal or 0x hex)"
                     : range.hex                ? "not a number (0x hex)"
                                                : "not a decimal number";
  size_t i = 0;
  bool negative = false;
  // A minus sign is read (the range then refuses a negative value where it
  // holds none); a plus sign only where negative values are taken.
  if (!text.empty() && (text[0] == '-' || (text[0] == '+' && range.min < 0))) {
    negative = text[0] == '-';
    i = 1;
  }
  int base = 10;
  if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // The length test catches texts with no digits left: an empty one, a lone "-" and a bare "0x".
  if ((base == 16 && !range.hex) || (base == 10 && !range.decimal) || i >= text.size()) {
    why = kind;
    return false;
  }
  // Accumulate up to a ceiling above every bound, so that a long text is
  // told out of range rather than wrapped.
  constexpr unsigned long long kCeiling = 1ULL << 63;
  unsigned long long magnitude = 0;
  bool over = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // Digits are still checked after an overflow, so a long text with a stray letter is reported
    // as not a number rather than out of range.
    if (digit < 0) {
      why = kind;
      return false;
    }
    if (!over) {
      const unsigned long long b = static_cast<unsigned>(base), d = static_cast<unsigned>(digit);
      // Tests before multiplying, so magnitude cannot wrap. In decimal, 922337203685477580 may
      // still take an 8, which reaches 2^63 exactly, but a 9 sets `over`.
      if (magnitude > (kCeiling - d) / b) over = true;
      else magnitude = magnitude * b + d;
    }
  }
  bool in = !over;
  long long v = 0;
  if (in) {
    if (negative) {
      // A magnitude of 2^63 is valid only with a minus sign, and it cannot be cast and then
      // negated, so it maps straight to LLONG_MIN.
      v = magnitude == kCeiling ? LLONG_MIN : -static_cast<long long>(magnitude);
    } else if (magnitude >= kCeiling) {
      in = false;
    } else {
      v = static_cast<long long>(magnitude);
    }
  }
  if (!in || v < range.min || v > range.max) {
    why = "out of range " + BoundText(range.min, range.hex) + " to " + BoundText(range.max, range.hex);
    return false;
  }
  value = v;
  return true;
}

bool ReadNumberText(const char* tag, const std::string& name, const std::string& text, const NumberRange& range,
                    long long& value) {
  std::string why;
  if (ParseNumberText(text, range, value, why)) return true;
  const std::string detail = name + " " + text + ": " + why;
  ReportMessage(MSG_PRG, 8001, tag, detail.c_str());
  return false;
}

bool ReadNumberOption(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option,
                      const NumberRange& range, long long& value) {
  // Searched without need_next, so an option standing last is reported as lacking a value instead
  // of passing as absent.
  const int i = FindOption(objc, objv, option, false);
  if (i == 0) return true;
  const std::string text = i + 1 < objc ? TrimText(ObjToString(objv[i + 1])) : std::string();
  // "-w" after the option is the next option; "-16" is a (negative) value.
  const bool next_option =
      text.size() > 1 && text[0] == '-' && std::isalpha(static_cast<unsigned char>(text[1])) != 0;
  // An empty word after the option is not caught here; ReadNumberText refuses it as not a number.
  if (i + 1 >= objc || next_option) {
    const std::string detail = option + ": needs a value";
    ReportMessage(MSG_PRG, 8001, tag, detail.c_str());
    return false;
  }
  return ReadNumberText(tag, option, text, range, value);
}

bool RefuseCountAbove(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option, long long max) {
  const int i = FindOption(objc, objv, option, false);
  if (i == 0 || i + 1 >= objc) return true;
  const std::string text = TrimText(ObjToString(objv[i + 1]));
  if (text.empty()) return true;
  for (const char c : text)
    if (c < '0' || c > '9') return true;
  long long value = 0;
  std::string why;
  // The lower bound is 0 here, so "0" passes to the command's lenient reading. The parsed number
  // is dropped; the command reads the option itself.
  if (ParseNumberText(text, NumberRange::Between(0, max), value, why)) return true;
  // Reached only by digits above `max`, which fail again here; this call exists for its message,
  // whose range starts at 1.
  return ReadNumberText(tag, option, text, NumberRange::Between(1, max), value);
}

bool ReadNumberOption(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option,
                      const NumberRange& range, uint32_t& value) {
  // Carries the caller's default through, so a missing option writes the same value back.
  long long v = value;
  if (!ReadNumberOption(objc, objv, tag, option, range, v)) return false;
  // The cast does not check: Bits(32) is the widest Bits range that fits.
  value = static_cast<uint32_t>(v);
  return true;
}

bool ReadNumberOption(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option,
                      const NumberRange& range, int& value) {
  long long v = value;
  if (!ReadNumberOption(objc, objv, tag, option, range, v)) return false;
  // For an int the widest fitting Bits range is Bits(31), up to 2147483647.
  value = static_cast<int>(v);
  return true;
}

std::string OptionWords::Text(const char* name) const {
  std::string v;
  // Clears the option word that a refused GetOptionString may have left in v.
  if (!Text(name, v)) v.clear();
  return v;
}

int OptionWords::Int(const char* name, int def, bool* given) const {
  int v = def;
  const bool ok = IntGiven(name, v);
  if (given) *given = ok;
  // An empty value or a lone sign counts as given and yields 0, not `def`.
  return ok ? v : def;
}
