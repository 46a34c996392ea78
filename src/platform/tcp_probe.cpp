/*
 * Resolves the host and tries its addresses in order, each with a non-blocking connect and a poll,
 * until one accepts; timeout_ms bounds the wait on each address, not the name lookup.
 */
#include "platform/tcp_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qn_platform {

bool TryTcpConnection(const std::string& host, uint16_t port, int timeout_ms, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    why = gai_strerror(rc);
    return false;
  }
  // Stays only if the list is empty: a failing address overwrites it, so after several failures
  // the last reason is reported.
  why = "no address";
  bool taken = false;
  for (addrinfo* a = list; a && !taken; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int err = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, timeout_ms) == 1) {
        // Writability only means that the connect has ended, well or badly; SO_ERROR holds the
        // outcome, for example ECONNREFUSED.
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      } else {
        err = ETIMEDOUT;
      }
    }
    close(fd);
    if (err == 0) taken = true;
    else why = std::strerror(err);
  }
  freeaddrinfo(list);
  return taken;
}

}  // namespace qn_platform
