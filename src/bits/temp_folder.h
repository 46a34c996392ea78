// A private folder for intermediate files, removed with everything in it
// when the object goes away (also after a failure).
#pragma once

#include <filesystem>
#include <string>

class TempFolder {
 public:
  // Creates <system temp dir>/<prefix>XXXXXX (mode 0700).
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
