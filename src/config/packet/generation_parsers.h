// Parsers of the three generations of the configuration stream: frames by
// address, embedded-memory blocks and register packets.
//
//   NW2ParseBit      NW2A100 die: 81-word frames, EMB_ID/EMB blocks
//   NW2A400ParseBit  other NW2 dies, KV9000, KV9100, MZ6: 81-word frames,
//                    ERAM blocks over AXIS, SMFW repeat packets
//   NW3ParseBit      KV7000: 91-word frames (layout-1 addresses)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "arch/family_row.h"
#include "config/packet/parse_bit.h"

class ChipType;

namespace cfg {

enum CompressMode : int32_t {
  COMPRESS_OTHER = 0,       // "Compress" with another value
  COMPRESS_SEQUENTIAL = 1,  // an SMFW packet replays the previous frame packet
  COMPRESS_DISPERSED = 2,
  COMPRESS_NONE = 3,        // no "Compress" key
};

class NW2ParseBit : public ParseBit {
 public:
  explicit NW2ParseBit(const std::string& file_name);
  // With `bytes`, parses them instead of the file (the name picks the kind).
  NW2ParseBit(const std::string& file_name, const BitFileBytes* bytes);
  ~NW2ParseBit() override;
  bool GetFrameData(FrameGrid& grid) override;
  bool GetEmbData(EmbBlockMap& blocks) override;
  bool GetRegPackets(std::vector<RegPacket>& packets) override;
};

class NW2A400ParseBit : public ParseBit {
 public:
  explicit NW2A400ParseBit(const std::string& file_name);
  NW2A400ParseBit(const std::string& file_name, const BitFileBytes* bytes);
  ~NW2A400ParseBit() override;
  bool GetFrameData(FrameGrid& grid) override;
  bool GetEmbData(EmbBlockMap& blocks) override;
  bool GetRegPackets(std::vector<RegPacket>& packets) override;

  CompressMode GetHeaderFlag() const { return compress_mode_; }
  bool HasHmac() const { return hmac_; }
  bool IsCompressed() const { return compressed_; }

 protected:
  // Shared by the NW3 parser: the frame pass with repeat packets.
  NW2A400ParseBit(const std::string& file_name, bool nw3, const BitFileBytes* bytes = nullptr);
  bool ReadFrames(FrameGrid& grid, class Frames2Data& geometry, uint32_t rows, uint32_t sectors);
  // ERAM blocks over AXIS; the chip gives the AXIS device (KV7000 when null).
  bool ReadEmbOverAxis(EmbBlockMap& blocks, const ChipType* chip);

  bool nw3_ = false;
  bool hmac_ = false;
  bool compressed_ = false;
  CompressMode compress_mode_ = COMPRESS_NONE;
};

class NW3ParseBit : public NW2A400ParseBit {
 public:
  explicit NW3ParseBit(const std::string& file_name);
  NW3ParseBit(const std::string& file_name, const BitFileBytes* bytes);
  ~NW3ParseBit() override;
  bool GetFrameData(FrameGrid& grid) override;
  bool GetEmbData(EmbBlockMap& blocks) override;
  bool GetRegPackets(std::vector<RegPacket>& packets) override;
};

// The parser of a generation (a die's row names its own).
std::unique_ptr<ParseBit> OpenBitParser(BitParser kind, const std::string& file_name);
// The parser of the chip's die, for a die whose bitstream holds register
// packets (the NW2, KV and MZ6 dies); null for the TR and QV3 dies and for a
// device of no die.
std::unique_ptr<ParseBit> OpenPacketParser(const ChipType& chip, const std::string& file_name);

}  // namespace cfg
