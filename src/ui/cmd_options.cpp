// Argument and option helpers shared by every command handler.
#include "ui/cmd_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "ui/text_compare.h"

namespace {


const std::set<std::string>& TypePlaceholders() {
  static const std::set<std::string> placeholders = {"<integer>", "<double>", "<bool>", "<string>",
                                                     "<pair>",    "<list>",   "<object>"};
  return placeholders;
}

bool IsBlank(char c) { return c == ' '; }

// Next blank-separated word of the usage from position pos (moved past it).
bool NextUsageWord(const std::string& usage, size_t& pos, std::string& word) {
  while (pos < usage.size() && IsBlank(usage[pos])) ++pos;
  if (pos >= usage.size()) return false;
  size_t start = pos;
  while (pos < usage.size() && !IsBlank(usage[pos])) ++pos;
  word.assign(usage, start, pos - start);
  return true;
}

// Index of the first position p in 1..objc-2 (or 1..objc-1) whose text equals the option.
int FindOption(int objc, Tcl_Obj* const objv[], const std::string& option, bool need_next) {
  int last = need_next ? objc - 1 : objc;
  for (int i = 1; i < last; ++i) {
    if (ObjToString(objv[i]) == option) return i;
  }
  return 0;
}

}  // namespace

std::string ObjToString(Tcl_Obj* obj) {
  if (obj == nullptr) return std::string();
  if (obj->bytes != nullptr) return std::string(obj->bytes, static_cast<size_t>(obj->length));
  const Tcl_ObjType* type = obj->typePtr;
  if (type != nullptr && type->name != nullptr) {
    if (std::strcmp(type->name, "double") == 0) {
      double d = 0;
      if (Tcl_GetDoubleFromObj(nullptr, obj, &d) == TCL_OK) {
        char buf[512];
        std::snprintf(buf, sizeof buf, "%f", d);
        return buf;
      }
      return std::string();
    }
    if (std::strcmp(type->name, "int") == 0) {
      int v = 0;
      if (Tcl_GetIntFromObj(nullptr, obj, &v) == TCL_OK) return std::to_string(v);
    }
  }
  // Other internal forms (wide integers, lists, dicts): Tcl's own text.
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj, &length);
  return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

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
  if (!text.empty() && text[0] == '-') return 0;
  int count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, objv[i + 1], &count, &elements) != TCL_OK) return 0;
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
    if (word[0] == '-' || word[0] == '<') continue;
    ++position;
    if (word == placeholder) return position;
  }
  return 0;
}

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
