/*
 * Follows the TAP state from line to line by TMS and gathers the TDI and TDO of each shift.
 * VecSvfStream holds the state and the open shift and reports to a sink; VecSvf owns such a
 * walker, with a Collector as sink that turns the reports into text lines and records. LineRun
 * keeps a shift's line numbers as first, step and count for as long as they are evenly spaced.
 * VecSvf passes lines to its walker only after InitTapTable.
 */
#include "config/svf/vec_svf.h"

namespace cfg {

namespace {

// The values index kStateNames and the rows of kNext, so all three must keep one order. kReset
// must stay 0, the walker's starting state.
enum : uint8_t {
  kReset,
  kIdle,
  kSelectDr,
  kCaptureDr,
  kShiftDr,
  kExit1Dr,
  kPauseDr,
  kExit2Dr,
  kUpdateDr,
  kSelectIr,
  kCaptureIr,
  kShiftIr,
  kExit1Ir,
  kPauseIr,
  kExit2Ir,
  kUpdateIr,
};

const char* const kStateNames[16] = {
    "Test_Logic_Reset", "Run_Test_IDLE", "Select_DR_Scan", "Capture_DR", "Shift_DR", "Exit1_DR",
    "Pause_DR",         "Exit2_DR",      "Update_DR",      "Select_IR_Scan", "Capture_IR", "Shift_IR",
    "Exit1_IR",         "Pause_IR",      "Exit2_IR",       "Update_IR",
};

// Next state for TMS 0 and TMS 1.
const uint8_t kNext[16][2] = {
    {kIdle, kReset},        {kIdle, kSelectDr},    {kCaptureDr, kSelectIr}, {kShiftDr, kExit1Dr},
    {kShiftDr, kExit1Dr},   {kPauseDr, kUpdateDr}, {kPauseDr, kExit2Dr},    {kShiftDr, kUpdateDr},
    {kIdle, kSelectDr},     {kCaptureIr, kReset},  {kShiftIr, kExit1Ir},    {kShiftIr, kExit1Ir},
    {kPauseIr, kUpdateIr},  {kPauseIr, kExit2Ir},  {kShiftIr, kUpdateIr},   {kIdle, kSelectDr},
};

}  // namespace

size_t LineRun::Find(int line) const {
  if (count == 0) return 0;
  if (numbers.empty()) {
    // Step 0 means one number, or the same one repeated, so position 0 is the only answer; it also
    // keeps zero out of the divisions below.
    if (step == 0) return line == first ? 0 : count;
    const int64_t d = static_cast<int64_t>(line) - first;
    if (d % step != 0) return count;
    const int64_t k = d / step;
    return (k >= 0 && k < static_cast<int64_t>(count)) ? static_cast<size_t>(k) : count;
  }
  for (size_t k = 0; k < numbers.size(); ++k)
    if (numbers[k] == line) return k;
  return count;
}

// The second number sets the step. 5, 6, 7 is held as first 5, step 1, count 3; if 9 follows where
// 8 was due, the run is written out as 5, 6, 7, 9 and stays a list until Clear.
void LineRun::Add(int line) {
  if (!numbers.empty()) {
    numbers.push_back(line);
  } else if (count == 0) {
    first = line;
  } else if (count == 1) {
    step = line - first;
  } else if (static_cast<int64_t>(first) + static_cast<int64_t>(count) * step != line) {
    numbers.reserve(count + 1);
    for (uint32_t k = 0; k < count; ++k) numbers.push_back(first + static_cast<int>(k) * step);
    numbers.push_back(line);
  }
  ++count;
}

void VecSvfStream::Step(char tdi, char tms, char tdo, int number, std::string_view field) {
  // The line belongs to the state held before its own TMS is applied, so the line that leaves
  // Shift for Exit1 still adds the last bit.
  if (state_ == kShiftDr || state_ == kShiftIr) {
    open_.lines.Add(number);
    open_.tdi.push_back(tdi);
    if (full_field_) {
      open_.tdo.append(field);
    } else {
      open_.tdo.push_back(tdo);
    }
  } else if (state_ == kExit1Dr || state_ == kExit1Ir) {
    open_.ir = state_ == kExit1Ir;
    // The sink gets the open shift by reference and it is emptied right after, so a sink must copy
    // what it keeps. Going from Capture straight to Exit1 reports a shift of no bits, and a return
    // to Shift by way of Pause starts a new one.
    sink_.OnShift(open_);
    open_.lines.Clear();
    open_.tdi.clear();
    open_.tdo.clear();
  }
  const uint8_t next = kNext[state_][tms == '0' ? 0 : 1];
  // Staying in a state, as in a long shift or idle, reports it only once.
  if (next != state_) {
    state_ = next;
    sink_.OnState(kStateNames[state_]);
  }
}

const char* VecSvfStream::CurrentState() const { return kStateNames[state_]; }

bool VecSvfStream::InShift() const { return state_ == kShiftDr || state_ == kShiftIr; }

VecSvf::VecSvf() {
  lines_.reserve(65536);
  records_.reserve(65536);
}

// Empties the collected results; the walker keeps its TAP state and open shift.
void VecSvf::InitTapTable() {
  started_ = true;
  lines_.clear();
  records_.clear();
}

void VecSvf::Step(const VecLine& line) {
  // Runs ahead of the started_ check, so an override also sees lines that come before
  // InitTapTable.
  OnVector(line);
  // Before InitTapTable the state stays.
  if (!started_) return;
  walker_.Step(line.tdi, line.tms, line.tdo, line.number, line.field);
}

void VecSvf::OnVector(const VecLine& /*line*/) {}

void VecSvf::Collector::OnState(const char* name) { owner_.lines_.emplace_back(name); }

void VecSvf::Collector::OnShift(const StreamShift& shift) {
  ShiftRecord r;
  r.numbers.reserve(shift.lines.count);
  for (size_t k = 0; k < shift.lines.count; ++k) r.numbers.push_back(shift.lines.At(k));
  r.tdi = shift.tdi;
  r.tdo = shift.tdo;
  // The count is in characters: bits 101 give "TDI 3 (101); ". In full-field mode the TDO count
  // can differ from the TDI count.
  owner_.lines_.push_back("TDI " + std::to_string(shift.tdi.size()) + " (" + shift.tdi + "); ");
  owner_.lines_.push_back("TDO " + std::to_string(shift.tdo.size()) + " (" + shift.tdo + "); ");
  owner_.records_.push_back(std::move(r));
}

}  // namespace cfg
