// A scripted terminal for line-editor tests: keys are given up front, the
// output is collected, and a small screen model replays the output so that
// tests can look at what the user would see.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ui/shell/linenoise.h"

class FakeTerminal : public EditorTerminal {
 public:
  explicit FakeTerminal(int cols = 80) : cols_(cols) {}

  void Keys(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  void Type(const std::string& text) {
    for (unsigned char c : text) keys_.push_back(c);
  }

  bool Begin() override {
    ++begins;
    return true;
  }
  void End() override { ++ends; }
  int ReadKey() override {
    if (keys_.empty()) return -1;
    int k = keys_.front();
    keys_.pop_front();
    return k;
  }
  void Write(std::string_view bytes) override { output.append(bytes); }
  int Columns() override { return cols_; }

  bool KeysLeft() const { return !keys_.empty(); }

  // Text of the screen rows after replaying the output (SGR sequences
  // dropped, cursor moves and erasing applied).
  std::vector<std::string> Screen() const;
  // The row the cursor is on, and its column.
  int cursor_row = 0, cursor_col = 0;

  std::string output;
  int begins = 0, ends = 0;

 private:
  int cols_;
  std::deque<int> keys_;
};

inline std::vector<std::string> FakeTerminal::Screen() const {
  std::vector<std::string> rows(1);
  int r = 0, c = 0;
  auto put = [&](char ch) {
    while (static_cast<int>(rows.size()) <= r) rows.emplace_back();
    std::string& row = rows[r];
    if (static_cast<int>(row.size()) < c) row.resize(c, ' ');
    if (static_cast<int>(row.size()) == c) row.push_back(ch);
    else row[c] = ch;
    ++c;
  };
  for (size_t i = 0; i < output.size(); ++i) {
    char ch = output[i];
    if (ch == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      size_t j = i + 2;
      int n = 0;
      bool has_n = false;
      while (j < output.size() && ((output[j] >= '0' && output[j] <= '9') || output[j] == ';')) {
        if (output[j] != ';') {
          n = n * 10 + (output[j] - '0');
          has_n = true;
        }
        ++j;
      }
      if (j >= output.size()) break;
      char f = output[j];
      if (!has_n) n = 1;
      if (f == 'A') r = r - n < 0 ? 0 : r - n;
      else if (f == 'C') c += n;
      else if (f == 'J') {
        if (r < static_cast<int>(rows.size())) {
          rows[r].resize(std::min<size_t>(rows[r].size(), c));
          rows.resize(r + 1);
        }
      } else if (f == 'H') {
        r = 0;
        c = 0;
      }
      i = j;
      continue;
    }
    if (ch == '\r') c = 0;
    else if (ch == '\n') {
      ++r;
      while (static_cast<int>(rows.size()) <= r) rows.emplace_back();
    } else put(ch);
  }
  const_cast<FakeTerminal*>(this)->cursor_row = r;
  const_cast<FakeTerminal*>(this)->cursor_col = c;
  return rows;
}
