// Vector generation of the older families: the bit_to_vec input readers,
// the bitstream content checks, the mode driver, the chained jtag_burst
// generator, the flash page builder and the SVF-to-vector converter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/flash/debug_mode.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/bit_lines.h"

class ChipType;

namespace cfg {
class VecGen {
 public:
  static std::shared_ptr<VecGen> Create();
  std::shared_ptr<DebugMode> debug_mode;
};
}  // namespace cfg
using DebugModePtr = std::shared_ptr<cfg::DebugMode>;

// The results of a bit_to_vec run (MainBitLines(), BitDataCount() ...) are
// read through config/vecgen/gen_state.h.

// ---- input files ----
struct BitInputOptions {
  std::string mode;
  bool tosk_flash = false;
  bool encrypt = false;   // -encrypt
  bool encrypt2 = false;  // -encrypt2
  std::string golden;     // -bit2
};
struct BitInput {
  BitLines lines;
  BitLines mask;
  BitLines golden;
  bool encrypted = false;
  bool golden_encrypted = false;
  bool modified = false;  // a record length 0x2537 was met
};
bool ReadBasInput(const std::string& file, const BitInputOptions& opt, BitInput& out);
bool ReadBitInput(const std::string& file, const BitInputOptions& opt, BitInput& out);
// With the golden file of a dual boot on a flash-group device.
bool ReadBitInputWithGolden(const std::string& file, const BitInputOptions& opt, const ChipType& chip,
                            BitInput& out);
bool ReadGoldenInput(const BitInputOptions& opt, BitInput& out);
bool ReadBinInput(const std::string& file, const BitInputOptions& opt, const ChipType& chip, BitInput& out);
// Removes the first line that holds the device's IDCODE (32 bits) before a
// VERIFY_IDCODE/WRITE_CTRL-style command word line; an IDCODE of 0 (device
// unknown) removes nothing and warns.
void RemoveIdCheck(BitLines& lines, const std::string& package);
// The dual-boot jump image into JumpBitLines and the golden copy.
void BuildDualBootImages(const ChipType& chip, std::string& start_address, const BitLines& golden);

// ---- content checks ----
bool ConvertBitStrToBitContent(const BitLine& bits, BitLines& content, const ChipType& target);
bool CheckBitContent(const BitLines& content, std::string& device, uint32_t& frame_bits, bool encrypted,
                     bool skip_crc);
// True when the configuration stream of a file (any encoding) has a sync
// word (plain, AES or SM4) and a word after it that is not a NOOP; else
// PRG-8001 (PRG-8002 when the file cannot be opened) and false.
bool CheckStreamHasConfigData(const std::string& file);
// The content check of a bitstream file that a command turns into an image,
// a cipher text, vectors or SVF: for the QV3/TR families CheckBitContent
// over the lines of a .bit or .bas file (device, data, "#Bitstream CRC"; a
// .bit is read in blocks of 1 MiB, not held whole, with the same results);
// for the other families CheckStreamHasConfigData.  False after the message.
bool CheckBitFileContent(const std::string& file, const ChipType& chip, bool encrypted);

// ---- mode driver ----
// The data walks of the modes whose generators come from other parts of
// the program; an empty walk makes GenVec fail for its mode.
struct DataWalks {
  std::function<void(const BitLines&, uint32_t, const ChipType&)> jtag;
  std::function<void(const BitLines&, const BitLines&, uint32_t, const ChipType&, bool)> readback;
  std::function<void(const BitLines&, uint32_t, bool)> readback_emb;
  std::function<bool(const DebugModePtr&, const ChipType&, const std::string&, const std::string&)> program_spi_flash;
  std::function<bool(const DebugModePtr&, const ChipType&, const BitLines&, int)> verify_spi;
  std::function<bool(const BitLines&, int)> verify_spi130;
  // Golden and jump addresses of a die; false when it has no dual-boot class.
  std::function<bool(const std::string& die, const std::string& start, uint32_t& golden, uint32_t& jump)>
      dualboot_address;
};
DataWalks& GenVecDataWalks();
// Modes whose walk is missing from this build.
bool IsModeWalkAvailable(const std::string& mode);

struct GenVecArgs {
  DebugModePtr debug;
  const BitLines* lines = nullptr;
  const BitLines* mask = nullptr;
  std::string mode;
  std::string device;
  bool three_phase = false;
  std::string start_address;
  bool encrypted = false;
  bool golden_encrypted = false;
  bool rz = false;
  bool prepared_lines = false;
  double freq = 1.0;
  bool no_id_check = false;
};
bool GenVec(const GenVecArgs& a);

// ---- chain and flash helpers ----
// The chain place of a generator: device k of n (1-based; a negative
// count or place has already become 1) and, when given, the '_'-joined
// bypass instructions of the chain, one a device.  A place outside the
// chain, or a bypass list that does not describe it, is reported for
// `tag` and refused, so no vectors are made for the device as if alone.
bool CheckChainPlace(const char* tag, int n, int k, const std::string* bypass);
bool GenChainBurstVectors(const BitLines& lines, const std::string& file, int n, int k, const std::string& bypass,
                          double freq);
bool CPLDDualSpiBitstream(const DebugModePtr& debug, const ChipType& chip, const std::string& start);
namespace BIT2VEC {
// The download walk of the "jtag" mode: per bitstream command its
// instruction and data scans, per frame one data scan (sync word shifted
// first); reports PRG-3000.
void JtagBitstream(const BitLines& lines, uint32_t frame_bits, const ChipType& chip);
// The frame read-back of "jtag_rdbk" and "x_rdbk": each frame read with
// zeros shifted in against the bitstream's frame, mask and family
// don't-care bits not compared; `burst` selects the eight-column burst
// rows.  Reports PRG-3001 with the count of masked bits.
void ReadBack(const BitLines& lines, const BitLines& mask, uint32_t frame_bits, const ChipType& chip, bool burst);
// The read-back of "x_emb_rdbk": frames and embedded-memory blocks in the
// order the bitstream wrote them; reports PRG-3008.
void ReadBackEMB(const BitLines& lines, uint32_t frame_bits, bool burst);
bool SpiPageStreams(const DebugModePtr& debug, const BitLines& lines, const std::string& data_prefix, int page_bytes,
                    uint32_t base, int image, const ChipType& chip);
}

// ---- SVF statements to vector rows ----
// `capture_all`: scan bits without expected TDO are read, so that the jtag
// road's captured characters hold them on every cable.
bool SvfToVec(const std::vector<std::string>& lines, bool capture_all = false);

// ---- .vec writer of the vector stream ----
// Lines of `width` characters; false (PRG-9020 / PRG-8002) on a stream that
// is not whole lines or a file that cannot be written.
bool WriteVectorStreamFile(const std::string& file, const std::string& mode, size_t width, bool progress);
