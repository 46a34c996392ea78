// The device and vector jobs of eram_operate: status read, refresh, one
// frame rewritten with one bit inverted, and the parallel-port vectors that
// change configuration registers.  Each returns 0 on success, 1 on failure.
//
// The device jobs record on the process-wide JTAG engine and play it with a
// nested "program -mode svf -spd <speed> -cable <cable>" (RUN messages
// hidden); they hold the cable from the engine reset until they have read
// their answer, and give 1 with PRG-9520 when another thread holds it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ChainInfo;
class ChipType;

// Reads the 32-bit status register (IR 0x46 on the NW2 class, KV7000,
// KV9000 and KV9100, else IR 0x20), checks the expected bits, and appends
// the family's register table of the value (STATUS0, or STATUS on families
// without it) and "\n" to `out`.  PRG-8000 "Got status error" for a value of
// all ones or all zeros, "Got cfg reg error" when the value cannot be decoded.
int ReadStatusRegister(ChainInfo* chain, int speed, int cable, const ChipType& chip, std::string& out);

// IR 0x01 (refresh), then IR 0xFF.
int SendRefreshInstruction(ChainInfo* chain, int speed, int cable);

// Appends to `svf` (which holds the caller's header statements) the
// read-back compare of frame address word `frame` (NW2A400, KV7000; mask
// file: the name's last 4 characters replaced by ".bmk") and plays it.
// PRG-8000 for another chip or a frame the bitstream lacks.
int VerifySingleFrame(const std::string& bit_file, std::vector<std::string>& svf, int32_t frame,
                      const ChipType& chip, int cable, int speed);

// Rewrites one frame of the device with one bit inverted.  NW2A400 and
// KV7000: `frame` is a frame address word, `bit` the position in its frame;
// flash families: `frame` is the frame index, `bit` the fuse position
// (dummy bits skipped).  Every check is made before anything is played.
int ProgramFrameBitFlip(const ChipType& chip, const std::string& bit_file, int32_t frame, int32_t bit,
                        ChainInfo* chain, int speed, int cable);

// Register name (any case, blanks around it ignored) and its new value.
using RegisterChange = std::pair<std::string, uint32_t>;

// Writes `vec_file`: parallel-port write cycles ("pcmx8" 8 bits, "pcmx16"
// 16, any other mode 32) of the sync preamble, one write per register and,
// when `frame` or `bit` is not 0, frame `frame` of the bitstream rewritten
// with bit `bit` inverted.
int GenRegisterChangeVectors(const ChipType& chip, const std::string& bit_file,
                             const std::vector<RegisterChange>& registers, const std::string& vec_file,
                             const std::string& mode, int32_t frame, int32_t bit);
