// Modules opened at run time (the window code): a shared object is loaded
// and one function of it looked up.
#pragma once

#include <string>

namespace qn_platform {

// Loads the module at `path` (kept loaded until the process ends) and
// returns the address of its function `name`; nullptr with the loader's
// text in `error` when either step fails.
void* OpenModuleFunction(const std::string& path, const char* name, std::string& error);

}  // namespace qn_platform
