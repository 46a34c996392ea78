// The frame under the register operations: the JTAG speed index of their
// plays and the play of what the JTAG engine holds.
//
//   const int saved = GetJtagSpeed();
//   SetJtagSpeed(speed);
//   engine->Reset("...");  ... build the program ...
//   const bool played = RunCurrentSvf(cable);
//   SetJtagSpeed(saved);
#pragma once

// The speed index of register-access plays (1 at start).
int GetJtagSpeed();
// Stores the index and gives true when 1 <= speed <= 9; else false, unchanged.
bool SetJtagSpeed(int speed);
// Plays the engine's recorded stream: evaluates "program -mode svf -spd <n>"
// (" -cable <c>" only when c != 0) in the calling thread's interpreter with
// the RUN messages hidden, not recorded in the history.  True on TCL_OK; the
// read-back map then holds the captured bits.
bool RunCurrentSvf(int cable);
