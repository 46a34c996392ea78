// Small helpers of the eye-core tests: arrays from values and back.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "download/qsx/eyecore/real_array.h"

namespace qsx_test {

struct ArrayDeleter {
  void operator()(qsx::RealArray* a) const { qsx::FreeArray(a); }
};
using Array = std::unique_ptr<qsx::RealArray, ArrayDeleter>;

inline Array Empty() { return Array(qsx::CreateEmptyArray()); }

// rows x cols from values in column-major order
inline Array Make(int rows, int cols, const std::vector<double>& values) {
  Array a(qsx::CreateArray(rows, cols));
  for (size_t i = 0; i < values.size() && i < static_cast<size_t>(rows) * cols; ++i) a->data[i] = values[i];
  return a;
}
inline Array Row(const std::vector<double>& values) { return Make(1, static_cast<int>(values.size()), values); }

inline std::vector<double> Values(const qsx::RealArray* a) {
  return std::vector<double>(a->data, a->data + qsx::Numel(a));
}
inline std::vector<int> Shape(const qsx::RealArray* a) { return {qsx::Rows(a), qsx::Cols(a)}; }

}  // namespace qsx_test
