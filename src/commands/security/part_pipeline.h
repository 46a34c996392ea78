// A stream of data parts passed through three stages that overlap: a
// reader thread fills parts, the calling thread transforms them, a writer
// thread writes them, each part in the order it was read.  Used where a
// large input is read, encrypted and written a part at a time, so that the
// file reads and writes run beside the cipher instead of between its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct PartStages {
  // Fills up to `capacity` bytes; returns the bytes filled.  A part shorter
  // than `capacity` is the last one (it may be empty).
  std::function<size_t(uint8_t* data, size_t capacity)> read;
  // Transforms a part in place; its size may grow up to the capacity (the
  // last part's padding).  False stops the stream: nothing more is read or
  // written.
  std::function<bool(uint8_t* data, size_t& size, bool last)> transform;
  // Writes a transformed part.
  std::function<void(const uint8_t* data, size_t size)> write;
};

// Runs the stream with `parts` buffers of `part_bytes` each (at least 2
// and 16); every buffer is wiped before it is released.  Returns false
// when a transform refused its part.
bool RunPartPipeline(const PartStages& stages, size_t part_bytes, size_t parts);
