// The cable-busy hold: a command that uses the cable holds it for its
// whole run.  The hold knows its owner thread and is re-entrant: the nested
// command lines of the holder (program_svf's "program" lines, a download's
// bit_to_vec and program lines) take it again, while a command of another
// thread finds it held and is refused.  Releasing the outermost hold ends
// the command's stop request and stalled-server mark (stop_flag.h).
//
//   CableHold hold;
//   if (!hold) { ReportMessage(MSG_PRG, 9520); return TCL_ERROR; }
//   ...                       // released when `hold` goes out of scope
#pragma once

class CableHold {
 public:
  // Takes the hold (again, on the owner's thread); see operator bool.
  CableHold();
  ~CableHold();
  CableHold(const CableHold&) = delete;
  CableHold& operator=(const CableHold&) = delete;

  // True when this object took the hold.
  explicit operator bool() const { return taken_; }
  // Gives the hold back before the end of the scope.
  void Release();

  // Some thread holds the cable.
  static bool Busy();
  // Another thread than the caller's holds the cable.
  static bool HeldElsewhere();

 private:
  bool taken_ = false;
};
