// Walks .vec lines through the IEEE 1149.1 TAP state diagram and writes
// down the states passed and, per completed shift, the TDI bits that went
// in and the expected TDO that came with them.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// One vector line.
struct VecLine {
  char tck = '0';
  char tdi = '0';
  char tms = '0';  // '0' low, anything else high
  char tdo = 'X';
  int number = 0;     // vector number in its file
  std::string field;  // whole expected-data field (full-field mode)
};

// One completed shift.
struct ShiftRecord {
  std::vector<int> numbers;
  std::string tdi;
  std::string tdo;
};

namespace cfg {

class VecSvf {
 public:
  VecSvf();
  virtual ~VecSvf() = default;

  void InitTapTable();
  void SetFullTdoField(bool on) { full_field_ = on; }
  void Step(const VecLine& line);
  virtual void OnVector(const VecLine& line);
  std::vector<std::string> GetSvfLines() const { return lines_; }
  std::vector<ShiftRecord> GetRecords() const { return records_; }
  const std::string& CurrentState() const { return state_; }

 protected:
  std::string state_ = "Test_Logic_Reset";
  std::vector<std::string> lines_;
  std::map<std::string, std::pair<std::string, std::string>> table_;
  std::string tdi_text_;
  std::string tdo_text_;
  std::vector<int> numbers_;
  std::vector<ShiftRecord> records_;
  bool full_field_ = false;
  std::string previous_state_;
  std::string current_field_;
};

}  // namespace cfg
