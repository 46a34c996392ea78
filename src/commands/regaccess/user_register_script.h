// The bracket of an engine script that reaches a user register of the main
// TAP (control registers, the PHY SRAM, the SerDes banks): opened by the
// user-register enable instruction after BYPASS, closed by 0x32.  The
// scripts differ only in the words of UserRegisterOpen.
//
//   ChainInfo chain = QsxChain();
//   cfg::Svf2Vec* e = OpenUserRegister(chain, {"Read Control1 Register value", true, 2, true});
//   e->SirValue(8, 0x44); ...
//   CloseUserRegister(e);
#pragma once

#include <cstdint>

#include "config/svf/svf2vec.h"

class ChainInfo;

struct UserRegisterOpen {
  const char* title;      // the engine's script title
  bool tap_reset = true;  // Test-Logic-Reset before Run-Test/Idle
  int bypass = 2;         // BYPASS instructions first
  bool idcode = false;    // IR 0x06 and its 32 bits captured, to check the device is there
  int idcode_wait = 0;    // idle clocks between IR 0x06 and the capture
  uint32_t enable = 0x31;  // the user-register enable instruction, followed by 1000 idle clocks
};

// Resets the engine, takes the TAP to Run-Test/Idle, places the device on
// `chain` and shifts the opening; the engine, for the script's body.
cfg::Svf2Vec* OpenUserRegister(ChainInfo& chain, const UserRegisterOpen& open);
// IR 0x32 and 1000 idle clocks, BYPASS and 15 clocks, the delay flushed.
void CloseUserRegister(cfg::Svf2Vec* e);
