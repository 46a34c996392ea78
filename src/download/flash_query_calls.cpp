/*
 * Passes the download window's flash questions on to the flash configuration functions, filling in
 * arguments the window has no use for.
 */
#include "download/flash_query_calls.h"

#include "config/flash/flash_queries.h"

namespace dl_gui {

void QueryFlashSizes(const std::string& device, std::vector<std::string>& sizes, std::string& default_size) {
  GetFlashSizeList(device, sizes, default_size);
}

bool QueryDualBootAddrList(const std::string& device, std::vector<std::string>& list) {
  bool list_form = false;
  // An empty device name ends here with false and leaves list as the caller passed it.
  if (device.empty()) return false;
  return GetDualBootAddrList(device, list_form, list);
}

bool QueryGoldenLockAllowed(const std::string& device) { return CheckGoldenAddrForFile(device, 0, ""); }

bool QueryFlashAddrInside(const std::string& flash_size, const std::string& start_addr, std::string& message) {
  return CheckFlashAddrOverflow(flash_size, start_addr, message);
}

}  // namespace dl_gui
