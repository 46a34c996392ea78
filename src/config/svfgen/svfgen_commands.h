// Tcl command handlers of the SVF generators, registered by the command
// table (commands/command_table.cpp).
#pragma once

#include <tcl.h>

int SvfgenCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadSramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadFlashCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
