// Tcl command handlers of the bitstream packet readers and writers,
// registered by the command table (commands/command_table.cpp).  Each reads
// its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR.
#pragma once

#include <tcl.h>

int HmacBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int BitToBinCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenTandemBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
