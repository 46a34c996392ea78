// Dense column-major arrays of doubles and the elementary operations of the
// eye-analysis core.  Every operation writes into a result array supplied by
// the caller (usually an empty one from CreateEmptyArray): it sets the
// result's size, grows its block once with EnsureCapacity and writes every
// element of the new shape.  Inputs are never changed (AssignColumns aside).
// Nothing throws; when growing a result fails, the result is left 0 x 0 and
// nothing is written.
#pragma once

#include <cstdint>

namespace qsx {

struct RealArray {
  double* data = nullptr;      // elements, (r, c) at r + c * rows
  int32_t* size = nullptr;     // dimCount extents
  int32_t capacity = 0;        // doubles allocated at data
  int32_t dimCount = 0;
  bool ownsData = true;
};

// Lifecycle
RealArray* CreateArray(int32_t rows, int32_t cols);  // rows x cols zeros (null on failure)
RealArray* CreateEmptyArray();                       // 0 x 0, no block
void EnsureCapacity(RealArray* a, int32_t oldNumel);
void FreeArray(RealArray*& a);

// Shape helpers (an absent array has no rows, columns or elements)
int32_t Rows(const RealArray* x);
int32_t Cols(const RealArray* x);
int32_t Numel(const RealArray* x);
// Sets y to rows x cols and grows its block; false (y left 0 x 0) when the
// element count does not fit in 32 bits or memory is exhausted.
bool ResizeArray(RealArray* y, int32_t rows, int32_t cols);
// A double index truncated toward zero into 32 bits (NaN gives 0, values
// beyond the range saturate).
int32_t TruncateIndex(double v);

// Element-wise
void AbsValues(const RealArray* x, RealArray* y);
void SignValues(const RealArray* x, RealArray* y);
void AddScalar(const RealArray* x, double s, RealArray* y);
void ScaleArray(const RealArray* x, double s, RealArray* y);
void AddArrays(const RealArray* x, const RealArray* z, RealArray* y);
void ScaleRows(const RealArray* a, const RealArray* v, RealArray* y);
void GreaterThan(const RealArray* x, double s, RealArray* y);
void NotGreaterThan(const RealArray* x, double s, RealArray* y);
void ReplaceValue(const RealArray* x, double a, double b, RealArray* y);

// Ranges, selections and reshaping (a, b one-based and inclusive)
void ColumnRange(const RealArray* x, double a, double b, RealArray* y);
void RowRange(const RealArray* x, double a, double b, RealArray* y);
void AssignColumns(RealArray* x, double a, double b, const RealArray* z);
void StrideExtract(const RealArray* x, double step, double start, RealArray* y);
void Reshape(const RealArray* x, double r, double c, RealArray* y);
void Transpose(const RealArray* x, RealArray* y);
void FlipRows(const RealArray* x, RealArray* y);
void ConcatColumns(const RealArray* x, const RealArray* z, RealArray* y);

// Differences, sums and reductions
void RowDifference(const RealArray* x, RealArray* y);
void CumulativeSum(const RealArray* x, RealArray* y);
double RowSum(const RealArray* x);
double ColumnMean(const RealArray* x);
double RowMax(const RealArray* x);
double RowMin(const RealArray* x);
int32_t ArrayLength(const RealArray* x);
void FindNonzero(const RealArray* x, RealArray* y);

// Index and coordinate rows
void ColonRange(double a, double d, double b, RealArray* y);
void LinSpace(double a, double b, double n, RealArray* y);

}  // namespace qsx
