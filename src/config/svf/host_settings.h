// Where streams go: the process-wide hardware-server address (an empty host
// means the local USB cable), the probehost.config file, and starting,
// stopping and asking the probehost program beside this program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Empty text: false.  "host" sets the host only; "host:port" also the port
// (a port that does not convert becomes 5555 with PRG-8000).
bool SetServerHost(const std::string& text);
void ClearServerHost();
const std::string& GetServerHost();
bool HasServerHost();
uint16_t GetServerPort();
void SetServerPort(uint16_t port);
int32_t GetReceiveRounds();
void SetReceiveRounds(int32_t rounds);

// 0 loopback address, 1 other address, 2 not a numeric address (PRG-8000
// with the parser's text).  No name lookup is made.
int ClassifyServerHost(const std::string& host, uint16_t port);

// Directory of the running program, ending in '/'.
std::string GetProgramDir();
// Replaces the program directory (tools and tests that run outside the
// installation tree); an empty text restores the real one.
void SetProgramDirOverride(const std::string& dir);

// Reads probehost.config of `dir` (the program directory when empty):
// comment and empty lines are skipped, a "commands:<args>" line gives the
// server's user arguments when `user_args` is empty, and the last other
// line is the host.  A missing file changes nothing.
void ReadProbehostConfig(const std::string& dir, std::string& user_args);

// The argument vector that starts the server: program, -r -f n, the user
// arguments (split at blanks), -d while the logging option is set, -s port.
std::vector<std::string> ServerCommandLine(int n, const std::string& user_args);
// 0 started, 1 program file not found (PRG-8000) or not startable.
int StartServerProcess(int n, const std::string& user_args);
void StopServerProcess();
bool ServerProcessRunning();
// Runs "probehost -L" and appends "field1:field2" per listed cable.
bool ListServerCables(std::vector<std::string>& cables);
