// Register operations on a device: one configuration register read into
// the family register object, or its current value written to the device,
// named by an operation of config/flash/reg_op_table.h ("read_ctrl0").
//
// Two ways: vector rows played by "program  -spd 1 -cable <n>" (the QV
// family and the other older families, entered with ReadCfgRegVec and left
// with WriteCfgRegVec), and a recorded SVF program played by
// "program -mode svf -spd 1 -cable <n>" (the NW series).  Each operation
// holds the cable from emptying the streams (or resetting the engine) until
// it has read the result; a cable held by another thread gives PRG-8000
// "Cable is busy, please wait..." and false, with nothing played.
//
//   OperateRegTable table(device, cable);
//   if (OperateRegByDevice(table, interp, "read_ctrl0", nullptr))
//     table.GetConfigRegOfDevice()->GetRegValue(cfg::REG_CTRL0, bits);
#pragma once

#include <tcl.h>

#include <cstdint>
#include <map>
#include <string>

#include "config/flash/reg_op_table.h"

struct ChainInfo;

// The enter sequence: TAP reset, idle, instruction 0x31 (`select`) or 0x30.
bool ReadCfgRegVec(Tcl_Interp* interp, bool select, int cable);
// The leave sequence: instructions 0x32, 0x3D, 0x1F with their waits.
bool WriteCfgRegVec(Tcl_Interp* interp, int cable);
// Appends the leave sequence to the vector stream (15, 15 and 50 TCK of
// wait), nothing played.
void AppendLeaveSequence();

// One register operation on a QV-family device (vector way); with `bracket`
// entered (0x31 unless `alternate_entry`) and left around it.  A read takes
// the register's bits from the read-back stream (first bit shifted = least
// significant) into the QV family object.
bool QvOperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable);
// The same on the device's own family object (OperateReg) and on the KV4030
// family object of the device (Kv4030OperateReg).
bool OperateReg(Tcl_Interp* interp, const std::string& operation, const std::string& device, bool bracket,
                bool alternate_entry, int cable);
// The same on the TR6 family object, and on the TR8 family object when
// `device` names a TR8 die, else the TR7 one.
bool Tr6OperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable);
bool Tr7OperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable,
                   const std::string& device);
// Reads a TR6 (TR7, TR8) device's STATUS and sets the family object's
// FEATURE_ROW "hswapen" and "boot_mode" from it (PRG-8506 when a field is
// missing from the family object, PRG-8507 for a boot combination outside
// the table).
bool TR6ReadFeatureRow(Tcl_Interp* interp, int cable);
bool TR7ReadFeatureRow(Tcl_Interp* interp, int cable, const std::string& device);
// The same on the MZ5 family object (the download's t_riscv_por_reset_n
// reads and writes its CTRL register this way, inside its own hold).
bool MZ5OperateReg(Tcl_Interp* interp, const std::string& operation, bool bracket, bool alternate_entry, int cable);
// KV4030: "read_status1" plays three programs (the USERCODE read, STATUS1
// through the USERCODE register, the USERCODE written back).
bool Kv4030OperateReg(Tcl_Interp* interp, const std::string& operation, const std::string& device, bool bracket,
                      bool alternate_entry, int cable);

// Access class (0-4, as the instruction code table gives it) of an
// operation on an NW-series family: the class of the opcode that the
// family's own table holds for it, the one that is shifted.  The TRIM3
// instructions, which that table leaves without a class, are entered as the
// other trim registers are: "write_trim3" after ISC_ENABLE (1),
// "read_trim3" after XREAD_ENABLE (2).  4: not in the table, or no class.
uint32_t NwAccessClass(const std::map<std::string, std::string>& family_table, const std::string& operation);

// One register operation on an NW-series device (recorded SVF); `position`
// may be null.  The opcode and its access class come from the device's own
// family table; an operation that table lacks (PRG-8501) or whose opcode has
// no access class (PRG-8000) is refused with its message, nothing played.
// write_mfg_key data reach neither the program log nor a message.
bool NwSeriesOperateReg(Tcl_Interp* interp, const std::string& operation, const std::string& device, int cable,
                        const ChainInfo* position);

// The vector way shifts the device's own instruction and register and no
// bypass bits: on a chain of more than one device it would reach another
// device's registers or none.  True, with PRG-8000 naming the device and its
// place, when `position` is such a chain; nothing is played.
bool RefuseVectorWayOnChain(const ChainInfo* position, const std::string& device);

// The operation for the table's device on the table's cable: the NW series
// by recorded SVF, KV4030 and the other families by vectors (refused on a
// chain of more than one device, RefuseVectorWayOnChain).
bool OperateRegByDevice(const OperateRegTable& table, Tcl_Interp* interp, const std::string& operation,
                        const ChainInfo* position);
