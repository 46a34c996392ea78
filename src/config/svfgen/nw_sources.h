// What the newer families' SRAM load body and its verify read of one
// stream, parsed once per generator run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/frame/frames2data.h"
#include "config/packet/axis_packet.h"
#include "config/packet/generation_parsers.h"
#include "config/svfgen/nw_gen.h"

enum class NwBody { kNw2, kNw2a100, kKv7000 };

struct NwSources {
  std::vector<cfg::RegPacket> packets;
  EramContentMap eram;
  cfg::AxisRegMap axis;  // PLL registers (NW2 class), the AXIS registers (KV7000)
  std::vector<cfg::MemAxisRecord> mem;
  cfg::FrameGrid grid;
  std::unique_ptr<cfg::Frames2Data> geometry;
  bool sequential = false;
};

// The key under which a body's sources stay with the generator.
inline std::string NwSourcesKey(NwBody body, const std::string& file) {
  return "nw" + std::to_string(static_cast<int>(body)) + ":" + file;
}
// The sources a load body of this run parsed from `file`; null when none.
inline std::shared_ptr<const NwSources> RecallNwSources(NwBody body, const std::string& file,
                                                        const cfg::SvfFileGen* gen) {
  if (!gen) return nullptr;
  return std::static_pointer_cast<const NwSources>(gen->Recall(NwSourcesKey(body, file)));
}
