// Tcl command handlers of device register access: JTAG registers, AXIS/APB,
// ADC, PHY/SerDes, PVT and the processing system.
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int WritePhyDataCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadPhyDataCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenJtagAxisVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int JtagAxisApbAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int JtagAdcAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int JtagRegAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int PsTapRegisterOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int JtagRegAccessVecCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int PsEfuseOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int PsRegisterOperateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadPvtCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SerdesAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
