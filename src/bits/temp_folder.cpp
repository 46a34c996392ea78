/*
 * mkdtemp makes the unique folder; a failure leaves path_ empty, which Ok() reports and the
 * destructor takes as nothing to remove.
 */
#include "bits/temp_folder.h"

#include <stdlib.h>

#include <system_error>

TempFolder::TempFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
