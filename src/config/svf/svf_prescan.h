// One quick read of an SVF file before program_svf chooses how to play it:
// whether a line may hold the read-back statement RSDR, and the header
// lines that the segment cut repeats.  It reads the file in large parts
// and looks only at the start of each line, so that the long scan lines of
// a bitstream cost no more than their reading.
#pragma once

#include <string>
#include <vector>

struct SvfPrescan {
  // A line, white space trimmed at its start, begins with "RSDR".
  bool rsdr = false;
  // The first seven lines (split at LF, one CR at the end dropped) that
  // begin, in any letter case, with HIR, HDR, TIR, TDR, ENDIR, ENDDR or
  // "STATE IDLE"; fewer when the file has fewer.
  std::vector<std::string> header;
};

// False when the file cannot be opened or read to its end (nothing then is
// known of it).
bool PrescanSvf(const std::string& path, SvfPrescan& out);
