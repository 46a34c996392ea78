#include "download/qsx/eyecore/signal_routines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qsx {

namespace {

constexpr double kRealMin = 2.2250738585072014e-308;

// Position low (0-based) with e[low] <= v < e[high] by halving; e has
// positions lo..hi, with e[lo] <= v assumed.
int64_t HalvingSearch(const double* e, int64_t low, int64_t high, double v) {
  while (high > low + 1) {
    const int64_t mid = low / 2 + high / 2 + ((low % 2 == 1 && high % 2 == 1) ? 1 : 0);
    if (e[mid] <= v)
      low = mid;
    else
      high = mid;
  }
  return low;
}

}  // namespace

double Spacing(double v) {
  const double a = std::fabs(v);
  if (!std::isfinite(a)) return std::nan("");
  if (a <= kRealMin) return 4.9406564584124654e-324;
  int e = 0;
  std::frexp(a, &e);
  return std::ldexp(1.0, e - 53);
}

void CountHistogram512(const RealArray* x, int32_t* counts, double* edges) {
  const int32_t n = Numel(x);
  std::fill(counts, counts + 512, 0);
  if (n == 0) {
    for (int k = 0; k <= 512; ++k) edges[k] = k;
    return;
  }
  const double* v = x->data;
  // The extremes start at the first value that is a number, so that a
  // leading NaN does not hide the data's range.
  int32_t first = 0;
  while (first + 1 < n && std::isnan(v[first])) ++first;
  double lo = v[first], hi = v[first];
  for (int32_t i = first + 1; i < n; ++i) {
    if (v[i] < lo)
      lo = v[i];
    else if (v[i] > hi)
      hi = v[i];
  }
  const double scale = std::fmax(std::fabs(lo), std::fabs(hi));
  const double range = hi - lo;
  const double raw = std::fmax(range / 512, Spacing(scale));
  double left, right, w;
  if (range > std::fmax(std::sqrt(Spacing(scale)), kRealMin)) {
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    w = p * std::floor(raw / p);
    left = std::fmax(std::fmin(w * std::floor(lo / w), lo), -kRealMax);
    const double ll = (hi - left) / 512;
    const double ul = (hi - left) / 511;
    const double p10 = std::pow(10.0, std::floor(std::log10(ul - ll)));
    w = p10 * std::ceil(ll / p10);
    right = std::fmin(std::fmax(left + 512 * w, hi), kRealMax);
  } else {
    const double r = std::fmax(1.0, std::ceil(512 * Spacing(scale)));
    left = std::floor(2 * (lo - r / 4)) / 2;
    right = std::ceil(2 * (hi + r / 4)) / 2;
    w = (right - left) / 512;
  }
  edges[0] = left;
  for (int k = 1; k <= 511; ++k) edges[k] = left + k * w;
  edges[512] = right;
  const double e0 = edges[0], last = edges[512], width = edges[1] - edges[0];
  for (int32_t i = 0; i < n; ++i) {
    const double t = v[i];
    if (!(t >= e0 && t <= last)) continue;  // outside or NaN
    const double g = std::ceil((t - e0) / width);
    if (g >= 1 && g <= 512) {
      const int gi = static_cast<int>(g);
      if (edges[gi - 1] <= t && t < edges[gi]) {
        ++counts[gi - 1];
        continue;
      }
    }
    // one-based positions 1..513 over edges[0..512]
    const int64_t low = HalvingSearch(edges - 1, 1, 513, t);
    ++counts[low - 1];
  }
}

void CumulativeHistogram512(const RealArray* x, double* fractions, double* edges) {
  int32_t counts[512];
  CountHistogram512(x, counts, edges);
  const double n = Numel(x);
  double acc = 0;
  for (int k = 0; k < 512; ++k) {
    acc = k == 0 ? counts[0] / n : acc + counts[k] / n;
    fractions[k] = acc;
  }
}

void CentreHistogramEdges(const RealArray* c, RealArray* edges) {
  const int32_t m = Cols(c) > 0 && Rows(c) > 0 ? Cols(c) : 0;
  if (!ResizeArray(edges, 1, m + 1)) return;
  double* e = edges->data;
  e[0] = -kRealMax;
  e[m] = kRealMax;
  for (int32_t k = 1; k <= m - 1; ++k) {
    const double prev = c->data[static_cast<int64_t>(k - 1) * Rows(c)];
    const double cur = c->data[static_cast<int64_t>(k) * Rows(c)];
    const double mid = prev + (cur - prev) * 0.5;
    e[k] = mid + Spacing(mid);
  }
}

void CountOverCentreEdges(const double* y, int64_t n, const RealArray* edges, double* bins) {
  const int32_t m = Cols(edges) - 1;
  if (m < 1) return;
  const double* e = edges->data;
  // Strictly ascending edges give each value one bin, so a guess from the
  // mean spacing of the interior edges, moved to the bin that holds the
  // value, finds what the halving search finds.
  bool strict = m >= 3;
  for (int32_t k = 0; k < m && strict; ++k) strict = e[k] < e[k + 1];
  const double step = strict ? (e[m - 1] - e[1]) / (m - 2) : 0.0;
  strict = strict && std::isfinite(step) && step > 0;
  for (int64_t i = 0; i < n; ++i) {
    const double v = y[i];
    if (e[0] <= v && v < e[m]) {
      int64_t k;
      if (strict) {
        const double g = std::floor((v - e[1]) / step) + 1;
        k = g < 0 ? 0 : (g > m - 1 ? m - 1 : static_cast<int64_t>(g));
        while (e[k] > v) --k;
        while (e[k + 1] <= v) ++k;
      } else {
        k = HalvingSearch(e, 0, m, v);
      }
      ++bins[k];
    } else if (v == e[m]) {
      ++bins[m - 1];  // the extra bin m, added onto the last
    }
  }
}

void CentreHistogram(const RealArray* y, const RealArray* c, RealArray* result) {
  RealArray* edges = CreateEmptyArray();
  if (!edges) {
    ResizeArray(result, 0, 0);
    return;
  }
  CentreHistogramEdges(c, edges);
  const int32_t m = Cols(edges) - 1;
  if (ResizeArray(result, 1, m < 0 ? 0 : m)) {
    std::fill(result->data, result->data + Numel(result), 0.0);
    if (Rows(y) >= 1) {
      // the samples of a row: one element per column
      const int32_t ny = Cols(y), ry = Rows(y);
      if (ry == 1) {
        CountOverCentreEdges(y->data, ny, edges, result->data);
      } else {
        for (int32_t k = 0; k < ny; ++k) CountOverCentreEdges(y->data + static_cast<int64_t>(k) * ry, 1, edges, result->data);
      }
    }
  }
  FreeArray(edges);
}

void LinearInterpolate(const RealArray* x, const RealArray* v, const RealArray* q, RealArray* y) {
  const int32_t nq = Rows(q) >= 1 ? Cols(q) : 0;
  if (!ResizeArray(y, 1, nq)) return;
  std::fill(y->data, y->data + nq, 0.0);
  const int32_t n = Rows(x) >= 1 ? Cols(x) : 0;
  const int32_t nv = Numel(v);
  if (n < 2 || nv < n || Rows(x) != 1) return;
  std::vector<double> xs(x->data, x->data + n), vs(v->data, v->data + nv);
  if (xs[0] > xs[1]) {
    std::reverse(xs.begin(), xs.end());
    std::reverse(vs.begin(), vs.end());
  }
  const double first = xs[0], last = xs[n - 1];
  // Over strictly ascending positions the interval of t is unique, so a walk
  // from the previous query's interval finds what the halving search finds.
  bool strict = true;
  for (int32_t k = 0; k + 1 < n && strict; ++k) strict = xs[k] < xs[k + 1];
  int64_t hint = 0;
  for (int32_t i = 0; i < nq; ++i) {
    const double t = q->data[static_cast<int64_t>(i) * Rows(q)];
    if (!(t >= first && t <= last)) continue;
    // one-based positions 1..n; t = x(n) ends at k = n - 1
    int64_t k;
    if (strict) {
      k = hint;
      if (xs[k] > t || (k + 2 < n && xs[k + 2] <= t)) {
        k = HalvingSearch(xs.data() - 1, 1, n, t) - 1;
      } else if (k + 1 < n - 1 && xs[k + 1] <= t) {
        ++k;
      }
      hint = k;
    } else {
      k = HalvingSearch(xs.data() - 1, 1, n, t) - 1;  // zero-based k
    }
    const double r = (t - xs[k]) / (xs[k + 1] - xs[k]);
    const double a = vs[k], b = vs[k + 1];
    double out;
    if (r == 0)
      out = a;
    else if (r == 1)
      out = b;
    else if (a == b)
      out = a;
    else
      out = (1 - r) * a + r * b;
    y->data[i] = out;
  }
}

void FirFilter(const RealArray* b, double a, const RealArray* x, RealArray* y) {
  const int32_t nb = Numel(b);
  const int32_t nx = Rows(x) >= 1 ? Cols(x) : 0;
  if (!ResizeArray(y, 1, nx)) return;
  std::vector<double> h(b ? b->data : nullptr, b ? b->data + nb : nullptr);
  if (std::isfinite(a) && a != 0 && a != 1)
    for (double& c : h) c /= a;
  const double* xv = x ? x->data : nullptr;
  const int64_t rx = Rows(x);
  for (int32_t k = 0; k < nx; ++k) {
    const int32_t terms = std::min(k + 1, nb);
    double acc = 0.0;
    for (int32_t j = 0; j < terms; ++j) acc += h[j] * xv[(k - j) * rx];
    y->data[k] = acc;
  }
}

namespace {

constexpr int kBlock = 16;  // consecutive t of one phase summed together

// acc[q] = sum over i = 0..nr-1 (ascending) of h[i] * x[t0 + q - i], for
// q = 0..15, t0 >= nr - 1: sixteen independent sums, four lanes per vector
// operation.  Without fused multiply-add every lane rounds as the scalar sum
// does; the wider clone is taken where the processor has it.
// The thread sanitizer instruments a clone's resolver, which the loader runs
// before the sanitizer has started (the program would crash at load): one
// plain version there.
#if defined(__SANITIZE_THREAD__)
#define QN_PHASE_CLONES
#else
#define QN_PHASE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
QN_PHASE_CLONES void PhaseBlock(const double* h, int64_t nr, const double* x, int64_t t0, double* acc) {
  typedef double V4 __attribute__((vector_size(32)));
  V4 a[kBlock / 4];
  for (V4& v : a) v = V4{0.0, 0.0, 0.0, 0.0};
  for (int64_t i = 0; i < nr; ++i) {
    const V4 hv = {h[i], h[i], h[i], h[i]};
    const double* xp = x + (t0 - i);
    for (int q = 0; q < kBlock / 4; ++q) {
      V4 xq;
      std::memcpy(&xq, xp + 4 * q, sizeof xq);
      a[q] += hv * xq;
    }
  }
  std::memcpy(acc, a, sizeof a);
}

// Calls emit(k - skip, y(k)) for k = skip .. factor*nx - 1 in ascending k,
// y being the direct-form filter of b over the stuffed series: output
// k = r + factor*t sums b(r + factor*i) * x(t - i) for i = 0, 1, ... (i <= t)
// in ascending i, the direct form's order with its zero terms left out.
template <typename Emit>
void StuffedFir(const RealArray* b, const RealArray* x, int32_t factor, int64_t skip, Emit emit) {
  const int32_t nb = Numel(b);
  const int64_t nx = Numel(x);
  std::vector<std::vector<double>> phase(factor);
  for (int32_t j = 0; j < nb; ++j) phase[j % factor].push_back(b->data[j]);
  const double* xv = x->data;
  std::vector<double> block(static_cast<size_t>(factor) * kBlock);  // [r][q]
  for (int64_t t0 = skip / factor; t0 < nx; t0 += kBlock) {
    const int64_t tb = std::min<int64_t>(kBlock, nx - t0);
    for (int32_t r = 0; r < factor; ++r) {
      const std::vector<double>& h = phase[r];
      const int64_t nr = static_cast<int64_t>(h.size());
      double* acc = block.data() + static_cast<size_t>(r) * kBlock;
      if (tb == kBlock && t0 >= nr - 1) {
        PhaseBlock(h.data(), nr, xv, t0, acc);
      } else {
        for (int64_t q = 0; q < tb; ++q) {
          const int64_t t = t0 + q;
          const int64_t terms = std::min(nr, t + 1);
          double sum = 0.0;
          for (int64_t i = 0; i < terms; ++i) sum += h[i] * xv[t - i];
          acc[q] = sum;
        }
      }
    }
    for (int64_t q = 0; q < tb; ++q)
      for (int32_t r = 0; r < factor; ++r) {
        const int64_t k = r + factor * (t0 + q);
        if (k >= skip) emit(k - skip, block[static_cast<size_t>(r) * kBlock + q]);
      }
  }
}

}  // namespace

void FirFilterStuffed(const RealArray* b, const RealArray* x, int32_t factor, int64_t skip, RealArray* y) {
  if (factor < 1) factor = 1;
  if (skip < 0) skip = 0;
  const int64_t total = static_cast<int64_t>(Numel(x)) * factor;
  const int64_t out = total > skip ? total - skip : 0;
  if (out > 2147483647 || !ResizeArray(y, 1, static_cast<int32_t>(out))) {
    ResizeArray(y, 1, 0);
    return;
  }
  if (out == 0) return;
  double* yv = y->data;
  StuffedFir(b, x, factor, skip, [yv](int64_t i, double v) { yv[i] = v; });
}

bool FirFilterStuffedSummary(const RealArray* b, const RealArray* x, int32_t factor, int64_t skip, int32_t keep,
                             RealArray* prefix, double& largest, double& smallest) {
  largest = smallest = std::nan("");
  if (factor < 1 || skip < 0 || keep < 0) return false;
  const int64_t total = static_cast<int64_t>(Numel(x)) * factor;
  const int64_t out = total > skip ? total - skip : 0;
  if (keep > out || !ResizeArray(prefix, 1, keep)) return false;
  if (out == 0) return true;
  double* pv = prefix->data;
  double hi = std::nan(""), lo = std::nan("");
  // the extremes as RowMax and RowMin find them, in storage order
  StuffedFir(b, x, factor, skip, [&](int64_t i, double v) {
    if (i < keep) pv[i] = v;
    if (std::isnan(v)) return;
    if (std::isnan(hi) || v > hi) hi = v;
    if (std::isnan(lo) || v < lo) lo = v;
  });
  largest = hi;
  smallest = lo;
  return true;
}

void ZeroStuff(const RealArray* x, double factor, double phase, RealArray* y) {
  const int32_t f = TruncateIndex(factor), p = TruncateIndex(phase);
  const int32_t rows = Rows(x), cols = Cols(x);
  const bool alongRow = rows == 1;
  const int64_t n = alongRow ? cols : rows;
  const int64_t m = alongRow ? 1 : cols;
  if (f < 1 || p < 0 || p >= f || n * f > 2147483647) {
    ResizeArray(y, 0, 0);
    return;
  }
  const int32_t nn = static_cast<int32_t>(n * f);
  if (!ResizeArray(y, alongRow ? 1 : nn, alongRow ? nn : cols)) return;
  std::fill(y->data, y->data + Numel(y), 0.0);
  for (int64_t o = 0; o < m; ++o)
    for (int64_t k = 0; k < n; ++k) y->data[p + f * k + o * nn] = x->data[k + o * n];
}

namespace {

// Euclidean norm with scaling against overflow.
double Norm2(const double* v, int64_t n) {
  if (n < 1) return 0.0;
  if (n == 1) return std::fabs(v[0]);
  double scale = 0.0, ssq = 1.0;
  for (int64_t i = 0; i < n; ++i) {
    if (v[i] == 0.0) continue;
    const double a = std::fabs(v[i]);
    if (scale < a) {
      const double r = scale / a;
      ssq = 1.0 + ssq * (r * r);
      scale = a;
    } else {
      const double r = a / scale;
      ssq += r * r;
    }
  }
  return scale * std::sqrt(ssq);
}

// sqrt(x^2 + y^2) without overflow.
double Hypot2(double x, double y) {
  const double xa = std::fabs(x), ya = std::fabs(y);
  const double w = std::fmax(xa, ya), z = std::fmin(xa, ya);
  if (z == 0.0) return w;
  const double r = z / w;
  return w * std::sqrt(1.0 + r * r);
}

// Elementary reflector H = I - tau v v' with H' [alpha; x] = [beta; 0];
// v(1) = 1 is implicit, x is overwritten by v(2..n).
void Reflector(int64_t n, double& alpha, double* x, double& tau) {
  if (n <= 1) {
    tau = 0.0;
    return;
  }
  const double safmin = 1.0020841800044864e-292, rsafmn = 9.9792015476736e291;
  double xnorm = Norm2(x, n - 1);
  if (xnorm == 0.0) {
    tau = 0.0;
    return;
  }
  double beta = -std::copysign(Hypot2(alpha, xnorm), alpha);
  int knt = 0;
  if (std::fabs(beta) < safmin) {
    do {
      ++knt;
      for (int64_t i = 0; i < n - 1; ++i) x[i] *= rsafmn;
      beta *= rsafmn;
      alpha *= rsafmn;
    } while (std::fabs(beta) < safmin && knt < 20);
    xnorm = Norm2(x, n - 1);
    beta = -std::copysign(Hypot2(alpha, xnorm), alpha);
  }
  tau = (beta - alpha) / beta;
  const double s = 1.0 / (alpha - beta);
  for (int64_t i = 0; i < n - 1; ++i) x[i] *= s;
  for (int j = 0; j < knt; ++j) beta *= safmin;
  alpha = beta;
}

// Applies H' = I - tau v v' (v(1) = 1 at v[0]) to c[0..n).
void ApplyReflector(const double* v, int64_t n, double tau, double* c) {
  if (tau == 0.0) return;
  double w = 0.0;
  for (int64_t i = 0; i < n; ++i) w += v[i] * c[i];
  const double t = -tau * w;
  for (int64_t i = 0; i < n; ++i) c[i] += v[i] * t;
}

}  // namespace

bool FitLine(const double* xs, const double* ys, int32_t n, double& slope, double& intercept) {
  slope = 0.0;
  intercept = 0.0;
  if (n < 1) return false;
  const int64_t m = n;
  std::vector<double> a(2 * m), rhs(ys, ys + m);
  for (int64_t i = 0; i < m; ++i) {
    a[i] = xs[i];
    a[m + i] = 1.0;
  }
  double* col[2] = {a.data(), a.data() + m};
  int jpvt[2] = {0, 1};
  double vn1[2] = {Norm2(col[0], m), Norm2(col[1], m)};
  double vn2[2] = {vn1[0], vn1[1]};
  double tau[2] = {0.0, 0.0};
  const double tol3z = 1.4901161193847656e-8;
  const int64_t k = std::min<int64_t>(m, 2);
  for (int64_t i = 0; i < k; ++i) {
    // pivot: the remaining column of largest norm, the first on a tie
    int64_t pvt = i;
    for (int64_t j = i + 1; j < 2; ++j)
      if (std::fabs(vn1[j]) > std::fabs(vn1[pvt])) pvt = j;
    if (pvt != i) {
      for (int64_t r = 0; r < m; ++r) std::swap(col[pvt][r], col[i][r]);
      std::swap(jpvt[pvt], jpvt[i]);
      vn1[pvt] = vn1[i];
      vn2[pvt] = vn2[i];
    }
    Reflector(m - i, col[i][i], col[i] + i + 1, tau[i]);
    if (i < 1) {
      const double aii = col[i][i];
      col[i][i] = 1.0;
      ApplyReflector(col[i] + i, m - i, tau[i], col[1] + i);
      col[i][i] = aii;
    }
    for (int64_t j = i + 1; j < 2; ++j) {
      if (vn1[j] == 0.0) continue;
      const double ratio = std::fabs(col[j][i]) / vn1[j];
      double temp = 1.0 - ratio * ratio;
      temp = std::fmax(temp, 0.0);
      const double q = vn1[j] / vn2[j];
      const double temp2 = temp * (q * q);
      if (temp2 <= tol3z) {
        if (i < m - 1) {
          vn1[j] = Norm2(col[j] + i + 1, m - i - 1);
          vn2[j] = vn1[j];
        } else {
          vn1[j] = 0.0;
          vn2[j] = 0.0;
        }
      } else {
        vn1[j] *= std::sqrt(temp);
      }
    }
  }
  // Q' y, then back substitution with the upper triangle
  for (int64_t i = 0; i < k; ++i) {
    const double aii = col[i][i];
    col[i][i] = 1.0;
    ApplyReflector(col[i] + i, m - i, tau[i], rhs.data() + i);
    col[i][i] = aii;
  }
  for (int64_t j = k - 1; j >= 0; --j) {
    if (rhs[j] == 0.0) continue;
    rhs[j] /= col[j][j];
    const double t = rhs[j];
    for (int64_t i = 0; i < j; ++i) rhs[i] -= t * col[j][i];
  }
  double coef[2] = {0.0, 0.0};
  for (int64_t i = 0; i < k; ++i) coef[jpvt[i]] = rhs[i];
  slope = coef[0];
  intercept = coef[1];
  return true;
}

bool FitLine(const RealArray* x, const RealArray* y, double& slope, double& intercept) {
  const int32_t n = Numel(x);
  if (n < 1 || Numel(y) != n) {
    slope = intercept = 0.0;
    return false;
  }
  return FitLine(x->data, y->data, n, slope, intercept);
}

}  // namespace qsx
