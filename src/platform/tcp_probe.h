// Whether anything takes a TCP connection at an address: the question a
// command asks before it tells the user why a server could not be reached.
#pragma once

#include <cstdint>
#include <string>

namespace qn_platform {

// True when a TCP connection to host:port (a name or a numeric address) is
// taken within timeout_ms; the connection is closed at once.  False with
// the system's reason in `why` ("Connection refused", a name-lookup text).
bool TryTcpConnection(const std::string& host, uint16_t port, int timeout_ms, std::string& why);

}  // namespace qn_platform
