// Handlers of the command layer's own Tcl commands and the registration of
// the command table.  Each handler reads its words with the helpers of
// ui/cmd_options.h, reports through ReportMessage and returns TCL_OK or
// TCL_ERROR.  Handlers not yet delivered are listed in pending_commands.inc.
// Lower subsystems declare their handlers in a header of their own folder
// (config/svf/svf_commands.h, config/packet/packet_commands.h,
// config/vecgen/vecgen_commands.h), which the command table includes.
#pragma once

#include <tcl.h>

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

// One handler per command word of this layer and of the pending list;
// ProgramMultiboottrCmd serves both program_multiboottr and program_spibin.
int ProgramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int DownloadCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int CheckRegCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SvfgenCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadDeviceIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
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
int GetBitInfoCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int VecToStateCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int HuffmanCompressCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadEfuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramEfuseCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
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
int SerdesAccessCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenPartialBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenErrorBitFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int AesEncryptCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int EncryptCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GenAesKeySvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeDualbootBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int PrintBitCfgregCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ErrorInjectionCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int CreateFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ChangeCpldFrameCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int EraseSpiCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetFlashUniqueIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetFlashManufacturerCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int GetNameFromIdCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int InsertErrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ListCableCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeFilesForSvfCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int MergeFlashFileCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpiCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramDualbootCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpidirCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpidircustomCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramSpitrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramFeaturetrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramDualboottrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramMultiboottrCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramEncryptKeyCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ProgramKeyLockCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadFlashCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int ReadSramCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SplitTdoCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int SetErrorCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int VerifySpiCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
