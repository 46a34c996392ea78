// The system-control registers of the KD4M processing system (behind the
// processing-system TAP's APB access, base 0xF8806000), which
// ps_register_operate reads and writes by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Clears the map and fills it with the 113 registers: exact name -> offset
// from 0xF8806000.
void BuildPsRegisterTable(std::map<std::string, uint32_t>& map);
// The register at `offset` mirrors encryption-key eFuse words (its values
// never reach a log).
bool IsPsKeyRegister(uint32_t offset);
