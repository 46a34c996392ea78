// debug_mode ON|OFF: switches the program log of the JTAG engine (and the
// other download-debug output).
#include <string>

#include "config/vecgen/vecgen_commands.h"
#include "config/svf/svf2vec.h"
#include "ui/cmd_options.h"
#include "ui/cmd_registry.h"
#include "ui/message.h"
#include "ui/text_compare.h"

int DebugModeCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string status = GetPositionalArg(objc, objv, "status");
  status = TrimText(status);
  if (IsEqualNoCase(status, "ON")) {
    LoggingOption = true;
    return TCL_OK;
  }
  if (IsEqualNoCase(status, "OFF")) {
    LoggingOption = false;
    return TCL_OK;
  }
  ReportMessage(MSG_PRG, 8000, "Unkown ON/OFF status.");
  return TCL_ERROR;
}
