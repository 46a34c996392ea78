// Facts about the machine, the user and the running program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The computer's host name; empty when it cannot be read.
std::string GetComputerName();
// The login name of the user running the program (password database, then
// $USER / $LOGNAME); empty when unknown.
std::string GetUserName();
// Available physical memory in MB (MemAvailable of /proc/meminfo >> 20);
// -1 when it cannot be read.
int64_t GetAvailablePhysicalMemoryMB();
// Full path of the running executable (/proc/self/exe); empty when unknown.
std::string GetExecutablePath();

}  // namespace platform

namespace platform {

// Asks the kernel to back the pages of a large buffer with huge pages, so
// that its first touch costs a few page faults instead of one per 4 KiB; no
// effect where that is not supported.
void AdviseLargeBuffer(void* data, size_t bytes);

// Has the kernel back the whole pages of a buffer about to be written with
// memory now, in one call, instead of one page fault per 4 KiB page at its
// first touch (which costs far more, above all in a virtual machine).  The
// contents are left as they are; no effect where that is not supported.
void PrefaultBuffer(void* data, size_t bytes);

// Process-wide, called once at start: memory that the program frees stays
// with it for its next allocations (blocks under 32 MiB come from the heap,
// and up to 64 MiB of free heap top is kept) instead of going back to the
// kernel after each command and being faulted in again, page by page, by
// the next one.  The peak resident size is not changed by it.
void KeepFreedMemoryForReuse();

}  // namespace platform
