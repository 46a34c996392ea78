// The flash questions of the download window, in the window's terms.
#pragma once

#include <string>
#include <vector>

namespace dl_gui {

// The flash sizes ("16Mbits", ...) of a device and its default size.
void QueryFlashSizes(const std::string& device, std::vector<std::string>& sizes, std::string& default_size);
// The spin-box form of the device's dual-boot addresses; false when none.
bool QueryDualBootAddrList(const std::string& device, std::vector<std::string>& list);
// -golden_lock is allowed for the device (TR6 and TR7).
bool QueryGoldenLockAllowed(const std::string& device);
// The start address lies inside a flash of the size; else false with the
// message.
bool QueryFlashAddrInside(const std::string& flash_size, const std::string& start_addr, std::string& message);

}  // namespace dl_gui
