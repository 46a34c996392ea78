// Command line of svf2zep: options, file checks, PASS/FAIL report and the
// exit status.
#pragma once

#include <string>

namespace zep {

// The whole program: banner, options, conversion.  Returns the result
// (0 for success, negative values for failures; exit_status maps it).
int svf2zep_main(int argc, char** argv);
// The program's exit status for a result of svf2zep_main or codec_main:
// 0 for a success (and -help), 2 for a usage error (RES_OPTION), 1 for any
// other failure.
int exit_status(int result);
// Codec test mode (first argument -codec or -c); returns a result as
// svf2zep_main does.
int codec_main(int argc, char** argv);

void print_usage();
std::string version_string();

}  // namespace zep
