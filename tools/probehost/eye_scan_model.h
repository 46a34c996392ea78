// The eye scan of a simulated transceiver lane (README.md in this folder,
// "Eye scan of a transceiver lane"): a KV7000, NW2P100, KV9100 or NW2P55 device whose chain-file
// node gives "eye" answers the registers of the margin-analysis read in
// front of its PHY register store, so that a scan read over JTAG finds an
// eye whose every sample is known.
//
// Lanes.  A PHY address names a receiver lane k (0-3) and an offset:
//   KV7000 (waveform capture)           address = (k + 1) << 25 | offset
//   NW2P100, KV9100, NW2P55 (counters)  address = k << 12 | offset, offset < 0x1000
// on the die's PHY blocks only (KV7000 bank codes 0x100-0x103, 0x180-0x182;
// NW2P100 0x400, 0x482; KV9100 0x400-0x40F; NW2P55 0x882).  Every other
// address, and every offset below not named, is the plain store.
//
// Registers (offset: behaviour; the rest of each word is the store's):
//   0x978  [3:1] active_branch_nt, bit 5 oversample_mode_a (the parameters)
//   0x03C  a write starts the acquisition afresh: the next capture is cycle 0
//   0x040  a write with bit 0 set starts a capture (cycle i: the captures
//          since the 0x03C write; with 0x044 [1:0] = 1 the FFE layout, its
//          cycle counted per tap setting 0x3008 [11:8]); bit 0 clear ends it.
//          A capture starts only while 0x09C bit 1 and 0x138 bit 8 are set.
//   0x9A4  bit 0: done, read 1 from the read after `done_after` reads of 0
//   0x048  the capture buffer word at index 0x044 [14:2] (0 until done):
//          ADC layout: words 3-13 rows 2i, 17-27 rows 2i + 1, three 9-bit
//          two's-complement fields each ([8:0], [17:9], [26:18]) for columns
//          3(j - 3) + f (3(j - 17) + f); FFE layout: words 0-24 row 25i + j,
//          fields [8:0] and [24:16] for columns 2t and 2t + 1.  Every other
//          field (and column 32) holds -256.
//   0x18C  bit 2 ready and [27:8] the counter word, read-only: after a start
//          (a write of 0x2C8 with bit 16 set while 0x18C bit 0 is set) ready
//          reads 1 from the read after `ready_after` reads of 0
//   0x2E0  [6:0] phase, 7-bit two's complement: the model unwraps the
//          writes (each step the nearest of +-64); a write of 0x230 takes
//          the unwrapped phase afresh from the 7 bits that 0x2E0 holds
//   0x230 [6:4] pass, 0x240 [7:0] voltage code, 0x260 and 0x294 the step:
//          read when a measurement starts
//
// Waveform samples.  N = 2^(active_branch_nt + 2) / (oversample_mode_a + 1).
// Value c of acquisition row r is sample r*N + c of lane k's stream when
// c < N, else 0.  Sample s: NRZ PRBS-15 bit b(s) (+1 or -1), one per unit
// interval; value round(gain[c'] * A * b(s) + offset[c'] + noise * g(s))
// clamped to -256 .. 255, c' = s mod N the sample lane, g(s) a standard
// Gaussian.  The PRBS start state and g come from the seed: lane k draws
// with seed + k.
//
// Counter eye.  Column j (0-95) is phase -L + j*steps*m (as the read steps
// it), x = j - 47.5 - center_x in columns; row of pass p and code v:
// 256 + v for passes 4 and 6, 255 - v for 5 and 7, y = row - 255.5 -
// center_y.  The four 5-bit fields of the word are 0 when
// |x| <= w * (1 - |y| / h), else min(9, 1 + floor(k * d)) with
// d = |x| - w * (1 - |y| / h).  Off-grid phases give fractional x.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

namespace probehost {

// The chain file's "eye" object; the member names are in the comments.
struct EyeParams {
  uint64_t seed = 1;                // "seed"
  double amplitude = 100;           // "amplitude": A
  std::vector<double> offset;       // "offset": per sample lane (number or list, entry c mod size); empty: default
  std::vector<double> gain;         // "gain": likewise
  double noise = 6;                 // "noise": sigma of the Gaussian noise
  uint32_t active_branch_nt = 3;    // "active_branch_nt": 0-7 (5 or more: a refused configuration)
  uint32_t oversample_mode_a = 0;   // "oversample_mode_a": 0 or 1
  uint32_t done_after = 1;          // "done_after": reads of 0x9A4 that show 0 first
  uint32_t ready_after = 0;         // "ready_after": reads of 0x18C that show 0 first
  double half_width = 20;           // "half_width": w, in columns
  double half_height = 100;         // "half_height": h, in rows (voltage codes), above 0
  double slope = 0.25;              // "slope": k, field growth per column outside the eye
  double center_x = 0;              // "center_x": eye centre, columns right of the middle
  double center_y = 0;              // "center_y": eye centre, rows above the middle
  bool done_never = false;          // "done_never": 0x9A4 bit 0 never reads 1
  bool ready_never = false;         // "ready_never": 0x18C bit 2 never reads 1

  // The default offset and gain of sample lane c.
  static double DefaultOffset(int c) { return 3.0 * ((5 * c) % 7 - 3); }
  static double DefaultGain(int c) { return 1.0 + 0.02 * ((3 * c) % 5 - 2); }
  double Offset(int c) const;
  double Gain(int c) const;
};

// Reads the "eye" object; false with `error` for an unknown member or a
// value out of its range.
bool ParseEyeParams(const boost::property_tree::ptree& node, EyeParams& out, std::string& error);
bool ParseEyeParamsJson(const std::string& json, EyeParams& out, std::string& error);
// The object as chain-file text ({"seed": 1, ...}, every member).
std::string EyeParamsJson(const EyeParams& p);

// ---- What a read finds (pure functions, for the tests) ----

constexpr int kEyeRowValues = 32;     // values per capture row
constexpr int kEyeColumns = 96;       // phase columns of a counter scan
constexpr int kEyeCodes = 256;        // voltage codes per pass
constexpr int kEyeMapRows = 512;      // rows of the counter map
constexpr int kEyeCounterWords = 4 * kEyeColumns * kEyeCodes;  // 98304

// N, the sample lanes per row (0 when oversample_mode_a > 1).
int EyeSampleLanes(const EyeParams& p);
// The first `count` samples of receiver lane `lane`'s stream.
std::vector<int> ExpectedSampleStream(const EyeParams& p, size_t count, int lane = 0);
// The first `rows` acquisition rows (32 values each, values c >= N are 0),
// as the read assembles them for "ADC", "DC_offset" and "FFE" alike.
std::vector<std::vector<double>> ExpectedCaptureRows(const EyeParams& p, size_t rows, int lane = 0);
// The counter word of pass p (4-7), fractional column `column`, code.
uint32_t ExpectedCounterWord(const EyeParams& p, int pass, double column, int code);
// The 98,304 words of a scan in read order: pass 4-7, column, code fastest.
std::vector<uint32_t> ExpectedCounterWords(const EyeParams& p);
// The count map of those words: 512 rows x 96 columns, map[row][column],
// row 0..255 from passes 5 and 7 (code 255 down to 0), 256..511 from passes
// 4 and 6 (code 0 up to 255), each cell the sum of 2^f - 1 over its eight
// fields.
std::vector<std::vector<double>> ExpectedCounterMap(const EyeParams& p);
// The eye in cells: zero cells of map row `row` (the middle row 256) and of
// map column `column` (the middle column 48).
int EyeWidthCells(const EyeParams& p, int row = 256);
int EyeHeightCells(const EyeParams& p, int column = 48);

// ---- The model ----

class EyeSampleStream;

class EyeScanModel {
 public:
  // Null for a node without "eye"; `error` set (and null) for a bad one or
  // a device that has no eye scan.
  static std::unique_ptr<EyeScanModel> ForDevice(const std::string& name, const boost::property_tree::ptree* node,
                                                 std::string& error);
  // `capture`: the waveform-capture lanes (KV7000) or the counter lanes.
  EyeScanModel(const EyeParams& p, bool capture, std::vector<uint32_t> blocks);
  ~EyeScanModel();

  // The PHY store is keyed (block << 32) | address, as the bridge keeps it.
  using Store = std::map<uint64_t, uint32_t>;
  // A read of the register: the value it answers.
  uint32_t Read(const Store& store, uint32_t block, uint32_t address);
  // A write of the register: the model's side effects and the store.
  void Write(Store& store, uint32_t block, uint32_t address, uint32_t value);

  const EyeParams& params() const { return p_; }
  bool capture() const { return capture_; }
  // Inspection (tests): the unwrapped phase of a lane, captures started.
  int64_t Phase(uint32_t block, int lane) const;
  uint32_t Captures(uint32_t block, int lane) const;

 private:
  struct Lane {
    // capture
    bool capturing = false;
    bool ffe = false;
    uint32_t cycle = 0, tap = 0, polls = 0;
    uint32_t captures = 0;
    std::array<uint32_t, 16> tap_captures{};
    // counter
    bool measuring = false;
    uint32_t ready_polls = 0, word = 0;
    bool phase_known = false;
    int64_t phase = 0;
    uint32_t phase_bits = 0;
  };
  // Lane and offset of an address of one of the blocks; false otherwise.
  bool Decode(uint32_t block, uint32_t address, int& lane, uint32_t& offset) const;
  uint32_t LaneAddress(int lane, uint32_t offset) const;
  uint32_t CaptureWord(const Lane& l, int lane, uint32_t index);
  int RowValue(int lane, size_t row, int column);

  EyeParams p_;
  bool capture_;
  std::vector<uint32_t> blocks_;
  std::map<uint64_t, Lane> lanes_;  // (block << 8) | lane
  std::array<std::unique_ptr<EyeSampleStream>, 4> streams_;
};

}  // namespace probehost
