// Command line of svf2zep: options, file checks, PASS/FAIL report and the
// exit status.
#pragma once

#include <string>

namespace zep {

// The whole program: banner, options, conversion.  Returns the exit status
// (negative values for failures).
int svf2zep_main(int argc, char** argv);
// Codec test mode (first argument -codec or -c); returns the exit status.
int codec_main(int argc, char** argv);

void print_usage();
std::string version_string();

}  // namespace zep
