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

}  // namespace platform
