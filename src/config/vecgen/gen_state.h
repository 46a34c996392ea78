// The vector generator's process-wide state, with one owner: the pin
// registers and mode flags that the row writers of bit2vec.h read, the page
// streams and burst lines they leave, and the results of the last bit_to_vec
// run (its bitstream lines and data bit counts).
//
// Only the generator writes it (the primitives, GenVec, the input readers,
// the flash page builders), through config/vecgen/gen_state_writer.h, which
// only this folder and tests include; commands read it through the
// accessors below, under the names the generators have always used, and
// change it only through GenState's two mode calls.  One command runs on the
// generator at a time (it holds the cable), as with the vector stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/svf/vector_stream.h"
#include "config/vecgen/bit_lines.h"

// One stream per flash page of the main, jump and golden images; each page
// shares the vector stream's storage.
using PageStreamList = std::vector<VectorSlice>;

namespace cfg {

// The values themselves.
struct GenFields {
  // The row writers' pins: '0'/'1' driven, TDO 'L'/'H' expected, 'X'
  // ignored, 'r' captured; the extra pin is written only when '0' or '1'.
  char pinTdi = 'X';
  char pinTdo = 'X';
  char pinTms = 'X';
  char pinExtra = 'X';
  // Three-phase clock rows (1), serial (1) or parallel (0) byte cycles, and
  // return-to-zero byte cycles.
  int threePhaseFlag = 0;
  int serialVecFlag = 0;
  bool byteCycleRzFlag = false;
  // The pages of the last flash page build, per image.
  PageStreamList pageStreamList;
  PageStreamList jumpPageStreamList;
  PageStreamList goldenPageStreamList;
  // Vector lines of four (or eleven) characters prepared by the burst
  // shifter and by the read-back modes with -jtag8.
  std::vector<std::string> burstVectorLines;

  // ---- results of the last bit_to_vec run ----
  int32_t BitDataCount = 0;     // data bits of the main image
  int32_t GoldenDataCount = 0;  // data bits of the golden image
  BitLines MainBitLines;
  BitLines JumpBitLines;
  BitLines GoldenBitLines;
  bool ForceDramMask = false;  // -force_dram_mask
};

class GenState {
 public:
  // The state as it stands, read-only.
  static const GenFields& View() { return Instance().fields_; }

  // Mode calls of a road that writes its own rows between generator runs:
  // plain two-row JTAG clocks from here on; the main image's prepared pages
  // dropped (the next run builds its own).
  static void UseTwoPhaseClock() { Instance().fields_.threePhaseFlag = 0; }
  static void DropMainPages() { Instance().fields_.pageStreamList.clear(); }

 private:
  friend struct GenWriter;  // gen_state_writer.h
  static GenState& Instance() {
    static GenState state;
    return state;
  }
  GenState() = default;
  GenFields fields_;
};

}  // namespace cfg

// ---- read accessors ----
inline char pinTdi() { return cfg::GenState::View().pinTdi; }
inline char pinTdo() { return cfg::GenState::View().pinTdo; }
inline char pinTms() { return cfg::GenState::View().pinTms; }
inline char pinExtra() { return cfg::GenState::View().pinExtra; }
inline int threePhaseFlag() { return cfg::GenState::View().threePhaseFlag; }
inline int serialVecFlag() { return cfg::GenState::View().serialVecFlag; }
inline bool byteCycleRzFlag() { return cfg::GenState::View().byteCycleRzFlag; }
inline const PageStreamList& pageStreamList() { return cfg::GenState::View().pageStreamList; }
inline const PageStreamList& jumpPageStreamList() { return cfg::GenState::View().jumpPageStreamList; }
inline const PageStreamList& goldenPageStreamList() { return cfg::GenState::View().goldenPageStreamList; }
inline const std::vector<std::string>& burstVectorLines() { return cfg::GenState::View().burstVectorLines; }
inline int32_t BitDataCount() { return cfg::GenState::View().BitDataCount; }
inline int32_t GoldenDataCount() { return cfg::GenState::View().GoldenDataCount; }
inline const BitLines& MainBitLines() { return cfg::GenState::View().MainBitLines; }
inline const BitLines& JumpBitLines() { return cfg::GenState::View().JumpBitLines; }
inline const BitLines& GoldenBitLines() { return cfg::GenState::View().GoldenBitLines; }
inline bool ForceDramMask() { return cfg::GenState::View().ForceDramMask; }
