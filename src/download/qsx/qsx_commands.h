// The download line of the eye-diagram window and the checks of its bit
// file.  Pure functions: no widget is touched; the file checks that read
// the file system are asked through functions, in order, only when the
// checks before them passed.
#pragma once

#include <functional>
#include <string>

#include "ui/command_line.h"

namespace dl_gui {

// The values of the window's download line.
struct QsxDownloadWords {
  std::string bit_file;  // the Bit File text, trimmed
  int cable = 0;         // the current Device list item's cable slot
  int total = 1;         // Total Devices
  std::string current;   // the Current Device list text
  std::string bypass;    // the Bypass Editor text
};

// "download -bit F -mode jtag_burst -spd 7 -cable C -total_dev T -cur_dev D
// -bypass B": the file one word (shown quoted), the speed always 7.
CommandLine BuildQsxDownloadLine(const QsxDownloadWords& w);

// What the bit-file checks ask of the file system.
struct QsxBitFileQueries {
  std::function<bool(const std::string& path)> exists;
  // IsBitFileForDevice (device, path).
  std::function<bool(const std::string& device, const std::string& path)> for_device;
};

// The first failing check of the (trimmed) bit file for the device: empty
// text, neither "bit" nor "bin" at its end (case-sensitive), no such file,
// a file for another device; empty when the download may go on.
std::string QsxBitFileRefusal(const std::string& path, const std::string& device, const QsxBitFileQueries& q);

}  // namespace dl_gui
