/*
 * Tests run from cheapest to last resort: empty names, the file's ending, the raw SPI image
 * shortcut, then the device named by the file. The first one that decides ends the check.
 */
#include "config/flash/input_check.h"

#include "arch/chip_idcode.h"
#include "config/packet/bit_file_id.h"
#include "config/packet/bit_tool_helpers.h"

namespace {

bool EndsWith(const std::string& text, const char* tail) {
  const std::string t(tail);
  // The size test must come first: for "a.b" against ".bin", 3 - 4 would wrap to a huge offset.
  return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

bool CheckInputFileForMode(const std::string& mode, const std::string& device, const std::string& file,
                           std::string& message) {
  if (mode.empty() || device.empty() || file.empty()) {
    message = "Detect empty area, mode: " + mode + ", online device: " + device + ", file name: " + file;
    return false;
  }
  if (!EndsWith(file, ".bin") && !EndsWith(file, ".hex") && !EndsWith(file, ".mcs") && mode == "PROGRAM_SPIBIN") {
    message = "Current mode: " + mode + " doesn't support input file " + file;
    return false;
  }
  // Returns before any device comparison, so an accepted raw image is never matched against
  // `device`.
  if (CheckSpiBinInputFile(mode, file)) return true;
  std::string architecture, package;
  GetIdPackageFromFile(file, architecture, package);
  if (!cfg::ConfigChipIDCode::Instance()->IsSameDevice(architecture, package, device)) {
    message = "File name: " + file + " arch: " + architecture + " package: " + package + ", online device: " + device;
    return false;
  }
  return true;
}
