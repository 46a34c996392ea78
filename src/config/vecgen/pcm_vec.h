// Row writers of the parallel configuration port: clock, chip select,
// read/write, a third control line and an 8-, 16- or 32-bit data bus, one
// text row per clock phase (each ended by a line feed) appended to the
// process-wide vector stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where rows go instead of the vector stream (a file being written).
class PcmRowSink {
 public:
  virtual ~PcmRowSink() = default;
  virtual void Put(const char* p, size_t n) = 0;
};

struct PcmRowState {
  uint32_t width = 0;
  char csn = '0';
  char rdwr = '0';
  char third = '1';
  std::string data;              // the data characters of the next row
  bool one_row = false;          // rows with clock '0' left out
  bool no_control = false;       // rows carry no csn, rdwr, third characters
  bool falling_read = false;     // read cycles: clock '1' row first
  bool print_comments = false;   // comments of PcmVecDataCycleComment kept
  PcmRowSink* sink = nullptr;    // set: rows are handed to it, the stream stays empty
};

// The process-wide row state (one command generates vectors at a time).
PcmRowState& PcmState();

// Empties the vector stream and writes one idle cycle (chip select high).
void PcmVecBegin(uint32_t width);
// n idle cycles with chip select high.
void PcmVecPause(uint32_t n);
// From writing to reading (nothing when already reading).
void PcmVecSwitchToRead(uint32_t n, uint32_t m, bool keep);
// From reading to writing (nothing when already writing).
void PcmVecSwitchToWrite(uint32_t n);
// One bus cycle of the current data; a read cycle turns the data into
// expectations first ('1' -> 'H', '0' -> 'L', 'x'/'X' -> 'X').
void PcmVecDataCycle(bool read, bool inverted);
// PcmVecDataCycle, then (with print_comments) `text` at the end of its last row.
void PcmVecDataCycleComment(const std::string& text, bool read, bool inverted);
// One row of the current data with the clock character given that carries
// the three control characters whatever the column switch says (the
// turnaround rows).
void PcmVecControlRow(char clock);
// A tab, the text and a tab, standing before the next row.
void PcmVecComment(const std::string& text);
