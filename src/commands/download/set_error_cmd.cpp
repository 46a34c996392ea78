// set_error: the mismatch limit of the plays whose command names none.
#include <climits>

#include "commands/download/download_commands.h"
#include "config/svf/error_limit.h"
#include "ui/cmd_options.h"

int SetErrorCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  // Without -max nothing changes; a value that is no count of mismatches
  // is refused and changes nothing.
  if (!HasOption(objc, objv, "-max")) return TCL_OK;
  int limit = GetErrorMaxDefault();
  if (!ReadNumberOption(objc, objv, "set_error", "-max", NumberRange::Between(0, INT32_MAX), limit)) return TCL_ERROR;
  SetErrorMaxDefault(limit);
  return TCL_OK;
}
