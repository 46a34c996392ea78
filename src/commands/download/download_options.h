// The words of one download call, read once.  download reads them at its
// start and hands them to every road (the mode roads, the SPI flash roads,
// the road of the NW2 class); no road reads the argument vector again.
//
// They are read leniently (OptionWords): a value option that is missing,
// last or followed by an option word counts as absent, a number that does
// not read counts as not given.  A switch is on when its word stands
// anywhere among the words, values included.
#pragma once

#include <tcl.h>

#include <optional>
#include <string>

struct DownloadOptions {
  std::string mode = "jtag";  // as typed; "jtag" when absent or empty
  std::string bit, bas, bin, svf;
  std::string bit2, bin2, hex2;
  std::string vec, output, host_name, rdbk, error_max;
  std::string start_addr, spi_qe_cmd, spi_qe_data;
  // The bypass instructions of the other devices, '_'-separated; empty when
  // not given (every device then takes the default instruction).
  std::string bypass;
  int cable = 0;
  int total = 1;    // -total_dev; a negative value becomes 1
  int current = 1;  // -cur_dev; a negative value becomes 1
  std::optional<int> speed;  // -spd; the roads take their own default
  std::optional<int> data_length, wait, sec, flashsize;
  bool has_start_addr = false, has_data_length = false, has_sec = false, has_bin = false;
  bool verify = false;  // -v
  bool debug = false;   // -d
  bool s = false;       // -s
  bool golden_lock = false, using_golden_feature = false, check_lock = false;

  int Speed(int def) const { return speed.value_or(def); }
  // The first file given of -bit, -bin, -bas (empty when none).
  const std::string& File() const { return !bit.empty() ? bit : !bin.empty() ? bin : bas; }
};

// Reads the words of `objv` (objv[0] the command word).  False after
// PRG-8001 when -total_dev or -cur_dev counts more devices than a chain
// holds.
bool ReadDownloadOptions(int objc, Tcl_Obj* const objv[], DownloadOptions& out);

// The bypass text of a chain of `total` devices: `bypass` when given, else
// the default instruction of each device joined by '_'.
std::string BypassOrDefaults(const std::string& bypass, int total);
