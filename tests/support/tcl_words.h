// The words a Tcl interpreter reads from a command line, for tests that
// check a built line's text against its word list.
#pragma once

#include <tcl.h>

#include <string>
#include <vector>

namespace qn_test {

// Tcl's own tables, set up before main, so that lines quoted by Tcl are
// built on them too.
inline const bool kTclReady = (Tcl_FindExecutable(nullptr), true);

inline std::vector<std::string> TclWords(const std::string& line) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  std::vector<std::string> out;
  Tcl_Obj* obj = Tcl_NewStringObj(line.c_str(), -1);
  Tcl_IncrRefCount(obj);
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, obj, &n, &items) == TCL_OK)
    for (int i = 0; i < n; ++i) out.push_back(Tcl_GetString(items[i]));
  Tcl_DecrRefCount(obj);
  Tcl_DeleteInterp(interp);
  return out;
}

}  // namespace qn_test
