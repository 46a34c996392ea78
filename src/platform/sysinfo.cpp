/*
 * Reads facts about the host, user, memory and executable from system calls and /proc, and tunes
 * how the process obtains and keeps memory. The queries report failure by an empty string or -1.
 * The buffer functions ignore the result of madvise, so they act as mere hints.
 */
#include "platform/sysinfo.h"

#include <malloc.h>
#include <pwd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

std::string GetComputerName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  buf[sizeof buf - 1] = '\0';
  return buf;
}

std::string GetUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; 16384 bytes then serve.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name) {
    return result->pw_name;
  }
  for (const char* var : {"USER", "LOGNAME"}) {
    if (const char* v = std::getenv(var); v && *v) return v;
  }
  return {};
}

int64_t GetAvailablePhysicalMemoryMB() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return -1;
  char line[256];
  int64_t mb = -1;
  while (std::fgets(line, sizeof line, f)) {
    long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) {
      // For example, 2048000 kB becomes 2000 MB.
      mb = (static_cast<int64_t>(kb) * 1024) >> 20;
      break;
    }
  }
  std::fclose(f);
  return mb;
}

std::string GetExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminator, so the length comes from n.
  return std::string(buf.data(), static_cast<size_t>(n));
}

}  // namespace platform

namespace platform {

void AdviseLargeBuffer(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  // The start rounds up and the end down, leaving only whole 2 MiB blocks: 5 MiB at address 1 MiB
  // gives the range 2 to 6 MiB. A buffer without a whole block is skipped.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace platform

namespace platform {

void PrefaultBuffer(void* data, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14 and later
#endif
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds inward too, so partial pages at either end are left out: with 4096-byte pages, 10000
  // bytes at address 100 give 4096 to 8192.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace platform

namespace platform {

void KeepFreedMemoryForReuse() {
  // Setting a threshold by hand also stops glibc from adjusting it as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace platform
