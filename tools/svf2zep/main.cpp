#include <csignal>

#include "driver.h"

int main(int argc, char** argv) {
  // Beyond a file-size limit a write then fails with an error that the
  // conversion reports, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return zep::exit_status(zep::svf2zep_main(argc, argv));
}
