/*
 * Stores column-major arrays of doubles in calloc blocks and computes on them. An operation
 * typically shapes its result through ResizeArray, which grows the block with EnsureCapacity, and
 * returns before writing if that fails. Extents and capacity are separate, so a result can shrink,
 * keep its block and be reused by later calls. Element-wise operations may write onto their own
 * input, because neither shape nor positions change; operations that move elements or change the
 * shape need a separate result.
 */
#include "download/qsx/eyecore/real_array.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qsx {

namespace {

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// Product of the extents, a negative one counting as 0. Stopping as soon as the product passes the
// 32-bit limit keeps it from overflowing 64 bits: both factors are below 2^31.
int64_t NeededElements(const RealArray* a) {
  int64_t needed = 1;
  for (int32_t d = 0; d < a->dimCount; ++d) {
    const int64_t e = a->size[d] < 0 ? 0 : a->size[d];
    needed *= e;
    if (needed > kMaxInt32) return needed;
  }
  return needed;
}

// Index of row-1 element k of x (a row's elements are k * rows apart).
inline int64_t RowPos(const RealArray* x, int32_t k) { return static_cast<int64_t>(k) * Rows(x); }

// An absent x has shape 0 x 0, so the element loops that follow run zero times and do not read it.
bool SameShapeAs(const RealArray* x, RealArray* y) { return ResizeArray(y, Rows(x), Cols(x)); }

}  // namespace

RealArray* CreateEmptyArray() {
  RealArray* a = new (std::nothrow) RealArray;
  if (!a) return nullptr;
  a->size = static_cast<int32_t*>(std::calloc(2, sizeof(int32_t)));
  if (!a->size) {
    delete a;
    return nullptr;
  }
  a->dimCount = 2;
  return a;
}

RealArray* CreateArray(int32_t rows, int32_t cols) {
  if (rows < 0) rows = 0;
  if (cols < 0) cols = 0;
  const int64_t n = static_cast<int64_t>(rows) * cols;
  if (n > kMaxInt32) return nullptr;
  RealArray* a = CreateEmptyArray();
  if (!a) return nullptr;
  // exactly rows * cols doubles, all 0.0
  if (n > 0) {
    a->data = static_cast<double*>(std::calloc(static_cast<size_t>(n), sizeof(double)));
    // FreeArray copes with the half-built array, since data is still null and free accepts null.
    if (!a->data) {
      FreeArray(a);
      return nullptr;
    }
  }
  a->size[0] = rows;
  a->size[1] = cols;
  a->capacity = static_cast<int32_t>(n);
  return a;
}

// Called after the extents have been changed, so the caller passes the earlier element count,
// which the array no longer shows. Failure is not reported: a caller must compare capacity with
// the count it needs, as ResizeArray does.
void EnsureCapacity(RealArray* a, int32_t oldNumel) {
  if (!a) return;
  const int64_t needed = NeededElements(a);
  if (a->capacity >= needed) return;
  if (needed > kMaxInt32) return;  // cannot be held: the array stays as it was
  // Capacity doubles from at least 16, so needing 100 with 16 goes 32, 64, 128. From 2^30 it jumps
  // to the 32-bit maximum, because another doubling would not fit capacity.
  int64_t newCap = a->capacity > 16 ? a->capacity : 16;
  while (newCap < needed) newCap = newCap < (int64_t{1} << 30) ? newCap * 2 : kMaxInt32;
  double* block = static_cast<double*>(std::calloc(static_cast<size_t>(newCap), sizeof(double)));
  if (!block) return;
  // Clamped to the old capacity, so the copy cannot read past the old block; calloc leaves the
  // remainder zero.
  int64_t keep = oldNumel > 0 ? oldNumel : 0;
  if (keep > a->capacity) keep = a->capacity;
  if (keep > 0 && a->data) std::memcpy(block, a->data, static_cast<size_t>(keep) * sizeof(double));
  // A borrowed block is left to its owner. The array goes on with its own copy, hence ownsData
  // turns true.
  if (a->ownsData) std::free(a->data);
  a->data = block;
  a->capacity = static_cast<int32_t>(newCap);
  a->ownsData = true;
}

// The caller's pointer is set to null, so a second call does nothing; other copies of the pointer
// are left dangling.
void FreeArray(RealArray*& a) {
  if (!a) return;
  if (a->ownsData) std::free(a->data);
  std::free(a->size);
  delete a;
  a = nullptr;
}

int32_t Rows(const RealArray* x) { return x && x->dimCount >= 1 ? x->size[0] : 0; }

int32_t Cols(const RealArray* x) {
  if (!x || x->dimCount < 1) return 0;
  return x->dimCount >= 2 ? x->size[1] : 1;
}

int32_t Numel(const RealArray* x) {
  if (!x) return 0;
  const int64_t n = NeededElements(x);
  // A count beyond 32 bits is given as 0, so loops over Numel do nothing.
  return n > kMaxInt32 ? 0 : static_cast<int32_t>(n);
}

bool ResizeArray(RealArray* y, int32_t rows, int32_t cols) {
  if (!y) return false;
  if (rows < 0) rows = 0;
  if (cols < 0) cols = 0;
  // Must be read before the extents are overwritten. Old elements keep their storage position, not
  // their (r, c): going from 3 rows to 2, the element at index 3 moves from (0, 1) to (1, 1).
  const int32_t old = Numel(y);
  if (y->dimCount != 2 || !y->size) {
    // The new extents are allocated before the old ones are freed, so a failure here leaves y as
    // it was.
    int32_t* s = static_cast<int32_t*>(std::calloc(2, sizeof(int32_t)));
    if (!s) return false;
    std::free(y->size);
    y->size = s;
    y->dimCount = 2;
  }
  y->size[0] = rows;
  y->size[1] = cols;
  EnsureCapacity(y, old);
  // The only sign that EnsureCapacity could not grow the block. Setting 0 x 0 keeps the shape from
  // claiming elements that do not exist; the old block stays for reuse.
  if (static_cast<int64_t>(rows) * cols > y->capacity) {
    y->size[0] = 0;
    y->size[1] = 0;
    return false;
  }
  return true;
}

int32_t TruncateIndex(double v) {
  // Casting NaN or an out-of-range double to an integer is undefined, so these tests come before
  // the cast. 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return kMaxInt32;
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

void AbsValues(const RealArray* x, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  for (int32_t i = 0; i < n; ++i) y->data[i] = std::fabs(x->data[i]);
}

void SignValues(const RealArray* x, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  for (int32_t i = 0; i < n; ++i) {
    const double v = x->data[i];
    // Zero and NaN fall through to v itself, so NaN stays NaN and -0.0 keeps its sign.
    y->data[i] = v < 0 ? -1.0 : (v > 0 ? 1.0 : v);
  }
}

void AddScalar(const RealArray* x, double s, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  for (int32_t i = 0; i < n; ++i) y->data[i] = x->data[i] + s;
}

void ScaleArray(const RealArray* x, double s, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  for (int32_t i = 0; i < n; ++i) y->data[i] = s * x->data[i];
}

void AddArrays(const RealArray* x, const RealArray* z, RealArray* y) {
  // Only the counts are compared: elements pair up by storage position, the result takes x's shape
  // and surplus elements of z are ignored.
  if (Numel(z) < Numel(x)) {
    ResizeArray(y, 0, 0);
    return;
  }
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  for (int32_t i = 0; i < n; ++i) y->data[i] = x->data[i] + z->data[i];
}

void ScaleRows(const RealArray* a, const RealArray* v, RealArray* y) {
  const int32_t rows = Rows(a), cols = Cols(a);
  // v is read as a flat list with one factor per row of a, whatever its own shape.
  if (Numel(v) < rows) {
    ResizeArray(y, 0, 0);
    return;
  }
  if (!SameShapeAs(a, y)) return;
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) {
      const int64_t p = r + static_cast<int64_t>(c) * rows;
      y->data[p] = a->data[p] * v->data[r];
    }
}

void GreaterThan(const RealArray* x, double s, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  for (int32_t i = 0; i < n; ++i) y->data[i] = x->data[i] > s ? 1.0 : 0.0;
}

void NotGreaterThan(const RealArray* x, double s, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  // NaN fails this test as well as the one in GreaterThan, so the two results are not complements
  // where x holds NaN.
  for (int32_t i = 0; i < n; ++i) y->data[i] = x->data[i] <= s ? 1.0 : 0.0;
}

void ReplaceValue(const RealArray* x, double a, double b, RealArray* y) {
  if (!SameShapeAs(x, y)) return;
  const int32_t n = Numel(y);
  // NaN equals nothing, so passing NaN as a replaces nothing.
  for (int32_t i = 0; i < n; ++i) y->data[i] = x->data[i] == a ? b : x->data[i];
}

void ColumnRange(const RealArray* x, double a, double b, RealArray* y) {
  const int32_t ia = TruncateIndex(a), ib = TruncateIndex(b);
  const int32_t rows = Rows(x);
  // Computed in 64 bits because saturated ends would overflow 32.
  int64_t n = ia > ib ? 0 : static_cast<int64_t>(ib) - ia + 1;
  if (n > 0 && (ia < 1 || ib > Cols(x))) n = 0;  // outside x: nothing to take
  if (!ResizeArray(y, rows, static_cast<int32_t>(n))) return;
  if (n == 0) return;
  // Columns lie one after another, so one copy is enough: columns 2 to 4 of a 3-row x are 9
  // doubles from offset 3.
  std::memcpy(y->data, x->data + static_cast<int64_t>(ia - 1) * rows,
              static_cast<size_t>(n * rows) * sizeof(double));
}

void RowRange(const RealArray* x, double a, double b, RealArray* y) {
  const int32_t ia = TruncateIndex(a), ib = TruncateIndex(b);
  const int32_t rows = Rows(x), cols = Cols(x);
  int64_t n = ia > ib ? 0 : static_cast<int64_t>(ib) - ia + 1;
  if (n > 0 && (ia < 1 || ib > rows)) n = 0;
  if (!ResizeArray(y, static_cast<int32_t>(n), cols)) return;
  // A row range is not contiguous in storage, so it is gathered column by column.
  for (int32_t c = 0; c < cols; ++c)
    for (int64_t r = 0; r < n; ++r)
      y->data[r + c * n] = x->data[(ia - 1 + r) + static_cast<int64_t>(c) * rows];
}

void AssignColumns(RealArray* x, double a, double b, const RealArray* z) {
  if (!x || !z) return;
  const int32_t ia = TruncateIndex(a), ib = TruncateIndex(b);
  if (ia > ib) return;
  const int32_t rows = Rows(x);
  const int64_t n = static_cast<int64_t>(ib) - ia + 1;
  // The assignment is done whole or not at all. z is read as consecutive columns of x's height,
  // whatever its own shape.
  if (ia < 1 || ib > Cols(x) || n * rows > Numel(z)) return;  // would reach outside x or z
  for (int64_t k = 0; k < n; ++k)
    for (int32_t r = 0; r < rows; ++r) x->data[r + (ia - 1 + k) * rows] = z->data[r + k * rows];
}

void StrideExtract(const RealArray* x, double step, double start, RealArray* y) {
  const int32_t st = TruncateIndex(step), s0 = TruncateIndex(start);
  const int32_t rows = Rows(x), cols = Cols(x);
  // A single row is one series of cols samples; otherwise each column is a series of its own.
  const bool alongRow = rows == 1;
  const int32_t n = alongRow ? cols : rows;
  const int32_t m = alongRow ? 1 : cols;
  int32_t count = 0;
  // start is zero-based, unlike the range functions. With n = 10, step 3 and start 1 the count is
  // 8 / 3 + 1 = 3, positions 1, 4 and 7.
  if (st >= 1 && s0 >= 0 && s0 < n) count = (n - 1 - s0) / st + 1;
  if (!ResizeArray(y, alongRow ? 1 : count, alongRow ? count : cols)) return;
  for (int32_t o = 0; o < m; ++o)
    for (int32_t k = 0; k < count; ++k)
      y->data[k + static_cast<int64_t>(o) * count] =
          x->data[s0 + static_cast<int64_t>(k) * st + static_cast<int64_t>(o) * n];
}

void Reshape(const RealArray* x, double r, double c, RealArray* y) {
  const int32_t ir = TruncateIndex(r) < 0 ? 0 : TruncateIndex(r);
  const int32_t ic = TruncateIndex(c) < 0 ? 0 : TruncateIndex(c);
  const int64_t n = static_cast<int64_t>(ir) * ic;
  // Asking for fewer elements than x has is allowed and takes the first ones in storage order.
  if (n > Numel(x)) {
    ResizeArray(y, 0, 0);
    return;
  }
  if (!ResizeArray(y, ir, ic)) return;
  if (n > 0) std::memcpy(y->data, x->data, static_cast<size_t>(n) * sizeof(double));
}

void Transpose(const RealArray* x, RealArray* y) {
  const int32_t rows = Rows(x), cols = Cols(x);
  if (!ResizeArray(y, cols, rows)) return;
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r)
      y->data[c + static_cast<int64_t>(r) * cols] = x->data[r + static_cast<int64_t>(c) * rows];
}

void FlipRows(const RealArray* x, RealArray* y) {
  const int32_t rows = Rows(x), cols = Cols(x);
  // If y were x, the upper rows would be overwritten before the lower ones had read them.
  if (!SameShapeAs(x, y)) return;
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r)
      y->data[r + static_cast<int64_t>(c) * rows] = x->data[(rows - 1 - r) + static_cast<int64_t>(c) * rows];
}

void ConcatColumns(const RealArray* x, const RealArray* z, RealArray* y) {
  const int32_t rows = Rows(x);
  // An empty z of any height adds no columns. An empty x has no such exemption: 0 x 0 joined with
  // a 3 x 2 z gives 0 x 0.
  if (Rows(z) != rows && Numel(z) > 0) {
    ResizeArray(y, 0, 0);
    return;
  }
  const int64_t cols = static_cast<int64_t>(Cols(x)) + (Numel(z) > 0 ? Cols(z) : 0);
  if (cols > kMaxInt32 || !ResizeArray(y, rows, static_cast<int32_t>(cols))) return;
  const int32_t nx = Numel(x), nz = Numel(z);
  if (nx > 0) std::memcpy(y->data, x->data, static_cast<size_t>(nx) * sizeof(double));
  if (nz > 0) std::memcpy(y->data + nx, z->data, static_cast<size_t>(nz) * sizeof(double));
}

void RowDifference(const RealArray* x, RealArray* y) {
  const int32_t n = Cols(x);
  // Uses the first row only; 1, 4, 9 gives 3, 5, and fewer than two columns give 1 x 0.
  if (!ResizeArray(y, 1, n < 2 || Rows(x) < 1 ? 0 : n - 1)) return;
  for (int32_t k = 0; k + 1 < n && Rows(x) >= 1; ++k) y->data[k] = x->data[RowPos(x, k + 1)] - x->data[RowPos(x, k)];
}

void CumulativeSum(const RealArray* x, RealArray* y) {
  const int32_t rows = Rows(x), cols = Cols(x);
  if (!SameShapeAs(x, y)) return;
  if (rows == 1) {
    double acc = 0;
    for (int32_t k = 0; k < cols; ++k) {
      // Starting from the first element instead of adding it to 0 preserves a leading -0.0.
      acc = k == 0 ? x->data[0] : acc + x->data[k];
      y->data[k] = acc;
    }
    return;
  }
  for (int32_t c = 0; c < cols; ++c) {
    const int64_t base = static_cast<int64_t>(c) * rows;
    double acc = 0;
    for (int32_t r = 0; r < rows; ++r) {
      acc = r == 0 ? x->data[base] : acc + x->data[base + r];
      y->data[base + r] = acc;
    }
  }
}

double RowSum(const RealArray* x) {
  const int32_t n = Rows(x) >= 1 ? Cols(x) : 0;
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += x->data[RowPos(x, k)];
  return s;
}

double ColumnMean(const RealArray* x) {
  const int32_t n = Cols(x) >= 1 ? Rows(x) : 0;
  double s = 0.0;
  for (int32_t k = 0; k < n; ++k) s += x->data[k];
  // Only the first column is averaged; with no rows this is 0.0 / 0, which gives NaN.
  return s / n;
}

namespace {
// best being NaN means that no number has been seen yet, so NaN elements are skipped and an empty
// or all-NaN row gives NaN.
template <typename Better>
double RowExtreme(const RealArray* x, Better better) {
  const int32_t n = Rows(x) >= 1 ? Cols(x) : 0;
  double best = std::numeric_limits<double>::quiet_NaN();
  for (int32_t k = 0; k < n; ++k) {
    const double v = x->data[RowPos(x, k)];
    if (std::isnan(v)) continue;
    if (std::isnan(best) || better(v, best)) best = v;
  }
  return best;
}
}  // namespace

double RowMax(const RealArray* x) {
  return RowExtreme(x, [](double v, double b) { return v > b; });
}

double RowMin(const RealArray* x) {
  return RowExtreme(x, [](double v, double b) { return v < b; });
}

int32_t ArrayLength(const RealArray* x) {
  const int32_t r = Rows(x), c = Cols(x);
  // Without this, a 0 x 5 array would report length 5 though it holds nothing.
  if (r == 0 || c == 0) return 0;
  return r > c ? r : c;
}

void FindNonzero(const RealArray* x, RealArray* y) {
  // The first pass counts so that y is sized once; the second writes one-based positions. 0, 7, 0,
  // 3 gives 2, 4, and NaN counts as nonzero.
  const int32_t n = Numel(x);
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i)
    if (x->data[i] != 0.0) ++k;
  if (!ResizeArray(y, 1, k)) return;
  k = 0;
  for (int32_t i = 0; i < n; ++i)
    if (x->data[i] != 0.0) y->data[k++] = i + 1.0;
}

void ColonRange(double a, double d, double b, RealArray* y) {
  auto single = [y](double v) {
    if (ResizeArray(y, 1, 1)) y->data[0] = v;
  };
  if (std::isnan(a) || std::isnan(d) || std::isnan(b)) return single(std::nan(""));
  // A zero step or one leading away from b gives 1 x 0, which differs from the 0 x 0 set on
  // failure.
  if (d == 0 || (a < b && d < 0) || (a > b && d > 0)) {
    ResizeArray(y, 1, 0);
    return;
  }
  if ((std::isinf(a) || std::isinf(b)) && (std::isinf(d) || a == b)) return single(std::nan(""));
  // With finite ends, an infinite step reaches nothing beyond a.
  if (std::isinf(d)) return single(a);
  // Whole a and d need no rounding tolerance: 1 to 8 by 2 gives floor(7 / 2) + 1 = 4 elements, 1,
  // 3, 5, 7.
  if (std::floor(a) == a && std::floor(d) == d) {
    const double n = std::floor((b - a) / d) + 1;
    // Written as a negated comparison so that a NaN count is refused too; an infinite b ends here.
    if (!(n <= kMaxInt32) || !ResizeArray(y, 1, n < 0 ? 0 : static_cast<int32_t>(n))) {
      ResizeArray(y, 0, 0);
      return;
    }
    const int32_t cnt = Cols(y);
    for (int32_t k = 0; k < cnt; ++k) y->data[k] = a + k * d;
    return;
  }
  // The step count is rounded to nearest and the end reached is then compared with b. From 0 to 1
  // by 0.4, m is 3 and last about 1.2, beyond b, so one step is dropped: 3 elements ending at 0.8.
  const double m = std::floor((b - a) / d + 0.5);
  double last = a + m * d;
  const double over = d > 0 ? last - b : b - last;
  const double tol = 4.440892098500626e-16 * std::fmax(std::fabs(a), std::fabs(b));
  double n;
  // An end within rounding error of b is taken as b itself. From 0 to 0.3 by 0.1, last comes out
  // slightly above 0.3, and this branch keeps 4 elements with 0.3 exact.
  if (std::fabs(over) < tol) {
    n = m + 1;
    last = b;
  } else if (over > 0) {
    n = m;
    last = a + (m - 1) * d;
  } else {
    n = m + 1;
  }
  if (n < 0) n = 0;
  if (!(n <= kMaxInt32) || !ResizeArray(y, 1, static_cast<int32_t>(n))) {
    ResizeArray(y, 0, 0);
    return;
  }
  const int32_t cnt = Cols(y);
  if (cnt == 0) return;
  double* v = y->data;
  v[0] = a;
  if (cnt >= 2) v[cnt - 1] = last;
  // Filling from both ends towards the middle keeps the last element exact and limits k, and so
  // the rounding error of k * d, to half the length.
  const int32_t h = (cnt - 1) / 2;
  for (int32_t k = 1; k <= h - 1; ++k) {
    v[k] = a + k * d;
    v[cnt - 1 - k] = last - k * d;
  }
  // An even count has two middle elements, one reckoned from each end; an odd count has one, the
  // mean of the ends. For 5 elements h is 2, and the loop has set positions 1 and 3.
  if ((cnt - 1) % 2 == 1) {
    v[h] = a + h * d;
    v[h + 1] = last - h * d;
  } else if (cnt >= 3) {
    v[h] = (a + last) / 2;
  }
}

void LinSpace(double a, double b, double n, RealArray* y) {
  // NaN fails n > 0 and gives an empty row; a fraction is dropped, so 3.7 gives 3 elements.
  const double fm = n > 0 ? std::floor(n) : 0.0;
  if (!(fm <= kMaxInt32) || !ResizeArray(y, 1, static_cast<int32_t>(fm))) {
    ResizeArray(y, 0, 0);
    return;
  }
  const int32_t m = Cols(y);
  // b is stored before a, so a single element is b. Storing the ends directly keeps them free of
  // rounding.
  if (m >= 1) y->data[m - 1] = b;
  if (m >= 2) y->data[0] = a;
  if (m < 3) return;
  const double half = 8.988465674311579e307;
  // With opposite signs and large magnitudes b - a could overflow to infinity, so each end is
  // divided by m - 1 before they are combined.
  const bool apart = (a < 0) != (b < 0);
  if (apart && (std::fabs(a) > half || std::fabs(b) > half)) {
    for (int32_t k = 1; k <= m - 2; ++k) y->data[k] = a + (b / (m - 1)) * k - (a / (m - 1)) * k;
    return;
  }
  const double d = (b - a) / (m - 1);
  for (int32_t k = 1; k <= m - 2; ++k) y->data[k] = a + k * d;
}

}  // namespace qsx
