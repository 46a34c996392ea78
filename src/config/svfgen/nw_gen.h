// The generators of the newer families (NW2 class, KV7000, KV9000, KV9100)
// and of the embedded RAM and AXIS blocks of every family: SRAM load bodies
// and their verify, ERAM programming and verify, AXIS register lists.
// Each appends to the caller's line list; false after a reported failure.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/packet/bit_packet_type.h"
#include "config/svfgen/svf_file_gen.h"

class ChipType;

// WID (or AXIS key) -> the block's data words in bitstream order.
using EramContentMap = cfg::EmbBlockMap;
// The blocks that alone are programmed when the set is not empty.
using EramWidFilter = std::set<uint32_t>;

// 1 for a flow text that begins with "program" (any case), 2 for "verify",
// 3 for any other text.
uint32_t GetFlowKind(const std::string& flow);

// ERAM work: flow bit 1 programs, bit 2 verifies (with `readback` the
// verify captures instead of comparing).  `contents` receives the blocks.
bool GenProgEramSvf(cfg::SvfFileGen& gen, const ChipType& chip, const std::string& file, uint32_t flow,
                    bool comments, SvfLineList& svf, EramContentMap& contents, bool readback,
                    const EramWidFilter& filter);

// SRAM bodies of the newer families: the stream's register packets turned
// into configuration instructions, frames by address, ERAM and AXIS
// sections, optional verify.  Nothing is appended when parsing fails.
// With a generator whose defer_long_scans is set, the frame scans are
// written into the file as they are made (the parsed stream is kept by the
// generator until then).
bool GenProgSramSvfNW2(const std::string& file, const std::string& mask_file, const std::string& mode,
                       bool comments, bool verify, SvfLineList& svf, const ChipType& chip, bool open_close,
                       cfg::SvfFileGen* gen = nullptr);
bool GenProgSramSvfNW2A100(const std::string& file, const std::string& mask_file, const std::string& mode,
                           bool comments, bool verify, SvfLineList& svf, cfg::SvfFileGen* gen = nullptr);
bool GenProgSramSvfKV7000(const std::string& file, const std::string& mask_file, const std::string& mode,
                          bool comments, bool verify, SvfLineList& svf, cfg::SvfFileGen* gen = nullptr);

// Read-back compare of frames, ERAM blocks and AXIS register contents.
bool GenVerifySramSvfNW2(const std::string& file, const std::string& mask_file, bool comments, SvfLineList& svf,
                         const ChipType& chip, cfg::SvfFileGen* gen = nullptr);
bool GenVerifySramSvfNW2A100(const std::string& file, const std::string& mask_file, bool comments,
                             SvfLineList& svf, cfg::SvfFileGen* gen = nullptr);
bool GenVerifySramSvfKV7000(const std::string& file, const std::string& mask_file, bool comments,
                            SvfLineList& svf, cfg::SvfFileGen* gen = nullptr);

// One line at a time to the list or, deferred, to the file.
using LineOut = std::function<bool(const std::string&)>;
void EmitLines(cfg::SvfFileGen* gen, SvfLineList& svf, std::function<bool(const LineOut&)> write);

// One write of the memory-interface slave `slave`: command and data scans.
void GenHdioWriteSvf(uint32_t slave, uint32_t value, uint32_t data, SvfLineList& svf);

// Register values (address, value) into a hard block over AXIS, then the
// read-back compare, by flow bits 1 and 2.
bool GenProgAxisSvf(const std::string& file, int32_t flow, bool comments, SvfLineList& svf,
                    const std::string& block, const ChipType& chip);

namespace cfg {
struct FrameAddress;
}
// The read-back compare mask of one NW2P100 frame: 648 hex digits, the
// frame's last word first.
std::string GetReadbackFrameMask(const cfg::FrameAddress& address);
