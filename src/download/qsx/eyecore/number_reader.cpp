/*
 * Turns a text file into a column-major matrix. Lines are split at blanks, each token is converted
 * by its leading numeric part, and the gathered rows are copied into one array that the caller
 * releases with FreeArray. ReadNumberRows stops at the first failure but leaves rows already
 * appended in the caller's vector, while ReadNumberMatrix then returns null.
 */
#include "download/qsx/eyecore/number_reader.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

namespace qsx {

bool ParseLeadingNumber(const std::string& token, double& value) {
  const char* p = token.data();
  const char* end = p + token.size();
  // from_chars takes a leading '-' but not '+', so the sign is handled here; without the
  // second-sign test "+-5" would pass as -5.
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
    if (p < end && (*p == '+' || *p == '-')) return false;  // one sign only
  }
  std::from_chars_result r{};
  double v = 0;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // The hex format expects no prefix, so "0x1F" is read from "1F" and gives 31.
    r = std::from_chars(p + 2, end, v, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument) {
      // "0x" without hexadecimal digits: the leading 0 is the number
      v = 0;
      r.ec = std::errc();
    }
  } else {
    r = std::from_chars(p, end, v, std::chars_format::general);
  }
  // r.ptr is not looked at, so trailing text is ignored: "12.5ms" gives 12.5. On failure value
  // keeps its old content.
  if (r.ec != std::errc()) return false;  // no numeric part, or out of range
  value = negative ? -v : v;
  return true;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> SplitTokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) tokens.emplace_back(line, start, i - start);
  }
  return tokens;
}

}  // namespace

bool ReadNumberRows(const std::string& path, std::vector<std::vector<double>>& rows) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  size_t count = 0;  // 0: not fixed yet
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('#') != std::string::npos) continue;
    const std::vector<std::string> tokens = SplitTokens(line);
    if (count == 0)
      count = tokens.size();
    else if (tokens.size() != count)
      return false;
    std::vector<double> row;
    row.reserve(tokens.size());
    for (const std::string& t : tokens) {
      double v = 0;
      if (!ParseLeadingNumber(t, v)) return false;
      row.push_back(v);
    }
    rows.push_back(std::move(row));
  }
  // getline also stops on a read error, which must not pass for the end of the file.
  return !in.bad();
}

RealArray* ReadNumberMatrix(const std::string& path) {
  std::vector<std::vector<double>> rows;
  if (!ReadNumberRows(path, rows)) return nullptr;
  return MatrixOfRows(rows);
}

RealArray* MatrixOfRows(const std::vector<std::vector<double>>& rows) {
  if (rows.empty()) return nullptr;
  const size_t r = rows.size(), c = rows.front().size();
  if (r > 2147483647u || c > 2147483647u || static_cast<unsigned long long>(r) * c > 2147483647u) return nullptr;
  RealArray* m = CreateArray(static_cast<int32_t>(r), static_cast<int32_t>(c));
  if (!m) return nullptr;
  // Row lists become columns in storage: with 2 rows, element (1, 2) lands at 1 + 2 * 2 = 5.
  for (size_t i = 0; i < r; ++i)
    if (rows[i].size() == c)
      for (size_t j = 0; j < c; ++j) m->data[i + j * r] = rows[i][j];
  return m;
}

}  // namespace qsx
