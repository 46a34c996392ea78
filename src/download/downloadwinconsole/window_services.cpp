// Functions that only the window module calls.  The module takes every
// function of the program from the program itself (it links no library of
// its own below the windows), and the linker keeps only what the program
// refers to: this table refers to them, so the program carries and exports
// them.
#include <string>
#include <vector>

#include "config/svfgen/encrypt_modes.h"

namespace {

using EncryptModesFn = bool (*)(const std::string&, std::vector<std::string>&);

[[gnu::used]] const EncryptModesFn kWindowServices[] = {&GetSupportedEncryptModes};

}  // namespace
