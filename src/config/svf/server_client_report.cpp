/*
 * Turns the client's reply time-out into a call of ReportMessage.
 */
#include "config/svf/server_client_report.h"

#include "ui/message.h"

void ServerReportReceiveTimeout() { ReportMessage(MSG_PRG, 1000, "recv timeout"); }
