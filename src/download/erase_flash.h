// The download window's flash tool slots in plain functions: the erase job
// of a device and the OTP question of a bitstream's "Flash code" header.
// The slots themselves (EraseFlash, ToskCheckAttrOpt,
// OnTr6Tr7StartAddressChanged, MergeBitsFile) are in
// download_gui_flash_slots.cpp.
//
// Message boxes of the slots: "erase_no_device", "erase_confirm",
// "otp_confirm".
#pragma once

#include <QString>

namespace dl_gui {

// The erase job of the download worker (job 5001): its command text and
// the progress poll interval.  The NW2/MZ6 group erases at speed 6 and is
// polled every 50 ms, every other device at speed 1, every 65 ms.
struct EraseFlashJob {
  QString command;  // download -mode erase_spi -spd <s> -chip <device> -cable <n>
  int poll_ms = 65;
};
EraseFlashJob MakeEraseFlashJob(const QString& device, int cable);

// True when `file_name` is a ".bit" file (letter case as written) whose
// last "Flash code" header value has a '1' at index 110, the OTP setting.
// Only the "#" lines at the head of the file are read.
bool FlashCodeSetsOtp(const QString& file_name);

}  // namespace dl_gui
