// Process-wide stop request of the stream players (set by Ctrl-C in the
// console, read by the player and by the retry and wait loops on the
// command's thread), the stalled-server mark of the cable link, and the
// switch that also reports every compare error as a message.
//
// Both the stop request and the stalled-server mark last until the command
// that holds the cable ends (its outermost CableHold is released, or the
// console starts its next line): every play, link opening, retry and poll
// of that command sees them and ends, not only the play that was running.
#pragma once

#include <atomic>

extern std::atomic<bool> StopFlag;
extern std::atomic<bool> ErrorReportFlag;  // on at start

// Async-signal-safe: a store to a lock-free atomic.
inline void RequestStop() { StopFlag.store(true); }
inline bool StopRequested() { return StopFlag.load(); }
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
// The command that held the cable has ended: both marks are dropped; the
// stop request stays while a window's job is open (below), whose worker
// drops it when the job ends.
void EndCableCommand();

// A window's job on the worker thread owns the stop request while it runs.
// The worker opens the job when it accepts it and closes it when the job has
// ended; the window's Stop only asks for a stop of the open job, so a Stop
// with no job (a refused Run, a Stop after the result) raises nothing that
// the next command would find, and a stop raised between the job's commands
// or retry pauses is kept until the job ends.
//
//   worker:  OpenStoppableJob(); ... evaluate the job ...; CloseStoppableJob();
//   window:  if (!RequestJobStop()) { /* no job to stop */ }
void OpenStoppableJob();   // drops any request left over, then opens
void CloseStoppableJob();  // closes and drops the request
// Raises the stop request when a job is open; false (nothing raised) when
// none is.
bool RequestJobStop();
bool StoppableJobOpen();
