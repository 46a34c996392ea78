// set_error: the mismatch limit of the plays whose command names none.
#include "commands/command_handlers.h"
#include "config/svf/error_limit.h"
#include "ui/cmd_options.h"

int SetErrorCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  int limit = 0;
  // A missing or non-numeric value changes nothing.
  if (GetOptionInt(objc, objv, "-max", limit)) SetErrorMaxDefault(limit);
  return TCL_OK;
}
