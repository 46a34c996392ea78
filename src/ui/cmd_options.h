// Argument and option helpers of the command handlers.
//
// They work on the word array Tcl passes to a handler (objv[0] is the
// command word), look options up by exact text and report nothing: a
// missing or malformed value only shows in the result.
//
//   std::string bit;
//   if (!GetOptionString(objc, objv, "-bit", bit)) { ReportMessage(...); return TCL_ERROR; }
#pragma once

#include <tcl.h>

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
// (GetPositionalArg, which reads the command's usage, is in ui/cmd_registry.h.)
// Full match of "^-\d+(\.\d+)?$".
bool IsNegativeNumber(const std::string& text);

// Steps of the helpers, exposed for their tests.
bool ParseDoubleArg(const std::string& text, double& value);
bool IsFlagOption(const std::string& full_usage, const std::string& option);
int PlaceholderPosition(const std::string& full_usage, const std::string& placeholder);
