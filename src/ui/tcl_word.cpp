/*
 * Picks the plainest spelling that Tcl reads back as one word: the value as it is or in double
 * quotes when no character in it is special, and otherwise the text of a one-element Tcl list.
 */
#include "ui/tcl_word.h"

#include <tcl.h>

namespace {

bool HasAnyOf(const std::string& value, const char* set) { return value.find_first_of(set) != std::string::npos; }

}  // namespace

std::string ListQuotedTclWord(const std::string& value) {
  Tcl_Obj* element = Tcl_NewStringObj(value.data(), static_cast<int>(value.size()));
  Tcl_Obj* list = Tcl_NewListObj(1, &element);
  // This one reference is enough: freeing the list also releases the element it holds.
  Tcl_IncrRefCount(list);
  int length = 0;
  const char* text = Tcl_GetStringFromObj(list, &length);
  std::string quoted(text, static_cast<size_t>(length));
  Tcl_DecrRefCount(list);
  return quoted;
}

std::string QuotedTclWord(const std::string& value) {
  // NUL is looked for on its own because a C-string set cannot contain it.
  if (value.find('\0') == std::string::npos && !HasAnyOf(value, "$[]\\\"")) return "\"" + value + "\"";
  return ListQuotedTclWord(value);
}

std::string BareTclWord(const std::string& value) {
  if (!value.empty() && value.find('\0') == std::string::npos && !HasAnyOf(value, " \t\n\r\v\f$[]\\\"{};"))
    return value;
  return ListQuotedTclWord(value);
}
