// The slot of an SVF file left for the next play of the engine's pin stream
// (deferred_pins.h makes its pins again); here for the engine, which drops
// it whenever it starts a stream of its own.
#pragma once

#include <cstdint>
#include <string>

// Leaves `path` (its pin stream `tcks` TCKs long) for the next play.
void LeaveSvfForPlay(const std::string& path, uint64_t tcks);
// Drops what was left (nothing to do when nothing was).
void DropSvfForPlay();
