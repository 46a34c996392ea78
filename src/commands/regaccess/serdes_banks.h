// The SerDes banks that a design uses, read from its bitstream's AXIS
// packets (the low 12 bits of a packet address are the bank code), and the
// process-wide state of a transceiver access sequence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/regbus/reg_access_state.h"

// The seven SerDes banks of a KV7000, by bank number.
extern const SerdesBank kKv7000BankCodes[7];

// The values of the transceiver access sequence (reg_access_state.h).
TransceiverState& GetTransceiverState();
// Back to the start values (tests).
void ResetTransceiverState();

// The bank numbers (ascending) that the design of `bit_file` uses, up to its
// family's limit; UsedSerdesBankList refilled on a readable design.  Empty
// after PRG-8000 (no architecture, a family without banks, an unreadable
// bitstream, no used bank); `message` takes the last two texts.
std::vector<uint32_t> GetUsedSerdesBanks(const std::string& bit_file, std::string& message);
