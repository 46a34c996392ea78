// TAP controller states, pin-byte bits and the SVF text lookups shared by
// the JTAG engine, its recorder and the SVF interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// TAP state numbers as SVF text and the engine use them.
enum TapState : int32_t {
  TAP_INIT = 0,
  TAP_RESET = 1,
  TAP_IDLE = 2,
  TAP_DRSELECT = 3,
  TAP_DRCAPTURE = 4,
  TAP_DRSHIFT = 5,
  TAP_DREXIT1 = 6,
  TAP_DRPAUSE = 7,
  TAP_DREXIT2 = 8,
  TAP_DRUPDATE = 9,
  TAP_IRSELECT = 10,
  TAP_IRCAPTURE = 11,
  TAP_IRSHIFT = 12,
  TAP_IREXIT1 = 13,
  TAP_IRPAUSE = 14,
  TAP_IREXIT2 = 15,
  TAP_IRUPDATE = 16,
  TAP_NONE = 17,  // "no end state" argument of RunTest
};

// One byte per TCK of the pin stream.
using PinByte = uint8_t;
inline constexpr PinByte kPinTms = 0x01;      // TMS level
inline constexpr PinByte kPinTdi = 0x02;      // TDI level
inline constexpr PinByte kPinTckInv = 0x04;   // clock high first, then low
inline constexpr PinByte kPinExpect = 0x08;   // expected TDO level
inline constexpr PinByte kPinCompare = 0x10;  // compare TDO with kPinExpect
inline constexpr PinByte kPinCapture = 0x40;  // capture TDO into the read-back map
// Bits 5 and 7 are never set in a pin byte, so these two values can frame
// comments embedded in the stream: '#' opens one, 0xFF closes it.
inline constexpr uint8_t kCommentOpen = 0x23;
inline constexpr uint8_t kCommentClose = 0xFF;

// Scan statement kinds.
enum ScanKind : int32_t { SCAN_SIR = 0, SCAN_SDR, SCAN_HIR, SCAN_HDR, SCAN_TIR, SCAN_TDR, SCAN_UNKNOWN };

// One row of the engine's move table: `count` TMS levels taken from
// `pattern` starting at bit 7.
struct TapMove {
  TapState from;
  TapState to;
  uint8_t pattern;
  uint8_t count;
};
inline constexpr int kTapMoveRows = 29;
extern const TapMove TapMoveTable[kTapMoveRows];

// SVF name of a state ("RESET", "IDLE", ...); empty outside 0-16.
std::string TapStateName(int state);
// "RESET" 1 ... "IRUPDATE" 16; anything else (INIT included) -1.  The word
// ends at the end of the text or at a blank; compared case-sensitively.
int TapStateFromName(std::string_view text);
// "SIR" 0 ... "TDR" 5, anything else 6; word rules as TapStateFromName.
int ScanKindFromKeyword(std::string_view text);
// Every character a hex digit (an empty text is hex).
bool IsHexString(std::string_view text);

// IEEE 1149.1 state graph: the state after one TCK with the given TMS.
TapState TapNextState(TapState state, bool tms);
// Shortest TMS sequence from one of the 16 states to another through the
// state graph (ties take TMS 0 first); false when either is not a state or
// they are equal.
bool TapGraphPath(TapState from, TapState to, std::vector<uint8_t>& tms_levels);
