// The eFuse array of the KD4M processing system (2048 bits behind the
// processing-system TAP's APB access): the field map, the clock settings of
// the eFuse controller, and the read-back decode shared with the register
// commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PsEfuseField {
  uint32_t msb = 0;
  uint32_t lsb = 0;
  std::string name;
  uint32_t width = 0;
  std::string kind;    // "ECC", "TMR" or "-"
  std::string domain;  // "CSU-L", "Secur-R" or "-"
  // 32 bits or more: word offsets (from 0xF8806000), most significant first;
  // narrower: {word offset, mask}.
  std::vector<uint32_t> locations;
};

struct PsClockSetting {
  uint32_t offset = 0;  // from the eFuse controller base 0xF8801000
  uint32_t value = 0;
  uint32_t mask = 0;
  uint32_t settings[3] = {0, 0, 0};  // 50, 33, 25 MHz
};

std::vector<PsEfuseField> BuildPsEfuseFieldTable();
std::vector<PsClockSetting> BuildPsClockSettings();
// The frequency's setting of the register; 0 after PRG-8000 "Haven`t found
// value for Setting." for a frequency other than 50, 33, 25.
uint32_t LookupPsClockSetting(const std::vector<PsClockSetting>& rows, uint32_t offset, int mhz);
// One captured run (first captured bit first) as the hex text of its top
// 32 bits: 8 upper-case digits for a 32-bit run.
std::string ReadbackRunToHex(const std::string& run);
// A field that holds key material (its values never reach a log).
bool IsPsKeyField(const std::string& name);
