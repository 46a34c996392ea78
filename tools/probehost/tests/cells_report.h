// The cells a table test over families ran and skipped, printed when the
// test ends: "[cell] <command> x <family>: ran" or ": skipped, <reason>".
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace qn_test {

// The cells of one command, printed when the test ends.
class Cells {
 public:
  explicit Cells(std::string command) : command_(std::move(command)) {}
  ~Cells() {
    std::printf("[cells] %s: ran %zu, skipped %zu\n", command_.c_str(), ran_.size(), skipped_.size());
    for (const auto& r : ran_) std::printf("[cell] %s x %s: ran\n", command_.c_str(), r.c_str());
    for (const auto& s : skipped_)
      std::printf("[cell] %s x %s: skipped, %s\n", command_.c_str(), s.first.c_str(), s.second.c_str());
  }
  void Ran(const std::string& family) { ran_.push_back(family); }
  void Skipped(const std::string& family, const std::string& why) { skipped_.emplace_back(family, why); }
  size_t ran() const { return ran_.size(); }

 private:
  std::string command_;
  std::vector<std::string> ran_;
  std::vector<std::pair<std::string, std::string>> skipped_;
};

}  // namespace qn_test
