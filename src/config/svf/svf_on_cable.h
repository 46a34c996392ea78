// Plays the engine's pin stream straight on the cable, with the link kept
// open between plays, for callers that play many short programs in a row
// (register and transceiver reads).  No command text is built.
//
//   CableHold hold;                       // the caller holds the cable
//   if (hold && RunSvfOnCable(speed, cable) == 0) engine->GetReadbackData(runs);
//
// The kept link belongs to the thread that holds the cable; any other
// opening of a link (OpenCableLink) closes it first, and a change of the
// server host, its port or the cable index opens a fresh one.
#pragma once

// 0 when the stream played with no transfer failure and no compare error;
// 1 after the player's or the opener's message.  The read-back map is
// cleared first and then holds the bits captured by this play.  A failed
// play closes the kept link.
int RunSvfOnCable(int speed, int cable);
// Closes the kept link, if any.
void CloseKeptCableLink();
// True while a link is kept open.
bool HasKeptCableLink();
