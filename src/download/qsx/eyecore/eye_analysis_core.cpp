/*
 * Turns one acquisition into a counter eye map, a waveform eye map or a bathtub curve. The counter
 * path decodes packed error counts straight into the map. Both waveform paths start with
 * NormaliseCapture, which brings the lanes to common levels and interleaves them into one series;
 * the eye path then trims, filters, interpolates and folds it into 320 columns, while the bathtub
 * path histograms it around the mean threshold and fits a line to each tail. Entries release
 * results from a Scratch only after the last step succeeds, so an early return frees the work and
 * leaves the outputs null.
 */
#include "download/qsx/eyecore/eye_analysis_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "download/qsx/eyecore/number_reader.h"
#include "download/qsx/eyecore/signal_routines.h"

namespace qsx {

namespace {

// Frees its arrays on scope exit.
class Scratch {
 public:
  Scratch() = default;
  // A copy would hold the same pointers, and both destructors would free them.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    for (RealArray*& a : arrays_) FreeArray(a);
  }
  // A new empty array owned by the scratch set (null when memory is out).
  RealArray* New() {
    RealArray* a = CreateEmptyArray();
    if (a) arrays_.push_back(a);
    return a;
  }
  // Takes an array over (null is ignored).
  RealArray* Own(RealArray* a) {
    if (a) arrays_.push_back(a);
    return a;
  }
  // Frees one array early.
  void Drop(RealArray*& a) {
    // The freed slot stays in arrays_ and the destructor visits it again, which relies on
    // FreeArray nulling the pointer it is given. The caller's pointer is cleared after the loop
    // because the loop compares against it.
    for (RealArray*& held : arrays_)
      if (held == a) FreeArray(held);
    a = nullptr;
  }
  // Hands an array out: the scratch set no longer frees it.
  RealArray* Release(RealArray* a) {
    // The slot is nulled, not erased, so the destructor meets a null there. Release only when
    // nothing more can fail, since the array then has no owner in this file.
    for (RealArray*& held : arrays_)
      if (held == a) held = nullptr;
    return a;
  }

 private:
  std::vector<RealArray*> arrays_;
};

// Takes one five-bit field: w = 103424 (3 * 32768 + 5 * 1024) with divisor 1024 gives 101, and 101
// % 32 = 5. A negative word gives negative or zero fields, as C++ division truncates toward zero.
int32_t Field(int32_t w, int32_t divisor) { return (w / divisor) % 32; }

// The level axis between W's extremes, and the number of W's values used.
bool LevelAxisBetween(double largest, double smallest, RealArray* v);
int32_t UsedLengthOf(int64_t len);

// 2^f; the whole f of counter fields (-31..31) from a table of the same
// values.
double Pow2(double f) {
  static const auto table = [] {
    std::array<double, 63> t{};
    for (int k = -31; k <= 31; ++k) t[k + 31] = std::exp2(k);
    return t;
  }();
  // Index 0 holds 2^-31 and index 62 holds 2^31. The range test comes before the cast, so NaN and
  // huge values go to exp2 and never index the table.
  if (f >= -31 && f <= 31 && f == std::floor(f)) return table[static_cast<int>(f) + 31];
  return std::exp2(f);
}

}  // namespace

// ---------------------------------------------------------------------------
// The core and its entries

EyeAnalysisCore::EyeAnalysisCore(const std::vector<std::vector<double>>& rows, int32_t mode, const std::string& path)
    : sampleRows(rows), modeValue(mode), coefficientPath(path) {}

RealArray* EyeAnalysisCore::GetSampleMatrix() const { return MatrixOfRows(sampleRows); }

bool EyeAnalysisCore::ComputeCounterEyeMap(RealArray*& map) const {
  map = nullptr;
  // The shape is checked on the raw rows because GetSampleMatrix turns a row of another length
  // into 0.0, which would then pass as a count.
  if (sampleRows.size() != static_cast<size_t>(kCounterWords)) return false;
  for (const std::vector<double>& row : sampleRows)
    if (row.size() != 1) return false;
  Scratch s;
  RealArray* words = s.Own(GetSampleMatrix());
  RealArray* m = s.New();
  if (!words || !m || !CounterEyeMap(words, modeValue, m)) return false;
  map = s.Release(m);
  return true;
}

bool EyeAnalysisCore::ComputeAdcEyeMap(RealArray*& map, RealArray*& levels) const {
  map = nullptr;
  levels = nullptr;
  Scratch s;
  RealArray* d = s.Own(GetSampleMatrix());
  const int32_t n = modeValue;
  if (!d || n < 1 || n > Cols(d)) return false;
  // The limit leaves W exactly one value: 4766 - 638 trimmed = 4128, times 64 = 264192, minus
  // 264191 = 1. It must change along with the trim, the stuffing factor or the start-up length.
  if (static_cast<int64_t>(n) * Rows(d) < kMinWaveformSamples) return false;  // W would be empty
  // One data line of finite coefficients.
  std::vector<std::vector<double>> rows;
  if (!ReadNumberRows(coefficientPath, rows) || rows.size() != 1 || rows[0].empty()) return false;
  for (double c : rows[0])
    if (!std::isfinite(c)) return false;
  RealArray* h = s.Own(CreateArray(1, static_cast<int32_t>(rows[0].size())));
  if (!h) return false;
  std::copy(rows[0].begin(), rows[0].end(), h->data);

  CalibratedCapture cal;
  if (!NormaliseCapture(d, n, ThresholdRule::kFree, cal)) return false;
  // cal holds plain pointers, so the scratch set takes them over here; calling cal.Free() as well
  // would free them twice.
  s.Own(cal.series);
  s.Own(cal.thresholds);
  s.Drop(d);
  RealArray* s3 = s.New();
  if (!s3 || !TrimCalibratedSeries(cal.series, s3)) return false;
  s.Drop(cal.series);
  // The filtered series W is not held: only its extremes (the level axis)
  // and its first nuse values (the interpolation) are used.
  const int64_t wLength = static_cast<int64_t>(Numel(s3)) * kStuffFactor - kFilterStartUp;
  if (wLength < 1) return false;
  const int32_t nuse = UsedLengthOf(wLength);
  RealArray* wu = s.New();
  double largest = 0, smallest = 0;
  if (!wu || !FirFilterStuffedSummary(h, s3, kStuffFactor, kFilterStartUp, nuse, wu, largest, smallest)) return false;
  s.Drop(s3);
  RealArray* v = s.New();
  if (!v || !LevelAxisBetween(largest, smallest, v)) return false;
  RealArray* x = s.New();
  if (!x || !InterpolateWaveform(wu, nuse, x)) return false;
  s.Drop(wu);
  RealArray* t = s.New();
  RealArray* p = s.New();
  if (!t || !p || !CrossingMarks(x, t) || !CrossingsPerPhase(t, p)) return false;
  s.Drop(t);
  const int32_t q = ReferencePhase(p);
  RealArray* e = s.New();
  if (!e || !AccumulateEyeMap(x, v, q, e)) return false;
  map = s.Release(e);
  levels = s.Release(v);
  return true;
}

bool EyeAnalysisCore::ComputeAdcBathtub(RealArray*& centres, RealArray*& measured, RealArray*& fitted,
                                        RealArray*& reference) const {
  centres = measured = fitted = reference = nullptr;
  Scratch s;
  RealArray* d = s.Own(GetSampleMatrix());
  if (!d) return false;
  CalibratedCapture cal;
  if (!NormaliseCapture(d, modeValue, ThresholdRule::kClamped, cal)) return false;
  s.Own(cal.series);
  s.Own(cal.thresholds);
  s.Drop(d);
  RealArray* c = s.New();
  RealArray* m = s.New();
  RealArray* f = s.New();
  RealArray* r = s.New();
  if (!c || !m || !f || !r || !BathtubCurve(cal, c, m, f, r)) return false;
  centres = s.Release(c);
  measured = s.Release(m);
  fitted = s.Release(f);
  reference = s.Release(r);
  return true;
}

void EyeAnalysisCore::GetPhaseAxisRange(int32_t n, double& lower, double& upper) {
  for (int32_t i = 0; i < n; ++i) {
    // Runs from -0.75 to 0.75. The bounds are only widened, so the caller's starting values count:
    // from 0 and 0 the result is -0.75 and 0.75. With n = 1 the value is 0 / 0, a NaN that fails
    // both comparisons and leaves the bounds alone.
    const double v = (static_cast<double>(i) / (n - 1) * 2 - 1) * 0.75;
    if (v < lower)
      lower = v;
    else if (v > upper)
      upper = v;
  }
}

void EyeAnalysisCore::GetOffsetAxisRange(int32_t n, double& lower, double& upper) {
  const int32_t h = n / 2;
  // The half step makes the last point land on +400: for n = 512, h = 256 and 511 / 255.5 = 2. An
  // odd n gives the same points as n - 1, and n below 2 leaves the bounds alone.
  const double b = h - 0.5;
  for (int32_t i = 0; i < 2 * h; ++i) {
    const double v = (i / b - 1) * 400;
    if (v < lower)
      lower = v;
    else if (v > upper)
      upper = v;
  }
}

// ---------------------------------------------------------------------------
// Counter eye map

bool UnpackCounterWords(const RealArray* x, RealArray* f[4]) {
  const int32_t c = Numel(x);
  if (c % 4 != 0) return false;
  const int32_t q = c / 4;
  for (int k = 0; k < 4; ++k) {
    if (!f[k] || !ResizeArray(f[k], Rows(x), Cols(x))) return false;
    std::fill(f[k]->data, f[k]->data + c, 0.0);
  }
  // Word i of block k fills elements 4i to 4i + 3 of F[k], highest field first. A block has a
  // quarter of the words and each gives four fields, so F[k] is filled exactly.
  for (int32_t i = 0; i < q; ++i)
    for (int k = 0; k < 4; ++k) {
      const int32_t w = TruncateIndex(x->data[static_cast<int64_t>(k) * q + i]);
      double* out = f[k]->data + 4 * static_cast<int64_t>(i);
      out[0] = Field(w, 32768);
      out[1] = Field(w, 1024);
      out[2] = Field(w, 32);
      out[3] = w % 32;
    }
  return true;
}

bool CounterEyeMap(const RealArray* words, int32_t depth, RealArray* map) {
  if (Numel(words) != kCounterWords) return false;
  if (!ResizeArray(map, kMapOffsets, kMapPhases)) return false;
  // Field m of the word at (block k, phase column col, voltage code), as
  // UnpackCounterWords places it in F_k at 4*(col*256 + code) + m, with 31
  // and then the depth replaced by 0.
  const double* w = words->data;
  auto field = [w, depth](int k, int32_t col, int32_t code, int m) {
    // A block is 96 phase columns of 256 codes, 24576 words, so col * 256 + code stays inside it.
    const int32_t word = TruncateIndex(w[static_cast<int64_t>(k) * kCounterBlock + col * 256 + code]);
    static constexpr int32_t kDivisor[4] = {32768, 1024, 32, 1};
    int32_t f = Field(word, kDivisor[m]);
    if (f == 31) f = 0;
    if (f == depth) f = 0;
    return static_cast<double>(f);
  };
  for (int32_t col = 0; col < kMapPhases; ++col)
    for (int32_t row = 0; row < kMapOffsets; ++row) {
      // rows 0..255: blocks 2 and 4, code 255 down to 0; rows 256..511:
      // blocks 1 and 3, code 0 up to 255
      const bool upper = row < 256;
      // ka and kb are zero-based, so 1 and 3 are the second and fourth blocks. Row 0 reads code
      // 255, rows 255 and 256 both read code 0, and row 511 reads code 255 again.
      const int ka = upper ? 1 : 0, kb = upper ? 3 : 2;
      const int32_t code = upper ? 255 - row : row - 256;
      double acc = 0.0;
      for (int m = 0; m < 4; ++m) acc += Pow2(field(ka, col, code, m)) + Pow2(field(kb, col, code, m));
      // Eight fields are summed and a field of 0 adds 2^0 = 1, so the 8 makes an error-free point
      // 0. A single field of 3 gives 8 + 7 - 8 = 7.
      map->data[row + static_cast<int64_t>(col) * kMapOffsets] = acc - 8;
    }
  return true;
}

// ---------------------------------------------------------------------------
// Calibration

bool NormaliseCapture(const RealArray* d, int32_t n, ThresholdRule rule, CalibratedCapture& out) {
  // Frees what the caller's struct still holds, so it must be freshly initialised or own its
  // arrays. After a failure it stays empty.
  out.Free();
  const int32_t r = Rows(d);
  if (r < 1 || n < 1 || n > Cols(d)) return false;
  Scratch s;
  RealArray* lane = s.New();
  RealArray* series = s.New();
  RealArray* thr = s.New();
  if (!lane || !series || !thr || !ResizeArray(thr, n, 1) || !ResizeArray(lane, 1, r)) return false;
  // Lane i (row i of the transposed first n columns) is column i of d,
  // which column-major storage holds in one piece.
  std::vector<double> mhi(n), mlo(n), g(n);
  double cdf[512], edges[513];
  // Kept outside the loop on purpose: a lane whose distances are all NaN reuses the indices of the
  // lane before it.
  int32_t i375 = 1, i625 = 1;
  for (int32_t i = 0; i < n; ++i) {
    const double* v = d->data + static_cast<int64_t>(i) * r;
    std::copy(v, v + r, lane->data);
    CumulativeHistogram512(lane, cdf, edges);
    double d375[512], d625[512];
    for (int k = 0; k < 512; ++k) {
      d375[k] = std::fabs(cdf[k] - 0.375);
      d625[k] = std::fabs(cdf[k] - 0.625);
    }
    auto firstMin = [](const double* dist, int32_t previous) {
      double best = std::nan("");
      for (int k = 0; k < 512; ++k)
        if (!std::isnan(dist[k]) && (std::isnan(best) || dist[k] < best)) best = dist[k];
      // The first of several equal minima wins, so a flat stretch of the distribution yields its
      // lowest bin.
      for (int k = 0; k < 512; ++k)
        if (dist[k] == best) return static_cast<int32_t>(k);
      return previous;
    };
    i375 = firstMin(d375, i375);
    i625 = firstMin(d625, i625);
    // Midpoint of the two quantile bins, a half rounded up: 240 and 261 give 251.
    int32_t t = (i375 + i625 + 1) / 2;
    // Despite its name, kClamped does not move t to the nearer limit: an index outside 231..279 is
    // replaced by the fixed 254. kFree keeps the measured one.
    if (rule == ThresholdRule::kClamped && (t < 231 || t > 279)) t = 254;
    const double th = edges[t];
    thr->data[i] = th;
    double sumHi = 0, sumLo = 0;
    int32_t nHi = 0, nLo = 0;
    for (int32_t m = 0; m < r; ++m) {
      if (v[m] > th) {
        sumHi += v[m];
        ++nHi;
      }
      if (v[m] <= 0) {
        sumLo += v[m];
        ++nLo;
      }
    }
    mhi[i] = nHi > 0 ? sumHi / nHi : 0.0;
    mlo[i] = nLo > 0 ? sumLo / nLo : 0.0;
    // With either group empty the gain is 0, so the second pass puts each sample of this lane
    // exactly on mh or ml.
    g[i] = nHi > 0 && nLo > 0 ? 1 / (mhi[i] - mlo[i]) : 0.0;
  }
  s.Drop(lane);
  double sumH = 0, sumL = 0;
  for (int32_t i = 0; i < n; ++i) {
    sumH += mhi[i];
    sumL += mlo[i];
  }
  // These averages need the means of all lanes, which is why the series is built in a second pass.
  const double mh = sumH / n, ml = sumL / n;
  if (!ResizeArray(series, 1, static_cast<int32_t>(static_cast<int64_t>(n) * r))) return false;
  // s = level of the decision (+3: MH, -3: ML) + deviation from the lane's
  // level scaled by g(MH - ML); capture rows one after the other.
  for (int32_t i = 0; i < n; ++i) {
    const double* v = d->data + static_cast<int64_t>(i) * r;
    const double gs = g[i] * (mh - ml), th = thr->data[i];
    for (int32_t m = 0; m < r; ++m) {
      const double res = v[m] > th ? v[m] - mhi[i] : v[m] - mlo[i];
      // Rescales the lane's own level spacing to the average one. With lane means 100 and -100 and
      // averages 120 and -120, gs = 240 / 200 = 1.2, and a sample of 110 becomes 120 + 10 * 1.2 =
      // 132. Index m * n + i interleaves the lanes: for n = 4, lane 2 of row 3 lands at 14.
      series->data[static_cast<int64_t>(m) * n + i] = (v[m] > th ? mh : ml) + res * gs;
    }
  }
  out.series = s.Release(series);
  out.thresholds = s.Release(thr);
  out.mh = mh;
  out.ml = ml;
  return true;
}

// ---------------------------------------------------------------------------
// Waveform eye map

bool TrimCalibratedSeries(const RealArray* s, RealArray* s3) {
  const int32_t l = Rows(s) == 1 ? Cols(s) : 0;
  // Positions 383 to l - 256 are one-based and inclusive, l - 638 values, so 639 is the shortest
  // input that leaves one.
  if (l < 639) return false;
  ColumnRange(s, 383, l - 256, s3);
  return Cols(s3) == l - 638;
}

bool FilterWaveform(const RealArray* h, const RealArray* s3, RealArray* w) {
  if (Numel(h) < 1 || Numel(s3) < 1) return false;
  // Builds all of W, where ComputeAdcEyeMap uses FirFilterStuffedSummary; both must keep the same
  // stuffing factor and start-up length.
  FirFilterStuffed(h, s3, kStuffFactor, kFilterStartUp, w);
  return Numel(w) > 0;
}

namespace {

bool LevelAxisBetween(double largest, double smallest, RealArray* v) {
  // Rounding outward keeps both extremes inside the axis: 3.21 * 60 = 192.6 becomes 193 / 60,
  // about 3.217.
  const double top = std::ceil(60 * largest) / 60;
  const double bottom = std::floor(60 * smallest) / 60;
  LinSpace(bottom, top, kLevelRows, v);
  return Cols(v) == kLevelRows;
}

int32_t UsedLengthOf(int64_t len) {
  if (len <= 0) return 0;
  // Divides the length by the smallest whole number that brings it to 640000 or less, then rounds
  // down to a multiple of 320. For 1000000 values dv = 2, per = 500000 and the result is 499840.
  // Fewer than 320 values give 0.
  const int64_t dv = (len + 639999) / 640000;
  const int64_t per = (len + dv - 1) / dv;
  return static_cast<int32_t>(per / kPhaseColumns * kPhaseColumns);
}

}  // namespace

bool LevelAxis(const RealArray* w, RealArray* v) {
  if (Numel(w) < 1) return false;
  return LevelAxisBetween(RowMax(w), RowMin(w), v);
}

int32_t UsedLength(const RealArray* w) { return UsedLengthOf(ArrayLength(w)); }

bool InterpolateWaveform(const RealArray* w, int32_t nuse, RealArray* x) {
  if (nuse < 0 || nuse > Numel(w)) return false;
  Scratch s;
  RealArray* pos = s.New();
  RealArray* val = s.New();
  RealArray* q = s.New();
  if (!pos || !val || !q) return false;
  ColonRange(1, 1, nuse, pos);
  Reshape(w, 1, nuse, val);
  // Steps of 0.2 give five points per value, so the 320 phase columns span 64 values of W, one
  // sample before stuffing. The last value has no points after it: nuse = 320 gives 1596 points.
  ColonRange(1, 0.2, nuse, q);
  if (nuse > 0 && (Cols(pos) != nuse || Cols(val) != nuse)) return false;
  LinearInterpolate(pos, val, q, x);
  return Cols(x) == Cols(q);
}

bool CrossingMarks(const RealArray* x, RealArray* t) {
  // min(|sign(X(k + 1)) - sign(X(k))|, 1) in one pass
  const int32_t n = Rows(x) >= 1 ? Cols(x) : 0;
  if (!ResizeArray(t, 1, n < 2 ? 0 : n - 1)) return false;
  // Zero is a sign of its own, so -1, 0, 1 gives two marks. NaN is passed through, and fmin then
  // drops it for 1, so a step into or out of NaN is marked too.
  auto sign = [](double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : v); };
  const int64_t rx = Rows(x);
  for (int32_t k = 0; k + 1 < n; ++k)
    t->data[k] = std::fmin(std::fabs(sign(x->data[(k + 1) * rx]) - sign(x->data[k * rx])), 1.0);
  return true;
}

bool CrossingsPerPhase(const RealArray* t, RealArray* p) {
  if (!ResizeArray(p, 1, kPhaseColumns - 1)) return false;
  Scratch s;
  RealArray* sel = s.New();
  if (!sel) return false;
  for (int32_t j = 1; j < kPhaseColumns; ++j) {
    StrideExtract(t, kPhaseColumns, j, sel);
    p->data[j - 1] = RowSum(sel);
  }
  return true;
}

int32_t ReferencePhase(const RealArray* p) {
  const int32_t n = Numel(p);
  const double half = RowSum(p) / 2;
  int32_t q = 0;
  double c = 0;
  for (int32_t j = 1; j <= n; ++j) {
    c = j == 1 ? p->data[0] : c + p->data[j - 1];
    // Counts are never negative, so the running sum cannot fall and the last match is the largest
    // j. For P = 0, 2, 6, 2 half is 5, the sums are 0, 2, 8, 10 and q = 2. Without crossings each
    // sum equals half and q is the last phase.
    if (c <= half) q = j;
  }
  return q;
}

bool AccumulateEyeMap(const RealArray* x, const RealArray* v, int32_t q, RealArray* e) {
  if (q < 0 || !ResizeArray(e, kLevelRows, kPhaseColumns)) return false;
  std::fill(e->data, e->data + Numel(e), 0.0);
  if (Cols(v) != kLevelRows) return false;
  Scratch s;
  RealArray* edges = s.New();
  if (!edges) return false;
  CentreHistogramEdges(v, edges);
  if (Cols(edges) != kLevelRows + 1) return false;
  const int64_t nx = Numel(x);
  std::vector<double> gathered;
  gathered.reserve(static_cast<size_t>(nx / kPhaseColumns + 1));
  for (int32_t k = 1; k <= kPhaseColumns; ++k) {
    gathered.clear();
    // Positions are one-based and the first q points are skipped: with q = 100, column 1 takes
    // points 101, 421, 741 and so on.
    for (int64_t pos = static_cast<int64_t>(k) + q; pos <= nx; pos += kPhaseColumns) gathered.push_back(x->data[pos - 1]);
    CountOverCentreEdges(gathered.data(), static_cast<int64_t>(gathered.size()), edges,
                         e->data + static_cast<int64_t>(k - 1) * kLevelRows);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Bathtub

double NormalTailQuantile(double p) {
  // The infinity marks a bin without a usable probability; FitBathtubTails drops such values
  // before fitting.
  if (!(p > 0 && p < 1)) return INFINITY;  // p <= 0, p >= 1 (and NaN)
  auto upper = [](double pp) {
    const double t = std::sqrt(-2 * std::log(pp));
    return t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  };
  // The approximation holds for the upper tail, so p of 0.5 or more is mirrored with its sign
  // turned: 0.1587 gives about 1, 0.8413 about -1.
  return p < 0.5 ? upper(p) : -upper(1 - p);
}

TailFit FitTailWindow(const double* x, const double* y, int32_t a) {
  TailFit best;  // (1, 0, 0, 0): the flat line when there is no window
  bool any = false;
  // Tries the last 21 to 40 points, as far as a allows: a = 30 stops at j = 10 with start 0. Below
  // 21 points no window exists and the default is returned.
  for (int32_t j = 1; j <= 20 && a >= 20 + j; ++j) {
    const int32_t start = a - 20 - j;  // zero-based first point of the last 20 + j
    double slope = 0, intercept = 0;
    FitLine(x + start, y + start, 20 + j, slope, intercept);
    double err = 0;
    for (int32_t k = 0; k < 19 + j; ++k) {
      const double r = y[start + k] - (slope * x[start + k] + intercept);
      err += r * r;
    }
    err /= 19 + j;
    // The strict comparison keeps the shorter window when errors are equal.
    if (!any || err < best.error) {
      best = TailFit{static_cast<double>(j), slope, intercept, err};
      any = true;
    }
  }
  return best;
}

void FitBathtubTails(const RealArray* q, const RealArray* centres, double c0, TailFit& left, TailFit& right) {
  const int32_t n = std::min(Numel(q), Numel(centres));
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j)
    if (centres->data[j] <= c0) ++k;
  std::vector<double> xl, yl, xr, yr;
  // The bin at k - 1, the last with its centre at or below c0, belongs to neither side. Both lists
  // run from the outer edge inward, so the last points, which FitTailWindow uses, are nearest the
  // centre.
  for (int32_t j = 0; j + 1 < k; ++j)
    if (std::isfinite(q->data[j])) yl.push_back(q->data[j]);
  for (size_t j = 0; j < yl.size(); ++j) xl.push_back(centres->data[j]);
  for (int32_t j = n - 1; j >= k; --j)
    if (std::isfinite(q->data[j])) yr.push_back(q->data[j]);
  for (size_t j = 0; j < yr.size(); ++j) xr.push_back(centres->data[n - 1 - static_cast<int32_t>(j)]);
  left = FitTailWindow(xl.data(), yl.data(), static_cast<int32_t>(yl.size()));
  right = FitTailWindow(xr.data(), yr.data(), static_cast<int32_t>(yr.size()));
}

namespace {

int TailClass(const std::vector<double>& x, int32_t n) {
  if (n <= 20) return 2;
  // Still above 0.1 about ten points before its end, the tail breaks off instead of decaying. This
  // test is reached only with n of 21 or more, so the indices are at least 11.
  if (n <= 40 && x[n - 10] > 0.1 && x[n - 9] > 0.1) return 1;
  return 0;
}

void RepairTail(std::vector<double>& x, int cls, int32_t n) {
  if (cls == 2) {
    // Writes 21 values, 0.5, 0.375, 0.28125 and so on, just enough for the shortest window of
    // FitTailWindow.
    x[0] = 0.5;
    for (int k = 1; k <= 20; ++k) x[k] = 0.75 * x[k - 1];
  } else if (cls == 1) {
    // Replaces the last ten positive points by a decay from x[n - 11]; n is at least 21 in this
    // class, so that point exists.
    for (int32_t k = n - 10; k <= n - 1; ++k) x[k] = 0.75 * x[k - 1];
  }
}

}  // namespace

bool BathtubCurve(const CalibratedCapture& cal, RealArray* centres, RealArray* measured, RealArray* fitted,
                  RealArray* reference) {
  constexpr int32_t nb = kBathtubBins;
  const int32_t l = Numel(cal.series);
  if (l <= 127 || Numel(cal.thresholds) < 1) return false;
  const double* s2 = cal.series->data + 127;
  const int32_t n2 = l - 127;
  const double c0 = ColumnMean(cal.thresholds);
  double m = std::nan("");
  for (int32_t i = 0; i < n2; ++i) {
    const double a = std::fabs(s2[i] - c0);
    if (!std::isnan(a) && (std::isnan(m) || a > m)) m = a;
  }
  if (!(m > 0) || !std::isfinite(m)) return false;  // all of s2 at c0: nothing to histogram
  Scratch s;
  RealArray* edges = s.New();
  if (!edges) return false;
  // Equal reach on both sides of c0 puts it in the middle bin, index 255, which the mirroring of
  // the half-tails relies on.
  LinSpace(c0 - m, c0 + m, nb + 1, edges);
  if (Cols(edges) != nb + 1 || !ResizeArray(centres, 1, nb) || !ResizeArray(measured, 1, nb) ||
      !ResizeArray(fitted, 1, nb) || !ResizeArray(reference, 1, nb))
    return false;
  const double* e = edges->data;
  for (int32_t j = 0; j < nb; ++j) centres->data[j] = (e[j] + e[j + 1]) * 0.5;
  // hist(j) = #(s2 > e(j)) - #(s2 > e(j + 1)): the values in (e(j), e(j + 1)]
  std::vector<double> hist(nb, 0.0);
  // Rounding can spoil the order of the edges when m is tiny beside c0, and lower_bound needs
  // sorted edges; the slower branch counts straight from the definition.
  const bool ascending = std::is_sorted(e, e + nb + 1);
  if (ascending) {
    for (int32_t i = 0; i < n2; ++i) {
      const int64_t below = std::lower_bound(e, e + nb + 1, s2[i]) - e;  // edges < value
      // With three edges below the value, it goes to hist[2]. A value equal to the first edge has
      // none below it and is not counted.
      if (below >= 1 && below <= nb) hist[below - 1] += 1;
    }
  } else {
    std::vector<double> above(nb + 1, 0.0);
    for (int32_t j = 0; j <= nb; ++j)
      for (int32_t i = 0; i < n2; ++i)
        if (s2[i] > e[j]) above[j] += 1;
    for (int32_t j = 0; j < nb; ++j) hist[j] = above[j] - above[j + 1];
  }
  double total = 0;
  for (double h : hist) total += h;
  int32_t k = 0;  // centres <= c0
  for (int32_t j = 0; j < nb; ++j)
    if (centres->data[j] <= c0) ++k;
  if (k < 1 || k > nb || !(total > 0)) return false;
  // one-based K is zero-based kk
  const int32_t kk = k - 1;
  std::vector<double> cnt(nb, 0.0);
  double acc = 0;
  // Sums from the centre outward, so counts grow toward the edge: bins 4, 6, 20 from the edge
  // inward give 30, 26, 20.
  for (int32_t j = kk - 1; j >= 0; --j) {
    acc = j == kk - 1 ? hist[j] : acc + hist[j];
    cnt[j] = acc;
  }
  cnt[kk] = hist[kk];
  acc = 0;
  for (int32_t j = kk + 1; j < nb; ++j) {
    acc = j == kk + 1 ? hist[j] : acc + hist[j];
    cnt[j] = acc;
  }
  // Sums below the centre bin's own count, or below 10, become 0; their quantile is infinite and
  // they stay out of the line fits.
  const double floorCount = std::fmax(hist[kk], 10.0);
  for (double& c : cnt)
    if (c < floorCount) c = 0;
  double* meas = measured->data;
  for (int32_t j = 0; j < nb; ++j) meas[j] = cnt[j] / total;
  // half-tails from the outer edge inward
  std::vector<double> pl(meas, meas + 255), pu(255);
  // Mirrored so that both halves run from the edge inward and share TailClass and RepairTail; the
  // middle bin 255 is in neither.
  for (int32_t j = 0; j < 255; ++j) pu[j] = meas[510 - j];
  const int32_t nl = static_cast<int32_t>(std::count_if(pl.begin(), pl.end(), [](double v) { return v > 0; }));
  const int32_t nu = static_cast<int32_t>(std::count_if(pu.begin(), pu.end(), [](double v) { return v > 0; }));
  const int cl = TailClass(pl, nl), cu = TailClass(pu, nu);
  // A sound half replaces a short or abrupt one. Only when both are poor is each rebuilt by
  // itself.
  if (cl == 0 && cu != 0) {
    pu = pl;
  } else if (cl != 0 && cu == 0) {
    pl = pu;
  } else if (cl != 0 && cu != 0) {
    RepairTail(pl, cl, nl);
    RepairTail(pu, cu, nu);
  }
  for (int32_t j = 0; j < 255; ++j) {
    meas[j] = pl[j];
    meas[510 - j] = pu[j];
  }
  RealArray* q = s.New();
  if (!q || !ResizeArray(q, 1, nb)) return false;
  for (int32_t j = 0; j < nb; ++j) q->data[j] = NormalTailQuantile(meas[j]);
  TailFit left, right;
  FitBathtubTails(q, centres, c0, left, right);
  const double root2 = std::sqrt(2.0);
  for (int32_t j = 0; j < nb; ++j) {
    const double c = centres->data[j];
    // Cutting the line at 0 limits each side's term to 0.5, so the fitted value never exceeds 1.
    const double ql = std::fmax(left.slope * c + left.intercept, 0.0);
    const double qr = std::fmax(right.slope * c + right.intercept, 0.0);
    // 0.5 * erfc(q / sqrt(2)) is the normal upper tail, which undoes NormalTailQuantile: a line
    // value of 3 gives about 0.00135.
    fitted->data[j] = 0.5 * std::erfc(ql / root2) + 0.5 * std::erfc(qr / root2);
    reference->data[j] = 1e-6;
  }
  return true;
}

}  // namespace qsx
