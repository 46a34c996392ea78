// download: the main road.  It holds the cable for its whole run, finds the
// chain and the device, checks the files, then evaluates a bit_to_vec line
// and a program line in the calling thread's interpreter and confirms DONE.
//
// Every nested line is logged at diagnostic level 4 (module "Download") as
// "evaluate: <line>" before it is evaluated.
#pragma once

#include <tcl.h>

#include <cstdint>

// The pause between the retries of the chain and flash-ID checks (one
// second each); tests and benchmarks replace it.  nullptr restores the real
// sleep.
using DownloadSleepFn = void (*)(int milliseconds);
void SetDownloadSleep(DownloadSleepFn fn);

// Called with "identify", "generate", "play", "check" and "end" as a
// download reaches each part of its road (benchmarks time them); nullptr
// removes it.
using DownloadPhaseFn = void (*)(const char* phase);
void SetDownloadPhaseHook(DownloadPhaseFn fn);

// What the last flash-ID step of a download read (HexStrToInt of the ID).
uint32_t SpiFlashIdValue();

// The body of download, run while the caller holds the cable: 0 on success,
// 1 on failure (after its message).
int DownloadMain(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
