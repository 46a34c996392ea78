// Reader of whitespace-separated decimal numbers, one row per line; lines
// holding '#' are comments.  Numbers are read the same way in every locale.
#pragma once

#include <string>
#include <vector>

#include "download/qsx/eyecore/real_array.h"

namespace qsx {

// The leading numeric part of a token (sign, decimal or hexadecimal digits,
// fraction, exponent, inf, infinity, nan); false when there is none or the
// value is outside the range of a double.
bool ParseLeadingNumber(const std::string& token, double& value);

// Appends one row per non-comment line; false when the file cannot be
// opened, a token has no numeric part or is out of range, or a line's token
// count differs from the first data line's.
bool ReadNumberRows(const std::string& path, std::vector<std::vector<double>>& rows);

// R x C matrix of the rows (C = length of the first row; a row of another
// length stays zeros); null when there is no row, the size does not fit in
// 32 bits or memory is exhausted.
RealArray* MatrixOfRows(const std::vector<std::vector<double>>& rows);

// MatrixOfRows of the file's rows; null when the read fails or there is no
// row.
RealArray* ReadNumberMatrix(const std::string& path);

}  // namespace qsx
