// Product and version texts, the installation root and the start banner.
#pragma once

#include <string>

std::string GetProductName();       // "Scrivet"
std::string GetProductShortName();  // "QN"
std::string GetVersionNumber();     // "1.2.2"
std::string GetBuildNumber();       // "190657"
std::string GetFullVersion();       // "1.2.190657"
std::string GetReleaseVersion();    // "Release_2026.1"
std::string GetReleaseTitle();      // "February 2026 Release_2026.1"
std::string GetCompanyName();
std::string GetCopyright();

// Sets the installation root once at start-up.  With ZR_ROOT set and not
// empty the root is its value (with "/" added unless it ends in "/" or "\");
// otherwise it is the folder above the executable's own folder.  Also tells
// Tcl the program path (Tcl_FindExecutable).
void InitRootDir(const char* program_path);

// The root (always ending with a separator) and its folders.
std::string GetRootDir();
std::string GetArchDir();  // root + "arch/"
std::string GetDocDir();   // root + "doc/"
std::string GetLibDir();   // root + "lib/"

// The executable's full path as used for the root and the banner.
std::string GetExecutableName();

// The root for a ZR_ROOT value (non-empty).
std::string RootFromEnvValue(const std::string& value);
// The root derived from an executable's full path: the path is normalised
// lexically, cut back to its last separator, then the three-letter folder
// ("bin/") is removed, leaving the folder above with its separator.
std::string RootFromExecutablePath(const std::string& exe_path);

// Writes the start banner to the log and the warning log.
void PrintBanner();
// One banner line to the log (WriteLogLine, level 0) and the warning log.
void WriteBannerLine(const char* text);
