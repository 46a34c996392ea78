// Argument and option helpers of the command handlers.
//
// They work on the word array Tcl passes to a handler (objv[0] is the
// command word) and look options up by exact text.  The plain readers
// report nothing (a missing or malformed value only shows in the result);
// the number readers with a range report PRG-8001 naming the option.
//
//   std::string bit;
//   if (!GetOptionString(objc, objv, "-bit", bit)) { ReportMessage(...); return TCL_ERROR; }
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

// Text of a word (its string representation; "%f" for a pure double).
std::string ObjToString(Tcl_Obj* obj);
// All words as texts joined by single blanks.
std::string JoinArgs(int objc, Tcl_Obj* const objv[]);
// The option text occurs among objv[1..objc-1] (values included).
bool HasOption(int objc, Tcl_Obj* const objv[], const std::string& option);
// Value after the option, trimmed; false when missing or when it begins with "-".
bool GetOptionString(int objc, Tcl_Obj* const objv[], const std::string& option, std::string& value);
// Decimal value after the option; false when missing, malformed or out of int range.
bool GetOptionInt(int objc, Tcl_Obj* const objv[], const std::string& option, int& value);
// Floating value after the option (digits, one ".", one "e", signs first or after "e").
bool GetOptionDouble(int objc, Tcl_Obj* const objv[], const std::string& option, double& value);
// Tcl list after the option; number of elements, 0 when missing or refused.
int GetOptionList(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const std::string& option,
                  std::vector<std::string>& values);
// The words of one call read leniently, as the download commands read
// them: a value option that is missing, last or followed by an option word
// counts as absent, and a number that does not read takes the default.
struct OptionWords {
  int objc;
  Tcl_Obj* const* objv;
  bool Has(const char* name) const { return HasOption(objc, objv, name); }
  // The value; empty when absent.
  std::string Text(const char* name) const;
  // GetOptionString of a given option: false when absent, `value` then as
  // GetOptionString leaves it (the option word after it, if that was it).
  bool Text(const char* name, std::string& value) const { return Has(name) && GetOptionString(objc, objv, name, value); }
  // The value is there and not empty.
  bool Given(const char* name) const { return !Text(name).empty(); }
  bool IntGiven(const char* name, int& value) const { return Has(name) && GetOptionInt(objc, objv, name, value); }
  // The number, or `def`; `given` (when not null) says which.
  int Int(const char* name, int def, bool* given = nullptr) const;
};

// (GetPositionalArg, which reads the command's usage, is in ui/cmd_registry.h.)

// ---- numbers with a range ----
// The values a number option takes, and how its text may write them: a
// leading "-" (refused by the range where it holds no negative value), a
// "+" only when the range holds negative values; "0x"/"0X" and at least
// one hex digit when `hex`, whole decimal digits when `decimal`; nothing
// else (no blanks, no suffix).
struct NumberRange {
  long long min = 0;
  long long max = 0;
  bool hex = true;
  bool decimal = true;
  // 0 .. 2^bits - 1 (1 <= bits <= 62), hex or decimal.
  static NumberRange Bits(int bits);
  // min .. max, decimal only.
  static NumberRange Between(long long min, long long max);
};

// Reads `text` by the range.  True with the value; false with `why` saying
// what is wrong ("not a number (decimal or 0x hex)", "out of range 0 to
// 0x7FFF").
bool ParseNumberText(const std::string& text, const NumberRange& range, long long& value, std::string& why);
// ParseNumberText of a named value (an option, a settings key); false after
// PRG-8001 "<tag> <name> <text>: <why>".
bool ReadNumberText(const char* tag, const std::string& name, const std::string& text, const NumberRange& range,
                    long long& value);
// The number after the option.  Missing option: true, `value` unchanged.
// Refused after PRG-8001 naming the option: a text that does not fit the
// range, and an option with no word after it or another option there (a
// negative number is a value, not an option).
bool ReadNumberOption(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option,
                      const NumberRange& range, long long& value);
// The same into a 32-bit or int destination (the range must fit it).
bool ReadNumberOption(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option,
                      const NumberRange& range, uint32_t& value);
bool ReadNumberOption(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option,
                      const NumberRange& range, int& value);
// For a count option its command reads leniently (a missing or malformed
// value takes a default): a text of decimal digits above `max`, however long, is
// refused after PRG-8001 "<tag> <option> <text>: out of range 1 to <max>".
// Any other text, and a missing option, pass.
bool RefuseCountAbove(int objc, Tcl_Obj* const objv[], const char* tag, const std::string& option, long long max);
// Full match of "^-\d+(\.\d+)?$".
bool IsNegativeNumber(const std::string& text);

// Steps of the helpers, exposed for their tests.
bool ParseDoubleArg(const std::string& text, double& value);
bool IsFlagOption(const std::string& full_usage, const std::string& option);
int PlaceholderPosition(const std::string& full_usage, const std::string& placeholder);
