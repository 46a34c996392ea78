// Bitstream files as the SVF generators read them: the whole stream in file
// order, its rows (data lines, feature code, body records) and its lines as
// the content checks read them; and the register values, frames and
// embedded-RAM blocks of an older-family stream.  Body data stay packed
// bytes (rows share them), never a text of one character per bit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/vecgen/bit_lines.h"

class ChipType;

struct BitContent {
  BitConcat bits;  // the stream in file order
  BitLines rows;   // data rows, the feature row, body records
  BitLines lines;  // every text line, then the body records (the checks' input)
  SharedBytes file;  // the whole file as read (empty when it was not read)
};

// By the file's ending (letter case ignored): ".bas" text, ".bit" text
// header and record body (one block for an encrypted stream or a newer
// family), ".bin" bytes (cut into rows for the flash families), ".hex" hex
// text lines.  PRG-8002 on a file that cannot be opened; PRG-9003 on a flash
// code that is not 128 long; PRG-8000 on a ".hex" line that is not hex text
// and on a ".bit" record cut short by the end of the file; false without a
// message for another ending.
bool ReadBitContentByExt(const std::string& file, const ChipType& chip, BitContent& out);

struct PartialBitContent {
  int32_t frame_len = 0;
  std::string idcode, control, control1, ecc, startup, asrdsr, usercode, trim_mask, trim, feature, emb_len,
      switch_clock, wline, gcrc, ecc_gcrc, bg_refresh, bitstream_id, watchdog;
  std::string i3cr[15];
  std::vector<std::string> frame_vec;
  std::vector<BitLine> frame_rows;  // the frames as rows, with FrameKeep::kRows
  std::vector<std::pair<std::string, std::string>> emb_vec;  // (WID bits, data bits)
  std::vector<std::pair<std::string, std::string>> extra_vec;
};

// How the walk keeps the frames: not at all, as text in `frame_vec`, or as
// rows in `frame_rows` (a packed frame shares the stream's bytes).
enum class FrameKeep { kNone, kText, kRows };

// The walk of an older-family stream's rows; false (after the geometry
// message) for a family without frame geometry.  With FrameKeep::kNone the
// frames are passed over and the long packed rows are not searched for the
// feature code (`feature` then comes from text rows only).
bool GetPartialBitContent(const ChipType& chip, const BitLines& rows, PartialBitContent& out,
                          FrameKeep keep = FrameKeep::kText);
bool GetPartialBitContentFromFile(const std::string& file, const ChipType& chip, PartialBitContent& out);

// The registers a flash-family bitstream writes, (name, bit text), in the
// order Feature, IDCODE, BitstremID, Control, Control1, Ecc, BgRefresh,
// I3CR0-I3CR14, StartUp, ASRDSR, EmbLen, UserCode, TrimMask, Trim,
// SwitchClock, WLine, EccGcrc, Watchdog, GCRC (those present), then one
// "Line <n>" entry per frame text; false when the content cannot be read.
bool GetBitRegisterList(const ChipType& chip, const std::string& file,
                        std::vector<std::pair<std::string, std::string>>& out);

// Row text cut at its first '#' and trimmed (a packed row as it stands).
std::string RowText(const BitLine& row);
