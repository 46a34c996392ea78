// Process-wide stop request of the stream players (set by Ctrl-C in the
// console, read by the player and by the retry and wait loops on the
// command's thread) and the stalled-server mark of the cable link.  Both
// live here only, behind the functions below.
//
// Both the stop request and the stalled-server mark last until the command
// that holds the cable ends (its outermost CableHold is released, or the
// console starts its next line): every play, link opening, retry and poll
// of that command sees them and ends, not only the play that was running.
#pragma once

// Async-signal-safe: a store to a lock-free atomic.
void RequestStop();
bool StopRequested();
// True while a stop is requested; the first call of a request reports it
// ("Stop requested: the play was stopped."), later ones stay silent.
bool TakeStopRequest();
// Drops the request (and whether it was reported).
void ClearStopRequest();

// The hardware server stopped answering: its link was closed, and the
// command opens none again.
void NoteServerStalled();
bool ServerStalled();
void ForgetServerStall();

// The command that holds the cable is to end: a stop was requested or the
// server stalled.  Its loops end quietly then: the one message is out.
inline bool CableCommandEnding() { return StopRequested() || ServerStalled(); }
// The command that held the cable has ended: both marks are dropped.
void EndCableCommand();
