#include "download/flash_query_calls.h"

#include "config/svfgen/flash_queries.h"

namespace dl_gui {

void QueryFlashSizes(const std::string&, std::vector<std::string>& sizes, std::string& default_size) {
  sizes.clear();
  default_size.clear();
}

bool QueryDualBootAddrList(const std::string&, std::vector<std::string>& list) {
  list.clear();
  return false;
}

bool QueryGoldenLockAllowed(const std::string&) { return false; }

bool QueryFlashAddrInside(const std::string&, const std::string&, std::string&) { return true; }

}  // namespace dl_gui
