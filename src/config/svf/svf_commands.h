// Tcl command handlers of the engine and cable link, registered by the
// command table (commands/command_table.cpp).  Each reads its words with
// the helpers of ui/cmd_options.h, reports through ReportMessage and
// returns TCL_OK or TCL_ERROR.
#pragma once

#include <tcl.h>

int ProgramSvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ExportProgramLogCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ConnectCableCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
