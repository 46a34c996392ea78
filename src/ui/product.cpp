/*
 * Supplies the product's identity texts, works out where the installation lives, and writes the
 * start banner. InitRootDir fills the two shared strings, the root and the executable path, and
 * the folder getters and the banner read them afterwards. Until it has run both are empty, so
 * GetLibDir would give the relative "lib/". Banner lines pass through WriteBannerLine, which sends
 * the same text to two logs.
 */
#include "ui/product.h"

#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "log/log.h"
#include "platform/sysinfo.h"

namespace {

std::string g_root_dir;
std::string g_executable;

constexpr size_t kBannerBuffer = 300;  // lines are cut at 299 characters

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The format must hold exactly one %s, which receives value. Text that doesn't fit is cut by
// snprintf, never written past the buffer.
void BannerLine(const char* format, const char* value) {
  char buf[kBannerBuffer];
  std::snprintf(buf, sizeof buf, format, value);
  WriteBannerLine(buf);
}

}  // namespace

std::string GetProductName() { return "Scrivet"; }
std::string GetProductShortName() { return "QN"; }
std::string GetVersionNumber() { return "1.2.2"; }
std::string GetBuildNumber() { return "190657"; }
std::string GetFullVersion() { return "1.2." + GetBuildNumber(); }
std::string GetReleaseVersion() { return "Release_2026.1"; }
std::string GetReleaseTitle() { return "February 2026 " + GetReleaseVersion(); }
std::string GetCompanyName() { return "Korvane"; }
std::string GetCopyright() { return "Copyright (c) 2019-2026 " + GetCompanyName() + " All rights reserved."; }

std::string RootFromEnvValue(const std::string& value) {
  // An empty value stays empty, since adding a separator would turn it into the file system root
  // "/". "/opt/app" becomes "/opt/app/".
  if (value.empty() || IsSeparator(value.back())) return value;
  return value + "/";
}

// "/opt/app/lib/../bin/tool" normalises to "/opt/app/bin/tool", is cut to "/opt/app/bin/", and
// loses four characters to give "/opt/app/". A remainder shorter than four characters gives an
// empty root.
std::string RootFromExecutablePath(const std::string& exe_path) {
  std::string path = exe_path;
  // Lexical normalisation resolves "." and ".." of "/"-separated paths;
  // a path written only with "\" stays as it is.
  if (path.find('/') != std::string::npos) {
    path = std::filesystem::path(path).lexically_normal().string();
  }
  while (!path.empty() && !IsSeparator(path.back())) path.pop_back();
  // The executable's folder is taken to be three letters and a separator.
  path.erase(path.size() >= 4 ? path.size() - 4 : 0);
  return path;
}

void InitRootDir(const char* program_path) {
  // Must come before Tcl_GetNameOfExecutable, which returns the name that this call works out.
  Tcl_FindExecutable(program_path);
  g_executable = platform::GetExecutablePath();
  if (g_executable.empty()) {
    if (const char* tcl_name = Tcl_GetNameOfExecutable()) g_executable = tcl_name;
  }
  const char* env = std::getenv("ZR_ROOT");
  if (env && *env) {
    g_root_dir = RootFromEnvValue(env);
  } else {
    g_root_dir = RootFromExecutablePath(g_executable);
  }
  if (IsDebugLogEnabled()) {
    LogPrintf(4, "System", "root_dir = %s", g_root_dir.c_str());
    LogPrintf(4, "System", "Available Memory = %ldMB",
              static_cast<long>(platform::GetAvailablePhysicalMemoryMB()));
  }
}

std::string GetRootDir() { return g_root_dir; }
std::string GetArchDir() { return g_root_dir + "arch/"; }
std::string GetDocDir() { return g_root_dir + "doc/"; }
std::string GetLibDir() { return g_root_dir + "lib/"; }
std::string GetExecutableName() { return g_executable; }

void WriteBannerLine(const char* text) {
  WriteLogLine(text, 0, "");
  WriteWarningLog(text);
}

void PrintBanner() {
  const std::string rule(60, '=');
  WriteBannerLine(rule.c_str());
  {
    char buf[kBannerBuffer];
    std::snprintf(buf, sizeof buf, "   %s, V%s", GetProductName().c_str(), GetFullVersion().c_str());
    WriteBannerLine(buf);
  }
  BannerLine("   %s", GetCopyright().c_str());
  // The fallback is repeated on a local copy, so the banner can name the executable even when the
  // stored path is empty.
  std::string exe = g_executable;
  if (exe.empty()) {
    if (const char* tcl_name = Tcl_GetNameOfExecutable()) exe = tcl_name;
  }
  BannerLine("   Executable = %s", exe.c_str());
  {
    char buf[kBannerBuffer];
    std::snprintf(buf, sizeof buf, "   Built at =   %s %s", __TIME__, __DATE__);
    WriteBannerLine(buf);
  }
  BannerLine("   Run by =     %s", platform::GetUserName().c_str());
  std::time_t now = std::time(nullptr);
  std::tm local{};
  const char* date = "";
  char date_buf[64];
  // asctime_r needs at least 26 bytes. If either call fails, date stays an empty text.
  if (localtime_r(&now, &local) && asctime_r(&local, date_buf)) date = date_buf;
  BannerLine("   Run Date =   %s", date);
  BannerLine("   Run on =     %s", platform::GetComputerName().c_str());
  WriteBannerLine(rule.c_str());
}
