// One use of the cable by a command: holds the cable (cable_hold.h), opens
// the link (the hardware server at construction when a server host is set,
// else the USB cable at Open), plays streams with the one player and gives
// everything back at Close or destruction.
//
//   CableSession s("jtag", nullptr, log, 0, 0, speed_byte);
//   if (!s.held()) { ReportMessage(MSG_PRG, 9520); return TCL_ERROR; }
//   if (s.Open() == 0) rc = s.Run(false);
//   // the destructor releases the link, the files and the hold
//
// Modes: "jtag" and "test" play the vector stream (or the input file);
// "svf" plays the engine's pin stream (the read-back map cleared first,
// the pin stream empty afterwards).  The USB cable plays its older
// protocol here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "config/svf/cable_hold.h"
#include "config/svf/cable_link.h"
#include "config/svf/play_entry.h"
#include "config/svf/usb_cable.h"

class CableSession {
 public:
  CableSession();
  CableSession(const std::string& mode, FILE* input, FILE* log, uint32_t errors, int32_t cable_index,
               uint32_t speed_byte);
  ~CableSession();
  CableSession(const CableSession&) = delete;
  CableSession& operator=(const CableSession&) = delete;

  // False when another thread's command holds the cable.
  bool held() const { return static_cast<bool>(hold_); }
  // 0 when the cable is open (or the server connected), 1 otherwise.
  int Open();
  bool Play();
  // Play with skip-compare off; speed byte 36 at least when slowing down.
  int Run(bool slow_down);
  // Gives the link, the files and the hold back; returns 1.
  int Close();

  UsbIoRecord write_record;
  UsbIoRecord read_record;
  std::string mode;
  FILE* input = nullptr;  // owned
  FILE* log = nullptr;    // owned
  uint32_t errors = 0;
  int32_t cable_index = 0;
  uint32_t speed_byte = 20;
  uint32_t skip_compare = 0;

 private:
  bool PlayAt(uint32_t speed, bool skip);
  void ConnectServer();
  void CloseFiles();

  CableHold hold_;
  KeptCableLink link_;  // opened at construction (server) or Open (cable), played on by PlayAt
};
