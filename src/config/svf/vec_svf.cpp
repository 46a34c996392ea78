#include "config/svf/vec_svf.h"

namespace cfg {

VecSvf::VecSvf() {
  lines_.reserve(65536);
  numbers_.reserve(65536);
  records_.reserve(65536);
}

void VecSvf::InitTapTable() {
  static const char* const kRows[16][3] = {
      {"Test_Logic_Reset", "Run_Test_IDLE", "Test_Logic_Reset"},
      {"Run_Test_IDLE", "Run_Test_IDLE", "Select_DR_Scan"},
      {"Select_DR_Scan", "Capture_DR", "Select_IR_Scan"},
      {"Capture_DR", "Shift_DR", "Exit1_DR"},
      {"Shift_DR", "Shift_DR", "Exit1_DR"},
      {"Exit1_DR", "Pause_DR", "Update_DR"},
      {"Pause_DR", "Pause_DR", "Exit2_DR"},
      {"Exit2_DR", "Shift_DR", "Update_DR"},
      {"Update_DR", "Run_Test_IDLE", "Select_DR_Scan"},
      {"Select_IR_Scan", "Capture_IR", "Test_Logic_Reset"},
      {"Capture_IR", "Shift_IR", "Exit1_IR"},
      {"Shift_IR", "Shift_IR", "Exit1_IR"},
      {"Exit1_IR", "Pause_IR", "Update_IR"},
      {"Pause_IR", "Pause_IR", "Exit2_IR"},
      {"Exit2_IR", "Shift_IR", "Update_IR"},
      {"Update_IR", "Run_Test_IDLE", "Select_DR_Scan"},
  };
  for (const auto& row : kRows) table_.emplace(row[0], std::make_pair(std::string(row[1]), std::string(row[2])));
  lines_.clear();
  numbers_.clear();
  records_.clear();
}

void VecSvf::Step(const VecLine& line) {
  previous_state_ = state_;
  OnVector(line);
  auto it = table_.find(state_);
  // Before InitTapTable (or from an unknown state) the state stays.
  if (it != table_.end()) state_ = line.tms == '0' ? it->second.first : it->second.second;
  if (state_ != previous_state_) lines_.push_back(state_);
}

void VecSvf::OnVector(const VecLine& line) {
  if (state_ == "Shift_DR" || state_ == "Shift_IR") {
    numbers_.push_back(line.number);
    current_field_ = full_field_ ? line.field : std::string(1, line.tdo);
    tdi_text_.push_back(line.tdi);
    tdo_text_ += current_field_;
  } else if (state_ == "Exit1_DR" || state_ == "Exit1_IR") {
    records_.push_back(ShiftRecord{numbers_, tdi_text_, tdo_text_});
    lines_.push_back("TDI " + std::to_string(tdi_text_.size()) + " (" + tdi_text_ + "); ");
    lines_.push_back("TDO " + std::to_string(tdo_text_.size()) + " (" + tdo_text_ + "); ");
    tdi_text_.clear();
    tdo_text_.clear();
    numbers_.clear();
  }
}

}  // namespace cfg
