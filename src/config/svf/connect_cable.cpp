// connect_cable: choose the local USB cable or a hardware server, start and
// stop the server program and test the connection.
#include <tcl.h>

#include <boost/algorithm/string.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "config/svf/play_entry.h"
#include "config/svf/svf_commands.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client_report.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

// How long -open waits for a server that may already listen at the address.
constexpr int kServerAnswerProbeMs = 500;
// How long -open waits for the server it started to accept a connection.
constexpr int kServerListenWaitSeconds = 10;

// The option's value as given (GetOptionString refuses values that begin
// with '-', which server arguments often do).
bool RawOptionValue(int objc, Tcl_Obj* const objv[], const char* option, std::string& value) {
  for (int i = 1; i + 1 < objc; ++i)
    if (ObjToString(objv[i]) == option) {
      value = ObjToString(objv[i + 1]);
      return true;
    }
  return false;
}

void EraseFirst(std::string& s, char c) {
  const size_t p = s.find(c);
  if (p != std::string::npos) s.erase(p, 1);
}

// Opens the server link and closes it again (a server host is set).
bool TestConnection() {
  KeptCableLink link;
  return OpenPlayLink(PlayRequest{}, link) == LinkOpen::kOpen;
}

// Waits until the server program just started accepts a connection at the
// loopback address, so that the next command finds it listening.  False
// after a message when it exits first or does not listen within the bound.
bool WaitUntilServerListens(const std::string& host, uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kServerListenWaitSeconds);
  for (;;) {
    if (ServerLoopbackAnswers(host, port, 100)) return true;
    if (!ServerProcessRunning()) {
      const std::string text = "The hardware server exited before it accepted a connection at " + where + ".";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string text = "The hardware server started for " + where + " accepted no connection within " +
                           std::to_string(kServerListenWaitSeconds) + " s.";
  ReportMessage(MSG_PRG, 8000, text.c_str());
  return false;
}

}  // namespace

int ConnectCableCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int rounds = 0;
  if (GetOptionInt(objc, objv, "-time_out", rounds)) SetReceiveRounds(rounds);

  if (HasOption(objc, objv, "-current")) {
    char text[512];
    if (HasServerHost())
      snprintf(text, sizeof text, "Current download will using one cable, host: %s, port: %d", GetServerHost().c_str(),
               GetServerPort());
    else
      snprintf(text, sizeof text, "Current download will using kvlink cable");
    ReportMessage(MSG_PRG, 1000, text);
    return TCL_OK;
  }
  if (HasOption(objc, objv, "-kvlink")) {
    ClearServerHost();
    StopServerProcess();
    return TCL_OK;
  }
  if (HasOption(objc, objv, "-close")) {
    StopServerProcess();
    return TCL_OK;
  }

  std::string user_args;
  RawOptionValue(objc, objv, "-usr_args", user_args);
  EraseFirst(user_args, '{');
  EraseFirst(user_args, '}');
  EraseFirst(user_args, '"');
  std::string host;
  if (RawOptionValue(objc, objv, "-host_name", host)) {
    boost::trim(host);
    if (host.empty()) return TCL_ERROR;
    SetServerHost(host);
  } else {
    ReadProbehostConfig("", user_args);
  }

  if (HasOption(objc, objv, "-open")) {
    // Only a server of this machine is started, and only where none answers
    // yet: a second one could not listen on the port, and a server of
    // another machine is that machine's to start.
    if (ServerAddressKind(GetServerHost()) != 0) return TCL_OK;
    if (ServerLoopbackAnswers(GetServerHost(), GetServerPort(), kServerAnswerProbeMs)) return TCL_OK;
    if (StartServerProcess(1, user_args) == 0 && WaitUntilServerListens(GetServerHost(), GetServerPort()))
      return TCL_OK;
    StopServerProcess();
    return TCL_ERROR;
  }

  if (!HasServerHost()) {
    ReportMessage(MSG_PRG, 8000, "host name is empty.");
    return TCL_ERROR;
  }
  if (TestConnection()) return TCL_OK;
  StopServerProcess();
  if (!HasOption(objc, objv, "-auto_start")) {
    ReportMessage(MSG_PRG, 8000, "Connect server failed. Please check whether server is opened.");
    return TCL_ERROR;
  }
  const int kind = ClassifyServerHost(GetServerHost(), GetServerPort());
  if (kind == 1) {
    ReportMessage(MSG_PRG, 8000, "Remote server connect failed.");
    return TCL_ERROR;
  }
  if (kind == 2) {
    ReportMessage(MSG_PRG, 8000, "Not local ip, can`t start up automaticlly.");
    return TCL_ERROR;
  }
  if (StartServerProcess(1, user_args) != 0) {
    StopServerProcess();
    return TCL_ERROR;
  }
  // Give the server a moment to listen; then test once more.
  bool ok = false;
  for (int i = 0; i < 10 && !ok; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 1000 : 200));
    ok = TestConnection();
  }
  if (ok) return TCL_OK;
  ReportMessage(MSG_PRG, 8000, "Hardware server connect failed.");
  StopServerProcess();
  return TCL_ERROR;
}
