// Printing steps of print_bit_cfgreg: the register writes of a bitstream as
// register tables in a text file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/cfgreg/config_reg.h"
#include "config/packet/bit_packet_type.h"

// CPLD-type writes (command 0x42 CTRL, 0x43 STARTUP, 0x44 TRIM) printed in
// file order.  NW-type packets: CTRL0-2, STARTUP0-1 and TRIM0-3 printed in
// file order, TRIM_MASK stored into the object (the trim tables show it as
// their mask column); other packets and packets without data are skipped.
// The value of a write is its first data word.  Each takes the register
// object and releases it before returning.  The log file is written whole or
// not at all; it is refused when it names `input` (PRG-8002).
bool PrintCpldRegs(const std::vector<cfg::CpldRegWrite>& writes, const std::string& log_file,
                   std::unique_ptr<cfg::ConfigReg> reg, const std::string& input = "");
bool PrintNwRegs(const std::vector<cfg::RegPacket>& packets, const std::string& log_file,
                 std::unique_ptr<cfg::ConfigReg> reg, const std::string& input = "");
