// Tcl command handlers of the vector generators, registered by the command
// table (commands/command_table.cpp).  Each reads its words with the
// helpers of ui/cmd_options.h, reports through ReportMessage and returns
// TCL_OK or TCL_ERROR.
#pragma once

#include <tcl.h>

int BitToVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int DebugModeCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ApiTestCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenDeviceMappingCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MPackFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
