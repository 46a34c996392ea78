/*
 * Fills in an empty log name from the working directory, the product name and the local time, and
 * returns before touching the disk when the caller already gave a name.
 */
#include "commands/log_file_name.h"

#include <time.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "ui/product.h"
#include "ui/text_compare.h"

void MakeLogFileName(std::string& name) {
  if (!name.empty()) return;
  namespace fs = std::filesystem;
  const fs::path folder = fs::current_path() / "log";
  std::error_code ec;
  // A failed existence check also gives false, so create_directory then meets the problem and
  // throws.
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec))
      throw fs::filesystem_error("log folder", folder, std::make_error_code(std::errc::not_a_directory));
  } else {
    fs::create_directory(folder);  // throws on failure
  }
  const std::string product = ToLowerText(GetProductShortName());
  char stamp[64] = "";
  time_t now = time(nullptr);
  struct tm local;
  // Without a local time the stamp stays empty and the name is product plus extension.
  if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "_%Y-%m-%d_%H-%M-%S", &local);
  name = (folder / (product + stamp + ".log")).string();
}
