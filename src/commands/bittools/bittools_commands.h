// Tcl command handlers of the bitstream, ERAM, GCAP and error-injection
// tools.
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int PrintFrameCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ModifyRegisterCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int EramOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int BitConvertCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int TransferCrcCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int AvcGcapConvertCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GcapCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReformatPkgCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int FuseToAdsrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int AdsrToFuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int FrameaddrToFuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenPartialBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenErrorBitFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ErrorInjectionCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ChangeCpldFrameCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int InsertErrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
