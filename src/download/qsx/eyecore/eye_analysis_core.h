// Eye maps and bathtub curves of one acquisition: the counter eye map of the
// receivers that count errors, and the calibrated, reconstructed waveform's
// eye map and bathtub curve of those that sample the waveform.  Every entry
// returns false (and hands out nothing) for input it cannot compute on; all
// arrays handed out belong to the caller, who frees them with FreeArray.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/qsx/eyecore/real_array.h"

namespace qsx {

// Counter words of one acquisition and the map's shape.
constexpr int32_t kCounterWords = 98304;
constexpr int32_t kCounterBlock = 24576;
constexpr int32_t kMapOffsets = 512;
constexpr int32_t kMapPhases = 96;
// Waveform eye map: level rows, phase columns, stuffing factor.
constexpr int32_t kLevelRows = 2001;
constexpr int32_t kPhaseColumns = 320;
constexpr int32_t kStuffFactor = 64;
constexpr int64_t kFilterStartUp = 264191;  // 262144 + 2047 values dropped after filtering
constexpr int32_t kMinWaveformSamples = 4766;
constexpr int32_t kBathtubBins = 511;

enum class ThresholdRule { kClamped, kFree };

struct CalibratedCapture {
  RealArray* series = nullptr;      // 1 x N*R
  RealArray* thresholds = nullptr;  // N x 1
  double mh = 0.0;
  double ml = 0.0;
  void Free() {
    FreeArray(series);
    FreeArray(thresholds);
  }
};

struct TailFit {
  double window = 1;
  double slope = 0;
  double intercept = 0;
  double error = 0;
};

class EyeAnalysisCore {
 public:
  EyeAnalysisCore(const std::vector<std::vector<double>>& sampleRows, int32_t modeValue,
                  const std::string& coefficientPath);

  // 512 x 96 error counts; false unless the table is 98304 one-value rows.
  bool ComputeCounterEyeMap(RealArray*& map) const;
  // 2001 x 320 eye map and 1 x 2001 level row.
  bool ComputeAdcEyeMap(RealArray*& map, RealArray*& levels) const;
  // Four 1 x 511 rows: centres, measured, fitted, reference.
  bool ComputeAdcBathtub(RealArray*& centres, RealArray*& measured, RealArray*& fitted,
                         RealArray*& reference) const;

  static void GetPhaseAxisRange(int32_t n, double& lower, double& upper);
  static void GetOffsetAxisRange(int32_t n, double& lower, double& upper);

  // R x C (C = first row's length, other-length rows 0.0); null without rows.
  RealArray* GetSampleMatrix() const;

 private:
  std::vector<std::vector<double>> sampleRows;
  int32_t modeValue;
  std::string coefficientPath;
};

// Counter path
// F[k] receives the four fields of block k's words (X: 4*Q elements).
bool UnpackCounterWords(const RealArray* x, RealArray* f[4]);
// The 512 x 96 map of a 98304 x 1 word column at depth d.
bool CounterEyeMap(const RealArray* words, int32_t depth, RealArray* map);

// Waveform path
// Calibration of the first n columns of d; false when d has no rows or n is
// not within 1..cols(d).
bool NormaliseCapture(const RealArray* d, int32_t n, ThresholdRule rule, CalibratedCapture& out);
// s(383 .. L - 256); false when fewer than 639 values.
bool TrimCalibratedSeries(const RealArray* s, RealArray* s3);
// The 64-fold stuffed series filtered by h with the start-up dropped.
bool FilterWaveform(const RealArray* h, const RealArray* s3, RealArray* w);
// 1 x 2001 levels between W's extremes rounded outward to multiples of 1/60;
// false when W is empty.
bool LevelAxis(const RealArray* w, RealArray* v);
// Multiple of 320 values of W used (at most 640000 of them).
int32_t UsedLength(const RealArray* w);
// Five points per value over W(1..nuse).
bool InterpolateWaveform(const RealArray* w, int32_t nuse, RealArray* x);
// 1 where the sign of X changes between neighbours.
bool CrossingMarks(const RealArray* x, RealArray* t);
// P(j), j = 1..319: crossings at positions j, j + 320, ... of T.
bool CrossingsPerPhase(const RealArray* t, RealArray* p);
// The largest j with C(j) <= half of all crossings; 0 when there is none.
int32_t ReferencePhase(const RealArray* p);
// E(:, k) = histogram of X(k + q, k + q + 320, ...) over the centres V.
bool AccumulateEyeMap(const RealArray* x, const RealArray* v, int32_t q, RealArray* e);

// Bathtub
double NormalTailQuantile(double p);
TailFit FitTailWindow(const double* x, const double* y, int32_t a);
void FitBathtubTails(const RealArray* q, const RealArray* centres, double c0, TailFit& left, TailFit& right);
// The bathtub rows of a calibrated capture; false when every value of s2
// sits at c0 (nothing to histogram) or s2 is empty.
bool BathtubCurve(const CalibratedCapture& cal, RealArray* centres, RealArray* measured, RealArray* fitted,
                  RealArray* reference);

}  // namespace qsx
