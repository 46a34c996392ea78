// Tcl command handlers of SPI flash: programming through the bridge and on
// the cable pins, erase, verify and the flash-id reads.
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int EraseSpiCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetFlashUniqueIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetFlashManufacturerCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpiCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramDualbootCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpidirCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpidircustomCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpitrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramFeaturetrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramDualboottrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
// ProgramMultiboottrCmd serves both program_multiboottr and program_spibin.
int ProgramMultiboottrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int VerifySpiCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
