// PHY registers of a device's transceivers, by the path of the device
// selected for transceiver access (reg_access.h, CurrentQsxDevice):
//   KV7000                    its 4-bit SerDes TAPs (MakeQsxChainInfo)
//   NW2P100, KV9100, NW2P55   the APB records 0x2A/0x2B/0x2C of the main TAP
//   any other (or none)       the 18-bit PHY port under 0x31: command in
//                             bits 17:16 (0 address, 1 data, 3 read), 16
//                             bits of address or data below
// Each call builds its program in the engine, plays it (RunCurrentSvf)
// and, for a read, takes the captured bits back.
#pragma once

#include <cstdint>
#include <string>

#include "commands/regbus/reg_access_state.h"

// The process-wide counts (reg_access_state.h): one per program built, played or not.
PhyAccessCounters& GetPhyAccessCounters();

// False after PRG-9531 "program failed." or "fail to read the phy addr 0x<a>
// register value."; on the PHY port path an address or value above 0xFFFF
// is refused (PRG-9531) before anything is built, as it would change the
// port's command bits.  `value` is left alone on failure.
bool ReadPhyConfigValue(uint32_t address, uint32_t& value, int cable);
// The refusals of ReadPhyConfigValue and WritePhyConfigValue for an
// address or value their path cannot take (PRG-9531 on the PHY port path
// above 0xFFFF): true when they fit.
bool PhyAddressFits(uint32_t address);
bool PhyWriteFits(uint32_t address, uint32_t value);
// The device of the QSX chain position answers on the cable
// (CheckRegisterDevice): false after PRG-9525 when no known device does,
// nothing else played.
bool CheckPhyDevice(int cable);
bool WritePhyConfigValue(uint32_t address, uint32_t value, int cable);
// A field of `width` bits from bit `start`; start + width above 32 is
// refused with PRG-8000 before any access.
bool ReadPhyConfigBits(uint32_t address, uint32_t& field, uint32_t width, uint32_t start, int cable);
bool WritePhyConfigBits(uint32_t address, uint32_t field, uint32_t width, uint32_t start, int cable);

// One 32-bit word of the PHY SRAM (register 0x80001) of the SerDes named by
// its target text ("180" .. "187", SerdesIdText), through the APB records,
// with the target on the chain of the QSX state.  Bits in shift order
// (character i = bit i).  The read checks the IDCODE it scans first: all
// ones or all zeros give PRG-9531 "fail to read phy sram value.".
bool ReadPhySram(int cable, std::string& value_bits, const std::string& target);
bool WritePhySram(int cable, const std::string& value_bits, const std::string& target);
// Append to the program being built (no reset, no play): one APB access of
// control register `reg` (0xC0000000 | reg) of the current SerDes, a read
// (taken back by the next play) or a write of `data`.
void PhyApbAccess(uint32_t reg, uint32_t data, bool read);
// The same for a bank's own register: address `address` of block `bank_code`.
void WriteBankApbRegister(uint32_t address, uint32_t bank_code, uint32_t data);
