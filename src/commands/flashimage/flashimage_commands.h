// Tcl command handlers of flash images and dual boot, check_reg and
// print_bit_cfgreg.
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int CheckRegCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeDualbootBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int PrintBitCfgregCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int CreateFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
