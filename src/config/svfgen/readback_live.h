// Read-backs played on the cable at once: the IDCODE scan of the target,
// the configuration frames (read_sram) and the SPI flash bytes (read_flash).
// They write a data file, never an SVF file.
#pragma once

#include <string>
#include <vector>

#include "config/svfgen/svf_text.h"

// One SIR over the whole chain: every entry's bypass text, the target's
// (`level`, from 1) replaced by `instr`; false for a level outside the list.
bool GenChainBypassSir(const std::vector<std::string>& bypass, int level, const std::string& instr,
                       SvfLineList& svf);
// Converts the list into the vector stream and plays it with `program`
// (the jtag road, which records the captured TDO characters); the list is
// emptied on success.  PRG-9008 when the conversion fails.
bool RunProgramSvf(SvfLineList& svf, int speed, int cable);
// The target's IDCODE scan and its device name; PRG-9000 when the table
// knows no device of the IDCODE read.
bool GenScanChainDeviceIdSvf(const std::vector<std::string>& bypass, int level, std::string& device, int cable);
// `rows` frames (all when below 1) of the target, one line each; more rows
// than the device has frames: PRG-8001 naming -row_num, nothing played.
bool GenReadBackSramSvfCmd(int level, const std::vector<std::string>& bypass, const std::string& output, int rows,
                           int cable);
// Every frame of the target (download -mode save_sram): chain header
// statements, read-back scans marked with RMASK, played by "program -mode
// svf"; one frame a line in `output`.
bool GenReadBackSramSvf(int level, const std::vector<std::string>& bypass, const std::string& output, int speed,
                        int cable);
// `length` bytes of the SPI flash from `start`.
bool GenReadBackFlashSvf(int level, const std::vector<std::string>& bypass, const std::string& output,
                         uint32_t start, int length, int cable);
