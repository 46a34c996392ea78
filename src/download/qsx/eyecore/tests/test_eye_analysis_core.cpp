/*
 * Checks the eye-analysis core through its public entries and through the single stages those
 * entries are built from, mostly against values small enough to work out by hand. Tables of rows
 * are built in memory, given to an EyeAnalysisCore, and the column-major arrays it returns are
 * compared by shape and content. Random captures come from one seeded generator and serve where
 * only shapes, refusals or simple properties are checked. Returned arrays belong to the test,
 * which wraps them in Array once the call has succeeded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "download/qsx/eyecore/eye_analysis_core.h"
#include "download/qsx/eyecore/signal_routines.h"
#include "test_helpers.h"
#include "test_support.h"

using namespace qsx;
using namespace qsx_test;

namespace {

using Table = std::vector<std::vector<double>>;

// 98304 one-value rows, all `word`.
Table CounterTable(double word) { return Table(kCounterWords, std::vector<double>{word}); }

// Row and column are zero-based; the column-major layout puts cell (255, 5) of a 512-row map at
// 255 + 5*512 = 2815.
double MapAt(const RealArray* m, int row, int col) { return m->data[row + col * Rows(m)]; }

// A word holds four base-32 fields: 32770 = 1*32^3 + 2 gives 1, 0, 0, 2. The expected cells fit a
// count of 2^f - 1 for a field f below the depth and 0 otherwise, so that word adds 1 + 3 = 4 per
// block and 13 adds 8191.
TEST(CounterEyeMap, WordTable) {
  struct Case {
    double word;
    int depth;
    double cell;  // every cell: 2 blocks x (sum over the word's fields)
  } cases[] = {
      {0, 10, 0},
      {1048575, 10, 0},         // all fields 31
      {32770, 10, 2 * 4},       // fields 1, 0, 0, 2
      {13, 14, 2 * 8191},       // field 3 = 13 at depth 14
      {14, 14, 0},              // the depth itself counts nothing
  };
  for (const Case& c : cases) {
    EyeAnalysisCore core(CounterTable(c.word), c.depth, "");
    RealArray* map = nullptr;
    ASSERT_TRUE(core.ComputeCounterEyeMap(map));
    // Wrapped before the next ASSERT, since a failing ASSERT returns from the test at once.
    Array owned(map);
    ASSERT_EQ(Shape(map), (std::vector<int>{512, 96}));
    for (int i = 0; i < Numel(map); ++i) ASSERT_EQ(map->data[i], c.cell) << c.word;
  }
}

TEST(CounterEyeMap, RowsComeFromTheBlocksAndCodesInOrder) {
  // one word of fields (0, 0, 0, 1) at code 0 of phase 5 in block 2 (upper
  // half, row 255) and at code 255 of phase 7 in block 3 (lower half, row 511)
  Table t = CounterTable(0);
  // The index is block, then phase, then code: each phase takes 256 consecutive words. Code 0 is
  // expected in row 255 and code 255 in row 511, which fits 255 - code for the upper half and 256
  // + code for the lower.
  t[kCounterBlock * 1 + 5 * 256 + 0][0] = 1;
  t[kCounterBlock * 2 + 7 * 256 + 255][0] = 2;
  EyeAnalysisCore core(t, 10, "");
  RealArray* map = nullptr;
  ASSERT_TRUE(core.ComputeCounterEyeMap(map));
  Array owned(map);
  double sum = 0;
  for (int i = 0; i < Numel(map); ++i) sum += map->data[i];
  EXPECT_EQ(MapAt(map, 255, 5), 1);
  EXPECT_EQ(MapAt(map, 511, 7), 3);
  // The two marked cells hold 1 and 3, so a total of 4 shows that no other cell was touched.
  EXPECT_EQ(sum, 4);
}

TEST(CounterEyeMap, UnpackPlacesTheFieldsOfEachBlock) {
  // Q = 2 words per block; block k's word i gives F_k(4i .. 4i + 3)
  Array x = Make(8, 1, {32770, 1048575, 1, 2, 3, 4, 5, -32770});
  Array f[4] = {Empty(), Empty(), Empty(), Empty()};
  RealArray* out[4] = {f[0].get(), f[1].get(), f[2].get(), f[3].get()};
  ASSERT_TRUE(UnpackCounterWords(x.get(), out));
  EXPECT_EQ(Values(f[0].get()), (std::vector<double>{1, 0, 0, 2, 31, 31, 31, 31}));
  EXPECT_EQ(Values(f[1].get()), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 2}));
  EXPECT_EQ(Values(f[3].get()), (std::vector<double>{0, 0, 0, 5, -1, 0, 0, -2}));  // rem keeps the sign
  EXPECT_EQ(Shape(f[2].get()), (std::vector<int>{8, 1}));
  // Six words do not divide into four equal blocks, so the unpacking is refused.
  Array odd = Make(6, 1, {});
  EXPECT_FALSE(UnpackCounterWords(odd.get(), out));
}

// Covers one row too few, one row with a second value in an otherwise right table, and no rows at
// all.
TEST(CounterEyeMap, RefusesATableOfAnotherShape) {
  Table shortTable(kCounterWords - 1, std::vector<double>{0});
  Table wide = CounterTable(0);
  wide[100].push_back(1);
  for (const Table& t : {shortTable, wide, Table{}}) {
    EyeAnalysisCore core(t, 10, "");
    // A non-null start value proves that a refusal sets the pointer to null rather than leaving it
    // as it was. The value is never dereferenced.
    RealArray* map = reinterpret_cast<RealArray*>(1);
    EXPECT_FALSE(core.ComputeCounterEyeMap(map));
    EXPECT_EQ(map, nullptr);
  }
}

TEST(CounterEyeMap, Axes) {
  double lo = 0, hi = 0;
  EyeAnalysisCore::GetPhaseAxisRange(96, lo, hi);
  EXPECT_EQ(lo, -0.75);
  EXPECT_EQ(hi, 0.75);
  lo = hi = 0;
  EyeAnalysisCore::GetOffsetAxisRange(512, lo, hi);
  EXPECT_EQ(lo, -400);
  EXPECT_EQ(hi, 400);
  // The start values are uneven on purpose: finding them again afterwards shows that neither end
  // was written for a single-point axis.
  lo = -0.1, hi = 0.2;
  EyeAnalysisCore::GetPhaseAxisRange(1, lo, hi);  // the coordinate is not a number
  EXPECT_EQ(lo, -0.1);
  EXPECT_EQ(hi, 0.2);
}

TEST(EyeAnalysisCore, SampleMatrixAndArraysOutlivingTheCore) {
  EXPECT_EQ(EyeAnalysisCore({}, 1, "").GetSampleMatrix(), nullptr);
  Array m(EyeAnalysisCore({{1, 2, 3}, {4}, {5, 6, 7}}, 1, "").GetSampleMatrix());
  // The second row is shorter than the first and comes out as zeros throughout; its 4 is not kept.
  // Read in column order, the first column is therefore 1, 0, 5.
  EXPECT_EQ(Values(m.get()), (std::vector<double>{1, 0, 5, 2, 0, 6, 3, 0, 7}));
  RealArray* map = nullptr;
  {
    // The core is destroyed at the end of this block and the map is read after it, so the result
    // may not point into the core. Each field of 1 counts 1, and two blocks make 2.
    EyeAnalysisCore core(CounterTable(1), 10, "");
    ASSERT_TRUE(core.ComputeCounterEyeMap(map));
  }
  Array owned(map);
  EXPECT_EQ(map->data[0], 2);
}

// An NRZ capture of rows x n samples: +-1 with noise, per-lane gain.
Table Capture(int rows, int n, unsigned seed) {
  // A fixed seed repeats the capture from run to run, but the standard leaves the distributions'
  // algorithms open, so values can differ between standard libraries. Tests should not rely on
  // exact samples.
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.15);
  std::bernoulli_distribution bit(0.5);
  Table t(rows, std::vector<double>(n));
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < n; ++i) t[r][i] = (1 + 0.1 * i) * ((bit(rng) ? 1 : -1) + noise(rng));
  return t;
}

TEST(Calibration, AllPositiveLaneAndSingleLane) {
  // lane 2 never reaches zero: no low mean, gain 0, samples become MH or ML
  Table t = Capture(400, 2, 3);
  // Folding the lane upwards leaves 0.5 as its smallest possible sample, so none is negative.
  for (auto& row : t) row[1] = std::fabs(row[1]) + 0.5;
  Array d(EyeAnalysisCore(t, 2, "").GetSampleMatrix());
  CalibratedCapture cal;
  ASSERT_TRUE(NormaliseCapture(d.get(), 2, ThresholdRule::kFree, cal));
  ASSERT_EQ(Numel(cal.series), 800);
  for (int m = 0; m < 400; ++m) {
    // The series interleaves the lanes row by row, so with two lanes the odd indices belong to
    // lane 2.
    const double v = cal.series->data[2 * m + 1];
    ASSERT_TRUE(v == cal.mh || v == cal.ml) << m;
  }
  cal.Free();
  // The lane count may be smaller than the number of columns: one lane of the two gives 400 values
  // instead of 800.
  ASSERT_TRUE(NormaliseCapture(d.get(), 1, ThresholdRule::kClamped, cal));
  EXPECT_EQ(Numel(cal.series), 400);
  cal.Free();
  // The matrix has two columns, so 0 and 3 lie just outside the accepted range. The refusal leaves
  // the structure, freed just before, without a series.
  EXPECT_FALSE(NormaliseCapture(d.get(), 0, ThresholdRule::kFree, cal));
  EXPECT_FALSE(NormaliseCapture(d.get(), 3, ThresholdRule::kFree, cal));
  EXPECT_EQ(cal.series, nullptr);
}

class WaveformEntries : public ::testing::Test {
 protected:
  // The counter gives each file a new name, so a later call does not overwrite the filter an
  // earlier path refers to. The files lie in the fixture's directory and must outlast the core
  // that reads them.
  std::string FilterFile(const std::string& text) {
    const auto p = dir_ / ("f" + std::to_string(files_++) + ".txt");
    qn_test::WriteFile(p, text);
    return p.string();
  }
  qn_test::TempDir dir_;
  int files_ = 0;
};

TEST_F(WaveformEntries, RefuseWhatTheyCannotComputeOn) {
  const std::string good = FilterFile("0.5 1 0.5\n");
  const Table enough = Capture(200, 32, 1);  // L = 6400
  // Each case spoils one input and keeps the others acceptable, so the refusal can be put down to
  // that input. The length case sits close to the limit: 148 rows of 32 give 4736 samples, while
  // 149 would give 4768 and pass 4766.
  struct Case {
    const char* what;
    Table table;
    int n;
    std::string filter;
  } cases[] = {
      {"empty table", {}, 4, good},
      {"N of 0", enough, 0, good},
      {"N above the row length", enough, 33, good},
      {"L below 4766", Capture(148, 32, 2), 32, good},  // 4736 samples
      {"missing filter", enough, 32, (dir_ / "none.txt").string()},
      {"two data lines", enough, 32, FilterFile("1 2\n3 4\n")},
      {"empty line first", enough, 32, FilterFile("\n1 2\n")},
      {"zero columns", enough, 32, FilterFile("\n")},
      {"no data line", enough, 32, FilterFile("# nothing\n")},
      {"a NaN coefficient", enough, 32, FilterFile("1 nan 1\n")},
      {"an infinite coefficient", enough, 32, FilterFile("1 -inf 1\n")},
  };
  for (const Case& c : cases) {
    EyeAnalysisCore core(c.table, c.n, c.filter);
    RealArray *map = nullptr, *levels = nullptr;
    EXPECT_FALSE(core.ComputeAdcEyeMap(map, levels)) << c.what;
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(levels, nullptr);
  }
  // the bathtub needs no filter, but the same table shape
  for (int n : {0, 33}) {
    // The rows hold 32 values, so 0 and 33 are the nearest counts outside the range.
    RealArray *c = nullptr, *m = nullptr, *f = nullptr, *r = nullptr;
    EXPECT_FALSE(EyeAnalysisCore(enough, n, "").ComputeAdcBathtub(c, m, f, r));
  }
  RealArray *c = nullptr, *m = nullptr, *f = nullptr, *r = nullptr;
  EXPECT_FALSE(EyeAnalysisCore({}, 1, "").ComputeAdcBathtub(c, m, f, r));
  // every calibrated value at the mean threshold: nothing to histogram
  Table flat(300, std::vector<double>(4, 0.0));
  EXPECT_FALSE(EyeAnalysisCore(flat, 4, "").ComputeAdcBathtub(c, m, f, r));
  EXPECT_EQ(c, nullptr);
}

// The shapes are fixed by the analysis and not by the capture: 2001 levels by 320 phases for the
// map, 511 points for each bathtub row. The same core serves both entries, one after the other.
TEST_F(WaveformEntries, ShapesOfAnAcceptedCapture) {
  EyeAnalysisCore core(Capture(200, 32, 4), 32, FilterFile("0.25 0.5 0.25\n"));
  RealArray *map = nullptr, *levels = nullptr;
  ASSERT_TRUE(core.ComputeAdcEyeMap(map, levels));
  Array m(map), v(levels);
  EXPECT_EQ(Shape(map), (std::vector<int>{2001, 320}));
  EXPECT_EQ(Shape(levels), (std::vector<int>{1, 2001}));
  RealArray *c = nullptr, *ms = nullptr, *f = nullptr, *r = nullptr;
  ASSERT_TRUE(core.ComputeAdcBathtub(c, ms, f, r));
  Array a1(c), a2(ms), a3(f), a4(r);
  for (RealArray* x : {c, ms, f, r}) EXPECT_EQ(Shape(x), (std::vector<int>{1, 511}));
  for (int j = 0; j < 511; ++j) ASSERT_EQ(r->data[j], 1e-6);
}

TEST(WaveformStages, LevelAxisAndShortWaveform) {
  Array v = Empty();
  ASSERT_TRUE(LevelAxis(Row({0.1, 0.4999, -0.5001}).get(), v.get()));
  // 60 * -0.5001 is -30.006, which rounds down to -31; at the top, 60 * 0.4999 is 29.994 and the
  // last of the 2001 levels is 30/60. The axis thus reaches outwards to whole sixtieths.
  EXPECT_EQ(v->data[0], std::floor(60 * -0.5001) / 60);
  EXPECT_EQ(v->data[0], -31.0 / 60);
  EXPECT_EQ(v->data[2000], 30.0 / 60);
  EXPECT_FALSE(LevelAxis(Row({}).get(), v.get()));

  // fewer than 320 values of W: nothing used, no crossings, q = 319, zero map
  Array w = Row(std::vector<double>(319, 0.25));
  // With one value short of 320 there is no full period to use. The following stages must still
  // accept the empty waveform and return arrays of their normal size, filled with zeros.
  EXPECT_EQ(UsedLength(w.get()), 0);
  Array x = Empty(), t = Empty(), p = Empty(), e = Empty();
  ASSERT_TRUE(InterpolateWaveform(w.get(), 0, x.get()));
  EXPECT_EQ(Numel(x.get()), 0);
  ASSERT_TRUE(CrossingMarks(x.get(), t.get()));
  ASSERT_TRUE(CrossingsPerPhase(t.get(), p.get()));
  EXPECT_EQ(Numel(p.get()), 319);
  EXPECT_EQ(RowSum(p.get()), 0);
  EXPECT_EQ(ReferencePhase(p.get()), 319);
  ASSERT_TRUE(AccumulateEyeMap(x.get(), v.get(), 319, e.get()));
  EXPECT_EQ(Shape(e.get()), (std::vector<int>{2001, 320}));
  for (int i = 0; i < Numel(e.get()); ++i) ASSERT_EQ(e->data[i], 0);
}

// The expected values fit one rule: q is the largest j whose running count does not exceed half
// the total, or 0 if there is none. With single crossings at 10 and 20, half is 1 and the sum
// stays at 1 up to j = 19. With no crossings, as in the test above, it gives 319.
TEST(WaveformStages, ReferencePhaseTable) {
  struct Case {
    std::vector<std::pair<int, double>> crossings;  // (j, count)
    int q;
  } cases[] = {
      {{{2, 10}}, 1},
      {{{319, 4}}, 318},
      {{{1, 10}, {200, 3}}, 0},  // the first phase holds more than half
      {{{10, 1}, {20, 1}}, 19},
  };
  for (const Case& c : cases) {
    Array p = Row(std::vector<double>(319, 0));
    // The phases j are one-based, hence the shift by one.
    for (auto [j, n] : c.crossings) p->data[j - 1] = n;
    EXPECT_EQ(ReferencePhase(p.get()), c.q);
  }
  // crossings at positions p, p + 320, ... of T give q = p - 1
  for (int pos : {2, 77, 319}) {
    Array t = Row(std::vector<double>(320 * 6, 0));
    // Six periods carry one crossing each, at zero-based index pos, which counts for one-based
    // phase pos. For pos = 2 all six fall on phase 2, so q is 1.
    for (int k = pos; k < 320 * 6; k += 320) t->data[k] = 1;
    Array p = Empty();
    ASSERT_TRUE(CrossingsPerPhase(t.get(), p.get()));
    EXPECT_EQ(ReferencePhase(p.get()), pos - 1);
  }
}

TEST(Bathtub, TailFitWindows) {
  // points on a line: that line, whichever window wins
  std::vector<double> x(60), y(60);
  for (int i = 0; i < 60; ++i) {
    x[i] = 0.01 * i;
    y[i] = 7 - 3 * x[i];
  }
  TailFit f = FitTailWindow(x.data(), y.data(), 60);
  EXPECT_NEAR(f.slope, -3, 1e-9);
  EXPECT_NEAR(f.intercept, 7, 1e-9);
  // On an exact line the windows differ only by rounding error, so which one wins is not fixed and
  // only the range for 60 points is checked.
  EXPECT_GE(f.window, 1);
  EXPECT_LE(f.window, 20);
  // 20 points or fewer: the flat line
  f = FitTailWindow(x.data(), y.data(), 20);
  EXPECT_EQ(f.window, 1);
  EXPECT_EQ(f.slope, 0);
  EXPECT_EQ(f.intercept, 0);
  EXPECT_EQ(f.error, 0);
  // the earliest window with the smallest error wins: a kink makes the
  // shortest window (the last 21 points, all on the line) best
  std::vector<double> yk = y;
  // Lifting indices 0 to 38 leaves 39 to 59, exactly 21 points, on the line. A longer window takes
  // in at least one lifted point and fits worse.
  for (int i = 0; i < 39; ++i) yk[i] += 0.5;
  f = FitTailWindow(x.data(), yk.data(), 60);
  EXPECT_EQ(f.window, 1);
  EXPECT_NEAR(f.slope, -3, 1e-9);
}

// Zero, one, values outside that range and NaN share one answer, positive infinity, even at 1
// where the curve itself falls towards negative infinity. The loose bound at 0.5 leaves room for
// an approximation, while the halves must mirror each other exactly.
TEST(Bathtub, QuantileEnds) {
  EXPECT_EQ(NormalTailQuantile(0), INFINITY);
  EXPECT_EQ(NormalTailQuantile(1), INFINITY);
  EXPECT_EQ(NormalTailQuantile(-1), INFINITY);
  EXPECT_EQ(NormalTailQuantile(std::nan("")), INFINITY);
  EXPECT_NEAR(NormalTailQuantile(0.5), 0, 1e-3);
  EXPECT_EQ(NormalTailQuantile(0.9), -NormalTailQuantile(0.1));
}

}  // namespace
