/*
 * Checks that a path names a non-empty regular file, maps it whole, and hands the mapping to a
 * shared_ptr whose deleter unmaps it.
 */
#include "platform/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::shared_ptr<const uint8_t> MapFileReadOnly(const std::string& path, size_t& size) {
  size = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    return nullptr;
  }
  const auto length = static_cast<size_t>(st.st_size);
  void* at = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // The mapping keeps its own reference to the file, so the descriptor can go at once, whether or
  // not mmap succeeded.
  close(fd);
  if (at == MAP_FAILED) return nullptr;
  size = length;
  return std::shared_ptr<const uint8_t>(static_cast<const uint8_t*>(at),
                                        [length](const uint8_t* p) { munmap(const_cast<uint8_t*>(p), length); });
}

}  // namespace platform
