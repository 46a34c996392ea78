// Vector plays for a target inside a JTAG daisy chain.
//
// The vector sequences of the flash and read-back roads are written for a chain of one
// device.  While a padding is set, every "jtag" play of the vector stream
// (PlayStream) pads them for the chain, the other devices in BYPASS:
//
//   - an instruction scan gets the header instruction bits (devices nearer
//     TDO) before the target's own bits and the trailer bits (devices
//     nearer TDI) after them;
//   - a data scan keeps its own bits first, so that a bridge sees them in
//     their order, and is followed by one 0 bit per device nearer TDI (the
//     BYPASS bits that reach the target ahead of its own), plus one per
//     device nearer TDO when the scan reads TDO, so that the answer to the
//     last own bit leaves the chain: a bridge transaction (under the bridge
//     instruction) whose command answers (READ, status, identification),
//     another scan when a row is marked for compare or capture; a write
//     gets no bit more, as a flash takes a command only on a byte boundary.
//     The compare and capture marks of a bridge transaction move later by
//     one clock per other device, the delay on the way to the target and
//     from it to TDO; those of a register of the target, which shifts out
//     what it captured, by one clock per device nearer TDO only.  A scan
//     under the frame-step instruction, whose every clock steps the frame
//     address, gets no clock more;
//   - with `guard`, a data scan under the bridge instruction starts with
//     the write-guard byte, which a guarded bridge looks for among the first
//     bits it receives.
//
// The captured characters of a play are taken back to the one-device form:
// the rows of inserted clocks and the clocks that come before a scan's first
// answer are removed, so each scan captures as many rows as its own bits and
// the capture positions of the sequences hold.  A scan played in several
// plays (the TAP kept in Shift-DR between them) captures its answers late by
// `Delay()` clocks from one play to the next; the last play adds them.
//
// The TAP state and an open scan are kept from one play to the next until
// the padding is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class VectorRowStream;

struct ChainPadding {
  std::string hir;       // instruction bits of the devices nearer TDO (SVF header text, first bit last)
  std::string tir;       // ... of the devices nearer TDI (trailer text)
  uint32_t before = 0;   // devices nearer TDI, one BYPASS bit each
  uint32_t after = 0;    // devices nearer TDO
  bool guard = false;    // bridge data scans start with the write-guard byte
  uint32_t bridge_instruction = 0x39;
  // Under this instruction each Shift-DR clock steps the frame address: its
  // scans keep their own clock count (0: none such).
  uint32_t counted_instruction = 0x3A;
};

// One target's padding inside a chain and what it keeps from one play to
// the next (the TAP state, an open scan, how the last play's captured rows
// map back).  A play pads through the ChainPad its request names.
struct PadState;
class ChainPad {
 public:
  // The TAP starts where the engine's last scans left it.
  explicit ChainPad(const ChainPadding& padding);
  ~ChainPad();
  ChainPad(const ChainPad&) = delete;
  ChainPad& operator=(const ChainPad&) = delete;

  const ChainPadding& padding() const;
  // The TAP state after a play the padding did not see (the engine's pin
  // stream), so that the next padded play starts from it.
  void SetTapState(int state);
  // Clocks by which a data scan's answers are late (other devices in the chain).
  uint32_t Delay() const;
  // Rewrites the stream (its pairs of rows, one clock each) for the chain
  // and notes how the play's captured rows map back.
  void PadStream(VectorRowStream& stream);
  // Takes the characters captured from `from` on back to the one-device rows.
  void UnpadCaptured(std::deque<char>& captured, size_t from);

 private:
  PadState* s_;
};

