// Tcl command handlers of bitstream encryption, key files and the eFuse key
// commands.
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int ReadEfuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramEfuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int AesEncryptCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int EncryptCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenAesKeySvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramEncryptKeyCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramKeyLockCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
