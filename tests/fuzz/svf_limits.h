// Keeps the SVF fuzz targets inside their memory: an input that asks for
// many TCKs (RUNTEST 4000000000 TCK and SDR 4000000000 are valid statements
// and cost a byte per TCK) is passed over.  The estimate errs on the large side: tokens are
// cut at blanks, parentheses, ';' and line ends, and once more with the line
// ends removed (lines inside parentheses are joined without a blank).
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qn_fuzz {

inline std::vector<std::string> SvfWords(std::string_view text, bool join_lines) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (join_lines && (c == '\n' || c == '\r')) continue;
    if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == ';' || c == '\n' || c == '\r' || c == '\v' ||
        c == '\f') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

inline double SvfNumber(const std::string& w) {
  const double d = std::strtod(w.c_str(), nullptr);
  double digits = 0;
  size_t i = (w[0] == '+' || w[0] == '-') ? 1 : 0;
  for (; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i) digits = digits * 10 + (w[i] - '0');
  return d > digits ? d : digits;
}

// True when the text may clock more than about a million TCKs.
inline bool SvfTooCostly(std::string_view text) {
  for (bool join : {false, true}) {
    const std::vector<std::string> words = SvfWords(text, join);
    double tcks = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const std::string& k = words[i];
      // A scan with no value clocks its length too ("SDR 600000000 ;").
      if (k == "RUNTEST" || k == "DELAY" || k == "SIR" || k == "SDR") {
        tcks += SvfNumber(words[i + 1]);
      } else if (k == "HIR" || k == "HDR" || k == "TIR" || k == "TDR") {
        if (SvfNumber(words[i + 1]) > 1024) return true;
      }
    }
    if (!(tcks <= 1 << 20)) return true;
  }
  return false;
}

}  // namespace qn_fuzz
