// Seams between the socket code of the server client (which cannot see
// ui/message.h: the socket headers define a MSG_SYN of their own) and the
// rest of the cable link.
#pragma once

#include <cstdint>
#include <string>

// Reports the reply time-out of ServerReadTdo (PRG-1000 "recv timeout").
void ServerReportReceiveTimeout();
// 0 loopback address, 1 other numeric address, 2 not a numeric address.
int ServerAddressKind(const std::string& host);
// True when something accepts a TCP connection at the loopback address
// `host`, port `port`, within `timeout_ms` (the probe connection is closed
// at once, nothing is sent).  False for any host that is not a numeric
// loopback address.  Touches no state of the server client.
bool ServerLoopbackAnswers(const std::string& host, uint16_t port, int timeout_ms);
