// The per-frame failure report of a tester console log: the PRG-9507
// read-back mismatches of the log placed in frames (word lines) through
// get_bit_info, with the zeros and ones each frame should hold.
#pragma once

#include <cstdint>
#include <string>

class ChipType;

// Dummy bits in one frame of the chip's family (0 for the SRAM families).
uint32_t GetCpldDummyBits(const ChipType& chip);

// Writes "<log>_final.log" (the log's last ".log" replaced, letter case
// ignored; appended when there is none); 0 on success, 1 after PRG-8000.
int GenWlBlErrorReport(const std::string& log_file, const std::string& bit_file);
