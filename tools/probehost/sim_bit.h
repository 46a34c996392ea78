// Writer of older-family .bit files for tests, benchmarks and the demo: the
// record layout (header lines, "#Bitstream CRC: ...", an empty line, then
// records of a 16-bit big-endian bit count and its bytes) and a complete
// burst configuration stream for a given die that probehost's configuration
// engine accepts.  It depends on nothing of the program it helps to test.
//
// Stream records, in file order (one record per command or frame):
//   128 '1' bits                        fill
//   CC55AA33                            sync word
//   F0000006 <IDCODE> 0000              VERIFY_IDCODE (80 bits)
//   F1000000 00000000                   RST_ADDR (64 bits)
//   C2000006 <ctrl word> 0000           WRITE_CTRL (80 bits)
//   EC0xxxxx                            WRITE_INCR, word count = frames (32 bits)
//   frames x (frame bits + 48 bits)     each frame, then 48 '0' bits
//   120 '0' bits                        the line that closes the frame data
//   F7000000 00000000                   PROG_DONE (64 bits)
//   FF000000 00000000                   NOOP (64 bits)
//   padding rows (EE x 16, 128 bits)    only with min_bytes: as many as make
//                                       the stream min_bytes long or longer
//
// A stream ends in padding rows as a longer one would: the device reads no
// command after the first padding word (EEEEEEEE), and the program's
// readers skip padding rows wherever they stand, so a padded stream loads
// the same frames and registers as the bare one, only with more bits to
// shift.  This makes bitstreams of any size for a die of fixed geometry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simbit {

// CRC-16 (reflected 0xA001, initial 0) of a '0'/'1' text, the first
// character of each 8-character group the lowest bit; 16 characters, bit 0
// first.
std::string Crc16BitText(const std::string& bits);
// '0'/'1' text of bytes, most significant bit first.
std::string BytesToBits(const std::string& bytes);

// Header lines (each followed by LF), "#Bitstream CRC: <CRC-16 of the data
// bits>", an empty line, then the records.
std::string EncodeRecordBit(const std::vector<std::string>& header, const std::vector<std::string>& records);

struct BurstSpec {
  std::string device;        // "#Architecture:" header value (may be empty)
  std::string part;          // "#Package:" header value (may be empty)
  uint32_t idcode = 0;       // the IDCODE that VERIFY_IDCODE carries
  uint32_t frame_bits = 0;   // bits per frame (a multiple of 8)
  uint32_t frames = 0;       // frames of the die
  uint32_t seed = 1;         // frame contents: FrameBytes(seed, i)
  uint32_t ctrl = 0;         // WRITE_CTRL data word
  uint64_t min_bytes = 0;    // the stream's data at least this long (padding rows after the NOOP)
};

// The padding row: 16 bytes of EE.
std::string PaddingRow();

// Frame i of a stream: frame_bits / 8 bytes of a pattern from the seed
// (every frame distinct, never all equal bytes).
std::string FrameBytes(const BurstSpec& spec, uint32_t i);
// The records of the stream above.
std::vector<std::string> BurstRecords(const BurstSpec& spec);
// The whole .bit file content; header lines of the spec first.
std::string BurstBit(const BurstSpec& spec, const std::vector<std::string>& extra_header = {});
// The data bits of the file in file order (what a burst load shifts in), as
// bytes: the records concatenated.
std::string BurstData(const BurstSpec& spec);

// Writes content to path through a temporary name; false with a reason.
bool WriteFileAtomic(const std::string& path, const std::string& content, std::string& error);

}  // namespace simbit
