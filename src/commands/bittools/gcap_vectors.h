// GCAP captures of the KV7000 tile grid: the expressions of AVC files and
// their fuse matrix files, and the capture-and-read-back vectors of one
// location, in JTAG form (the JTAG engine) or parallel form (the vector
// stream).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// "jtag" at start; "-mode" of gcap and avc_gcap_convert sets it.
std::string& GcapDataMode();
// Parallel captures written since the count was last set to 0.
uint32_t& GcapCaptureCount();

// One gcap command line as its words (each stays one Tcl word when it is
// evaluated) and its text ("gcap -type <loc> -expected <data>[ -comment]").
struct GcapCommand {
  std::vector<std::string> words;
  std::string Text() const;
};

// A GCAP line of an AVC file into gcap command lines (appended; the matrix
// form replaces the list).  True when the line is rejected (reported).
bool ParseGcapLine(const std::string& line, std::vector<GcapCommand>& commands, bool with_comment);
// A fuse matrix file: 148 tile columns x 5 bands of expected data.  True on
// failure (reported); the matrix is replaced.
bool ReadGcapFuseMatrix(const std::string& path, std::vector<std::vector<std::string>>& matrix);
// True on failure (a matrix of another size; nothing reported).
bool GcapMatrixToCommands(const std::vector<std::vector<std::string>>& matrix, std::vector<GcapCommand>& commands,
                          bool with_comment);

// Frame column of tile column x in frame row r: 0 when x is not in that
// row's map.
std::map<int32_t, int32_t> BuildGcapColumnMap(int32_t frame_row);
// The signal names of a tile kind, joined by '_'; empty for other kinds.
std::string GcapSignalOrder(const std::string& kind);
// The comment of one read cycle; the counter advances.
std::string GcapReadCycleComment(int32_t x, int32_t y, int32_t bytes, int32_t& counter);

// 0 on success, 1 after a PRG-8000 message.
int GenGcapJtagVector(int32_t kind_class, int32_t x, int32_t y, const std::string& frame_data);
int GenGcapPcmVector(int32_t kind_class, int32_t x, int32_t y, const std::string& frame_data, bool comment);
