// Starts probehost on a port the system picks and learns the port from the
// file probehost writes once it listens.  A port chosen by the test ahead
// of time can be taken by another test's server in between, and the test
// would then talk to that server's chain.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace qn_test {

// `argv`: probehost and its options; a "-s PORT" among them is replaced.
// Returns the listening port, or 0 when probehost did not come up within
// `timeout_ms` (or ended).
inline int StartProbehost(qn_platform::ChildProcess& child, std::vector<std::string> argv,
                          int timeout_ms = 20000) {
  static std::atomic<unsigned> serial{0};
  const char* tmp = getenv("TMPDIR");
  const std::filesystem::path file =
      std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
      ("qn-probehost-port-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  std::error_code ec;
  std::filesystem::remove(file, ec);
  bool had_port = false;
  for (size_t i = 0; i + 1 < argv.size(); ++i)
    if (argv[i] == "-s") {
      argv[i + 1] = "0";
      had_port = true;
    }
  if (!had_port) argv.insert(argv.end(), {"-s", "0"});
  argv.insert(argv.end(), {"--port-file", file.string()});
  if (!child.Start(argv)) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int port = 0;
  while (port == 0 && std::chrono::steady_clock::now() < end) {
    std::ifstream in(file);
    if (!(in >> port)) port = 0;
    if (port == 0) {
      if (child.Wait(0)) break;  // ended before it listened
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::filesystem::remove(file, ec);
  return port;
}

}  // namespace qn_test
