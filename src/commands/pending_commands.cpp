// Stand-in handlers for the commands listed in pending_commands.inc: each
// reports that the command is not available in this build and fails.
#include <string>

#include "commands/command_handlers.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

int ReportPendingCommand(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], const char* word) {
  std::string name = objc > 0 ? ObjToString(objv[0]) : std::string(word);
  if (name.empty()) name = word;
  std::string text = "Command " + name + " is not available in this build.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_ERROR;
}

}  // namespace

#define QN_PENDING_COMMAND(Handler, word)                              \
  int Handler(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) { \
    return ReportPendingCommand(interp, objc, objv, word);             \
  }
#include "commands/pending_commands.inc"
#undef QN_PENDING_COMMAND
