// Seams between the socket code of the server client (which cannot see
// ui/message.h: the socket headers define a MSG_SYN of their own) and the
// rest of the cable link.
#pragma once

#include <string>

// Reports the reply time-out of ServerReadTdo (PRG-1000 "recv timeout").
void ServerReportReceiveTimeout();
// 0 loopback address, 1 other numeric address, 2 not a numeric address.
int ServerAddressKind(const std::string& host);
