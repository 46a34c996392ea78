// The registration of the command table and the handlers of the command
// layer.  Each folder of the layer declares its handlers in a header of its
// own (download/download_commands.h, spiflash/spiflash_commands.h, ...),
// included here; this header keeps the GUI parameters and the svfgen
// commands.  Handlers not yet delivered are listed in pending_commands.inc.
// Lower subsystems declare their handlers in a header of their own folder
// (config/svf/svf_commands.h, config/packet/packet_commands.h,
// config/vecgen/vecgen_commands.h), which the command table includes.
#pragma once

#include <tcl.h>

#include "commands/download/download_commands.h"
#include "commands/spiflash/spiflash_commands.h"
#include "commands/flashimage/flashimage_commands.h"
#include "commands/security/security_commands.h"
#include "commands/regaccess/regaccess_commands.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/analysis/analysis_commands.h"

#include <string>

// Registers the 78 commands of the command table, in their fixed order.
void RegisterCommandTable();
// Registers set_gui_param and get_gui_param (after the command table).
void registerGuiParamCommands();

// GUI parameters behind set_gui_param / get_gui_param.
bool GetGuiParamValue(const std::string& name, std::string& value);
// The download-debug switch itself is in ui/cmd_flags.h.

int SetGuiParam(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetGuiParam(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// svfgen, read_flash and read_sram (their sources are in config/svfgen).
int SvfgenCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadFlashCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadSramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
