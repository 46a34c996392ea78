// The transceiver controls around a sequence of PHY register accesses:
//
//   SelectQsxDevice + SetChainBypass      device and chain position
//   GetUsedSerdesBanks                    the design's banks (serdes_banks.h)
//   SetPhyJtagSel, SetPhyCrParaSel        the access mode
//   Read/WritePhyConfigValue ...          (phy_access.h)
//   ResetApbAccess                        the mode released, counts reported,
//                                         the kept cable link closed
//
// Control registers are bit texts of 32 characters in shift order
// (character i = bit i).  All give true on success; a failed play reports
// PRG-9531 "program failed." and stops the operation.
#pragma once

#include <cstdint>
#include <string>

class ChipType;
struct ChainInfo;

// CTRL1 on an NW2A100, else CTRL2, read after the IDCODE (which must be
// neither all ones nor all zeros, except on a KV7000).
bool ReadDeviceCtrlReg(int cable, std::string& value, const ChipType& device, ChainInfo& chain, bool reset_first);
bool ReadCtrl1Reg(int cable, std::string& value);
// Writes the register; on a KV7000 with `prepare` the banks that the design
// does not use get their two bank writes of 1 first, in the same program.
bool WriteDeviceCtrlReg(const std::string& value, int cable, const ChipType& device, ChainInfo& chain, bool prepare);
bool WriteCtrl1Reg(const std::string& value, int cable);
bool SetPhyJtagSel(uint32_t value, int cable, const std::string& device);
bool SetPhyCrParaSel(uint32_t value, int serdes_id, int cable, const std::string& device);
bool SetCtrl1CrParaSel(uint32_t value, int cable);
bool ClearPhyRegCrParaSel(uint32_t serdes_id, int cable);
// Save (read PHY register 0x17, then write 8) or restore the download control.
bool PhyCoreDownloadCtrl(bool save, int cable);
bool SetPcsPmaJtagReg(int cable);
bool ResetApbAccess(int cable, const std::string& device);
