// One use of the cable by a command: opens the local USB cable (or the
// hardware-server connection when a server host is set), plays streams and
// releases the cable and the cable-busy flag at the end.
//
//   if (!TakeCableBusy()) { ReportMessage(...busy...); return TCL_ERROR; }
//   CableSession s("jtag", nullptr, log, 0, 0, speed_byte);
//   if (s.Open() == 0) rc = s.Run(false);
//   // the destructor clears the busy flag
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "config/svf/usb_cable.h"

namespace legacy {

// Cable-busy flag: 1 while a command holds the cable.
extern std::mutex CableBusyMutex;
extern int32_t CableBusy;
// Sets the flag when it is clear; false when another command holds the cable.
bool TakeCableBusy();
bool IsCableBusy();
void ClearCableBusy();

class CableSession {
 public:
  CableSession();
  CableSession(const std::string& mode, FILE* input, FILE* log, uint32_t errors, int32_t cable_index,
               uint32_t speed_byte);
  ~CableSession();
  CableSession(const CableSession&) = delete;
  CableSession& operator=(const CableSession&) = delete;

  int Open();
  bool Play();
  int Run(bool slow_down);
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
  void ConnectServer();
  bool server_ = false;
};

// Server path: speed byte to the speed setting of the server clock.
uint32_t SpeedByteToSetting(uint32_t speed_byte);

bool PlayVectors(const std::string& mode, UsbIoRecord* write_record, UsbIoRecord* read_record, uint32_t speed_byte,
                 uint32_t skip_compare, FILE* input, FILE* log, uint32_t& errors);
bool PlayVectorsServer(const std::string& mode, uint32_t speed_byte, uint32_t skip_compare, FILE* input, FILE* log,
                       uint32_t& errors);
bool PlayVectorsUsb(const std::string& mode, UsbIoRecord* write_record, UsbIoRecord* read_record,
                    uint32_t speed_byte, uint32_t skip_compare, FILE* input, FILE* log, uint32_t& errors);

// Plays the engine's pin stream over one session kept open across calls;
// 0 success, 1 failure.  Set the release-after flag before the last play of
// a sequence to give the cable back after it.
int RunSvfOnCable(uint32_t speed_setting, int32_t cable_index);
void SetReleaseAfterPlay(bool release);
bool RunSvfCableOpen();
}  // namespace legacy
