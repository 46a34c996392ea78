// Parser base of the configuration stream: header keys, packets, bit text,
// id frame, HC pairs and the CPLD register-write scan.
//
// Stream after the header: words before the sync word 0xCC55AA33, the sync
// word, then packets (a command word and its data words; 0x80000000 is a
// one-word NOOP).  Every pass starts at the beginning of the file.  A pass
// that meets the end of the file inside a packet fails: a truncated file
// never passes for a complete one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/packet/axis_packet.h"
#include "config/packet/bit_packet_type.h"
#include "config/packet/func_bit.h"

namespace cfg {

using BitHeaderMap = std::map<std::string, std::string>;

class ParseBit : public FuncBit {
 public:
  explicit ParseBit(const std::string& file_name);
  ParseBit(const std::string& file_name, const BitFileBytes* bytes);
  virtual ~ParseBit();

  virtual bool GetFrameData(FrameGrid& grid) = 0;
  virtual bool GetEmbData(EmbBlockMap& blocks) = 0;
  virtual bool GetRegPackets(std::vector<RegPacket>& packets) = 0;

  // Header keys "#key: value"; a line without a colon is its own key with an
  // empty value.  Keeps the stream state (use on a fresh parser).
  bool ReadHeader(BitHeaderMap& header);
  // The stream as named packets; the first is "Header" (words up to and
  // including the sync word).  wide_frames: 93-word frames, else 83.
  bool ParsePackets(std::vector<std::string>& header_lines, std::vector<BitPacket>& packets, bool wide_frames);
  // The stream after the header as '0'/'1' text; with skip_id_frame the 128
  // bits of the id frame are left out.
  bool ReadBitText(std::string& text, bool skip_id_frame);
  // Rows of 8*row_bytes characters from the current position.
  bool ReadBitTextRows(int32_t row_bytes, std::vector<std::string>& rows);
  // Bit position of the id frame (the IDCODE write packet header).
  bool FindIdFrame(uint64_t& bit_pos);
  // HC packets as address -> data (a later pair replaces an earlier one).
  bool GetHcData(std::map<uint32_t, uint32_t>& hc);

  // .bin streams have no header keys: SMFW packets tell compression.
  void DetectBinCompression(const std::string& device_name, bool& compressed, int32_t& mode);

  // The device the stream is for (empty when the parser does not look).
  const std::string& DeviceName() const { return device_name_; }

  // AXIS writes of a stream.  Nw3: KV7000 slaves other than ERAM, 93-word
  // frames.  Nw2: the slaves of one model of the parser's device (a model
  // below 0: every slave but ERAM, mapped or not).  Mem: the
  // HDIO bank writes of the parser's device, in stream order.
  static bool GetAxisPacketsNw3(ParseBit& parser, AxisRegMap& out);
  static bool GetAxisPacketsNw2(ParseBit& parser, int32_t model, AxisRegMap& out);
  static bool GetMemAxisPackets(ParseBit& parser, std::vector<MemAxisRecord>& out);

  // Ends a pass: false (reported) when the file ended inside a packet.
  bool FinishPass();
  // Reports a word of a text stream that is not valid; false.
  bool ReportBadText(const char* what);

 protected:
  // Register packets in stream order with frames of frame_len words.
  bool CollectRegPackets(std::vector<RegPacket>& packets, uint32_t frame_len);
  std::string device_name_;
  // Set while a constructor looks at the stream: damage is reported by the
  // pass that the caller runs, not twice.
  bool quiet_ = false;
};

// Register writes of a CPLD bitstream, up to and including the first TRIM
// write.  After the sync word each record is a command word and a data word,
// closed by a 2-byte field except for RST_ADDR, VERIFY_GCRC, SWITCH_CLK,
// PROG_DONE and NOOP (the record lengths the bit-to-binary conversion
// writes); the scan ends where the frame data start (WRITE_INCR).
bool GetCpldRegWrites(FuncBit& reader, std::vector<CpldRegWrite>& writes);

// Register type (register-model numbering) -> packet register address.
bool RegTypeToBitPacketType(int32_t reg_type, BitPacketType& out);

}  // namespace cfg
