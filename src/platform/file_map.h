// A file's bytes mapped read-only into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The bytes of the regular file `path`, mapped read-only with its pages
// brought in at once (a file of many megabytes then costs no copy and no
// fresh memory), in `size`; the mapping lasts as long as the pointer or a
// copy of it.  Null when the file is not a regular file, is empty or cannot
// be mapped (the caller then reads it).  The file must not be truncated
// while it is mapped.
std::shared_ptr<const uint8_t> MapFileReadOnly(const std::string& path, size_t& size);

}  // namespace platform
