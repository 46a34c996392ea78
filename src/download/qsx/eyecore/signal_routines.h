// Histograms, interpolation, FIR filtering, zero-stuffing and the
// least-squares line of the eye-analysis core.
#pragma once

#include <cstdint>

#include "download/qsx/eyecore/real_array.h"

namespace qsx {

constexpr double kRealMax = 1.7976931348623157e308;

// Spacing of doubles at |v| (the smallest subnormal below the normal range;
// NaN for an infinite or NaN v).
double Spacing(double v);

// 512 bins over round-numbered edges; counts[512], edges[513].
void CountHistogram512(const RealArray* x, int32_t* counts, double* edges);
// The counts divided by the element count of x, summed cumulatively.
void CumulativeHistogram512(const RealArray* x, double* fractions, double* edges);

// Histogram over bin centres: the m + 1 edges between the centres (interior
// ones raised by one spacing), and the counting over prepared edges.
void CentreHistogramEdges(const RealArray* c, RealArray* edges);
// Adds the count of each value of y[0..n) into bins[0..m) (m = cols(edges) - 1).
void CountOverCentreEdges(const double* y, int64_t n, const RealArray* edges, double* bins);
void CentreHistogram(const RealArray* y, const RealArray* c, RealArray* result);

// Values at the query positions q of the piecewise line through (x, v);
// queries outside [x(1), x(n)] or NaN give 0.  Fewer than two positions (or
// fewer values than positions) give all zeros.
void LinearInterpolate(const RealArray* x, const RealArray* v, const RealArray* q, RealArray* y);

// Direct-form FIR: y(k) = sum over j = 1..min(k, nb) of b(j) x(k - j + 1),
// the coefficients divided by a when a is finite, not 0 and not 1.
void FirFilter(const RealArray* b, double a, const RealArray* x, RealArray* y);

// The FIR filter of b (taken as it is) over the series that holds x(k) at
// position factor*k and zeros in between, summed in the direct form's order
// and so equal to it bit for bit, without forming that series.  Only the
// outputs from zero-based position `skip` on are produced:
// y has factor*cols(x) - skip values (1 x 0 when that is not positive).
void FirFilterStuffed(const RealArray* b, const RealArray* x, int32_t factor, int64_t skip, RealArray* y);
// The same outputs without holding them: the first `keep` of them into
// prefix, and the largest and smallest of all (NaN passed over, NaN when
// every output is NaN or there are none).
bool FirFilterStuffedSummary(const RealArray* b, const RealArray* x, int32_t factor, int64_t skip, int32_t keep,
                             RealArray* prefix, double& largest, double& smallest);

void ZeroStuff(const RealArray* x, double factor, double phase, RealArray* y);

// Least-squares line through (x, y) by Householder QR with column pivoting;
// false when there are no points or x and y differ in length.
bool FitLine(const RealArray* x, const RealArray* y, double& slope, double& intercept);
bool FitLine(const double* x, const double* y, int32_t n, double& slope, double& intercept);

}  // namespace qsx
