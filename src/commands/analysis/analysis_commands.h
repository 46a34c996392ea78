// Tcl command handlers of failure analysis of tester logs and vector files.
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int GetBitInfoCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int VecToStateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int HuffmanCompressCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
