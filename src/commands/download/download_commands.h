// Tcl command handlers of download and program, the chain scan and device
// identification, and the SVF helpers (split_tdo, read_device_id,
// merge_files_for_svf).
// Each reads its words with the helpers of ui/cmd_options.h, reports through
// ReportMessage and returns TCL_OK or TCL_ERROR; the command table
// (commands/command_table.cpp) registers them.
#pragma once

#include <tcl.h>

int ProgramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int DownloadCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadDeviceIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetNameFromIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ListCableCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeFilesForSvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SplitTdoCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SetErrorCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
