// Default name of the log file.
#pragma once

#include <string>

// An empty name becomes "<cwd>/log/<product short name in lower case>"
// followed by the local date and time as "_%Y-%m-%d_%H-%M-%S" and ".log";
// the "log" folder is created when missing.  A non-empty name is left as it
// is.  Throws std::filesystem::filesystem_error when the folder cannot be
// created or its path exists as something other than a folder.
void MakeLogFileName(std::string& name);
