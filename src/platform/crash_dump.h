// Crash handling: when a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) ends the process, the handler writes a crash report file named
// "minidump-YYYYMMDD-HHMMSS.dmp" in the current working folder and the line
// "Oops! coredump <file name>" to the log file and, in console mode, to
// standard output; then the signal's default action ends the process.
//
// The report holds the signal, the faulting address, the thread id and a
// backtrace of the crashed thread: no memory contents, so no key material
// can land in it.  Everything in the handler is async-signal-safe (write(2),
// open(2), tcsetattr); the handler runs on its own alternate stack so that a
// stack overflow is reported as well.
#pragma once

#include <cstddef>

namespace qn_platform {

// Installs the handler for the fatal signals (once; later calls do nothing).
void installCrashHandler();

// Descriptor that the "Oops! coredump" line is appended to (-1: none).  The
// caller opens it with O_APPEND on the log file and keeps it open.
void SetCrashLogDescriptor(int fd);
// Whether the line is also written to standard output (console mode).
void SetCrashConsoleEcho(bool echo);

// Builds the report file name for a broken-down local time into buf
// ("minidump-%04d%02d%02d-%02d%02d%02d.dmp"); returns its length.
size_t FormatCrashDumpName(char* buf, size_t size, int year, int month, int day, int hour, int minute,
                           int second);

}  // namespace qn_platform
