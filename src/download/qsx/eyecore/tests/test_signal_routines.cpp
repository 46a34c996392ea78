/*
 * Checks the signal routines against small hand-worked inputs: histograms, interpolation, FIR
 * filtering, zero stuffing and line fitting. The faster filter for stuffed input is compared with
 * the plain path, which is ZeroStuff followed by FirFilter, and the summary form is then compared
 * with that faster filter. Random inputs use fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "download/qsx/eyecore/signal_routines.h"
#include "test_helpers.h"

using namespace qsx;
using namespace qsx_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Histogram512, EdgeTable) {
  int32_t counts[512];
  double edges[513];
  {
    std::vector<double> v;
    // The 1001 values span 0 to 1. The bin width 1/512 = 0.001953125 is rounded up to 0.001954, so
    // the last edge is 512 * 0.001954 = 1.000448 and the value 1 falls inside.
    for (int i = 0; i <= 1000; ++i) v.push_back(i * 0.001);
    CountHistogram512(Row(v).get(), counts, edges);
    EXPECT_EQ(edges[0], 0.0);
    EXPECT_DOUBLE_EQ(edges[1] - edges[0], 0.001954);
    EXPECT_DOUBLE_EQ(edges[512], 1.000448);
    int total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(total, 1001);  // the value 1 is counted
  }
  {
    // Equal values have no spread, so the range becomes half a unit to each side. The value 3.0
    // lies 0.5 above the first edge, which is 256 bins of 1/512.
    CountHistogram512(Row(std::vector<double>(9, 3.0)).get(), counts, edges);
    EXPECT_EQ(edges[0], 2.5);
    EXPECT_EQ(edges[512], 3.5);
    EXPECT_EQ(edges[1] - edges[0], 1.0 / 512);
    EXPECT_EQ(counts[256], 9);
  }
  {
    // With no data the edges fall back to the whole numbers 0 to 512.
    CountHistogram512(Row({}).get(), counts, edges);
    for (int k = 0; k <= 512; ++k) ASSERT_EQ(edges[k], k);
    for (int c : counts) ASSERT_EQ(c, 0);
  }
  {
    // NaN (a leading one too) is passed over for the extremes and not counted
    CountHistogram512(Row({kNaN, 1, 2, kNaN, 3}).get(), counts, edges);
    int total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(total, 3);
    EXPECT_EQ(counts[511], 1);  // the largest value equals the last edge
  }
}

TEST(Histogram512, CumulativeFormEndsAtOne) {
  std::mt19937 rng(5);
  std::normal_distribution<double> nd;
  std::vector<double> v(1000);
  for (double& x : v) x = nd(rng);
  double f[512], edges[513];
  CumulativeHistogram512(Row(v).get(), f, edges);
  EXPECT_NEAR(f[511], 1.0, 1e-12);
}

TEST(CentreHistogram, MidpointsGoToTheLowerCentreAndEndsAreKept) {
  Array out = Empty();
  // 0.5 and 1.5 lie midway and go to centres 0 and 1. Values far outside join the end centres, and
  // NaN is left out, which gives 2, 1 and 3.
  CentreHistogram(Row({0.5, 1.5, -1e300, 1e300, kNaN, 1.7976931348623157e308, 2}).get(), Row({0, 1, 2}).get(),
                  out.get());
  EXPECT_EQ(Values(out.get()), (std::vector<double>{2, 1, 3}));
}

TEST(LinearInterpolate, OrderEndsAndShortInput) {
  Array y = Empty(), y2 = Empty();
  Array q = Row({-1, 0, 0.25, 1, 2, kNaN, 3});
  LinearInterpolate(Row({0, 1, 2}).get(), Row({0, 4, 8}).get(), q.get(), y.get());
  // Positions outside 0 to 2 and a NaN position give 0 and no extrapolation; 0.25 lies a quarter
  // of the way from 0 to 4, so it gives 1.
  EXPECT_EQ(Values(y.get()), (std::vector<double>{0, 0, 1, 4, 8, 0, 0}));
  // The same points in descending order must give the same answers.
  LinearInterpolate(Row({2, 1, 0}).get(), Row({8, 4, 0}).get(), q.get(), y2.get());
  EXPECT_EQ(Values(y.get()), Values(y2.get()));
  // fewer than two positions (or fewer values than positions): zeros
  LinearInterpolate(Row({1}).get(), Row({5}).get(), Row({1, 1}).get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{0, 0}));
  LinearInterpolate(Row({0, 1, 2}).get(), Row({5, 6}).get(), Row({1.5}).get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{0}));
}

TEST(FirFilter, DirectFormAndDivisor) {
  Array y = Empty();
  // Samples before the first count as zero, so the first output is 0.5 * 2 = 1 and the next is 0.5
  // * 2 + 0.5 * 4 = 3.
  FirFilter(Row({0.5, 0.5}).get(), 1, Row({2, 4, 6}).get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 3, 5}));
  FirFilter(Row({1, 1}).get(), 2, Row({2, 4, 6}).get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 3, 5}));
  FirFilter(Row({1, 1}).get(), 0, Row({2, 4, 6}).get(), y.get());  // 0 leaves b as it is
  EXPECT_EQ(Values(y.get()), (std::vector<double>{2, 6, 10}));
}

TEST(FirFilter, StuffedFormEqualsTheDirectFormBitForBit) {
  std::mt19937 rng(11);
  std::normal_distribution<double> nd;
  struct Case {
    int taps, samples, factor;
    // Number of leading outputs left out of the result, counted at the stuffed rate.
    int64_t skip;
  } cases[] = {{4095, 300, 64, 0}, {4095, 300, 64, 5000}, {130, 97, 64, 1}, {7, 40, 3, 0}, {1, 10, 64, 0},
               {200, 5, 64, 0}};
  for (const Case& c : cases) {
    std::vector<double> b(c.taps), x(c.samples);
    for (double& v : b) v = nd(rng);
    for (double& v : x) v = nd(rng);
    // An exact zero among the samples must give the same bits as the zeros that stuffing inserts.
    x[c.samples / 2] = 0.0;
    Array stuffed = Empty(), direct = Empty(), poly = Empty();
    ZeroStuff(Row(x).get(), c.factor, 0, stuffed.get());
    FirFilter(Row(b).get(), 1, stuffed.get(), direct.get());
    FirFilterStuffed(Row(b).get(), Row(x).get(), c.factor, c.skip, poly.get());
    // For 300 samples, factor 64 and skip 5000 this is 19200 - 5000 = 14200 outputs.
    const int64_t n = static_cast<int64_t>(c.samples) * c.factor - c.skip;
    ASSERT_EQ(Numel(poly.get()), n) << c.taps;
    for (int64_t k = 0; k < n; ++k) {
      const double d = direct->data[k + c.skip], p = poly->data[k];
      // Compared as bytes because == would accept 0.0 for -0.0, and the two forms must agree in
      // the sign too.
      ASSERT_EQ(std::memcmp(&d, &p, sizeof d), 0) << "taps " << c.taps << " output " << k;
    }
    // without holding the outputs: a prefix of them and their extremes
    Array prefix = Empty();
    double hi = 0, lo = 0;
    const int32_t keep = static_cast<int32_t>(n / 3);
    ASSERT_TRUE(FirFilterStuffedSummary(Row(b).get(), Row(x).get(), c.factor, c.skip, keep, prefix.get(), hi, lo));
    ASSERT_EQ(Numel(prefix.get()), keep);
    EXPECT_EQ(std::memcmp(prefix->data, poly->data, keep * sizeof(double)), 0);
    EXPECT_EQ(hi, RowMax(poly.get()));
    EXPECT_EQ(lo, RowMin(poly.get()));
  }
}

TEST(ZeroStuff, RowsAndColumns) {
  Array y = Empty();
  ZeroStuff(Row({1, 2}).get(), 3, 0, y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 0, 0, 2, 0, 0}));
  // Phase 1 puts one zero ahead of each value, and a column input gives a column.
  ZeroStuff(Make(2, 1, {1, 2}).get(), 2, 1, y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{4, 1}));
  EXPECT_EQ(Values(y.get()), (std::vector<double>{0, 1, 0, 2}));
  ZeroStuff(Row({1, 2}).get(), 2, 2, y.get());  // phase outside the factor
  EXPECT_EQ(Numel(y.get()), 0);
}

TEST(FitLine, ExactLinesWhicheverColumnPivots) {
  struct Case {
    std::vector<double> x, y;
    double slope, intercept;
  } cases[] = {
      {{1, 2, 3}, {2, 4, 6}, 2, 0},
      {{0.01, 0.02, 0.03}, {1, 1.5, 2}, 50, 0.5},   // the ones column pivots first
      {{-300, 100, 400, 1e3}, {-599, 201, 801, 2001}, 2, 1},
      {{1, 2}, {3, 3}, 0, 3},
  };
  for (const Case& c : cases) {
    double s = 0, i = 0;
    ASSERT_TRUE(FitLine(Row(c.x).get(), Row(c.y).get(), s, i));
    // The fixed part of the tolerance is needed for the slope 0 case, where the relative part
    // vanishes.
    EXPECT_NEAR(s, c.slope, 1e-12 * std::fabs(c.slope) + 1e-12);
    EXPECT_NEAR(i, c.intercept, 1e-10);
  }
  double s = 0, i = 0;
  // No points, or unequal numbers of x and y, must be reported as failure.
  EXPECT_FALSE(FitLine(Row({}).get(), Row({}).get(), s, i));
  EXPECT_FALSE(FitLine(Row({1, 2}).get(), Row({1}).get(), s, i));
}

}  // namespace
