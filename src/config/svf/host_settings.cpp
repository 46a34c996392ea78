/*
 * Keeps the server address, the receive rounds and the handle of a started server in one
 * process-wide object, and starts, stops and polls that server. Host text from a caller or from
 * probehost.config goes through SetServerHost, which splits off the port. StartServerProcess puts
 * the stored port into the command line, so the address has to be set before the start. The cable
 * listing runs a short-lived child of its own and leaves the stored one alone.
 */
#include "config/svf/host_settings.h"

#include <unistd.h>

#include <boost/algorithm/string.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/svf/server_client.h"
#include "config/svf/server_client_report.h"
#include "config/svf/svf2vec.h"
#include "platform/process.h"
#include "ui/message.h"

namespace {

struct HostSettings {
  std::string host;
  uint16_t port = kDefaultServerPort;
  int32_t rounds = kDefaultReceiveRounds;
  std::string program_dir_override;
  std::unique_ptr<qn_platform::ChildProcess> child;
};

HostSettings& H() {
  // Allocated once and not deleted, so the settings stay usable while other static objects are
  // destroyed at exit.
  static HostSettings* h = new HostSettings();
  return *h;
}

const char kServerProgram[] = "probehost";
// How long the cable listing may take before it is given up.
constexpr int kListingWaitMs = 10000;

bool FileReadable(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return f.good();
}

// A TCP port: decimal digits, an optional '+' before them, from 1 to 65535.
bool ParsePort(const std::string& text, uint16_t& port) {
  // Skips one leading '+'; an empty text or a lone '+' has no digits left and fails.
  size_t i = text.size() > 0 && text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  uint32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    // Checked after each digit, so value is at most 65535 * 10 + 9 = 655359 before the test and
    // cannot overflow; "65536" fails at its last digit.
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool SetServerHost(const std::string& text) {
  if (text.empty()) return false;
  HostSettings& h = H();
  // The port set earlier stays: "lab:6000" followed by "bench" gives host bench with port 6000.
  if (text.find(':') == std::string::npos) {
    h.host = text;
    return true;
  }
  std::vector<std::string> parts;
  // Cuts at each colon, and pieces after the second are ignored: "lab:6000:x" gives host lab and
  // port 6000.
  boost::split(parts, text, boost::is_any_of(":"));
  h.host = parts[0];
  uint16_t port = 0;
  if (ParsePort(parts.size() > 1 ? parts[1] : std::string(), port)) {
    h.port = port;
  } else {
    h.port = kDefaultServerPort;
    std::string given = parts.size() > 1 ? parts[1] : std::string();
    // Bounds the message when the text after the colon is very long.
    if (given.size() > 100) given = given.substr(0, 100) + "...";
    const std::string msg =
        "host cast error: the port \"" + given + "\" is not a number from 1 to 65535, using default: 5555";
    ReportMessage(MSG_PRG, 8000, msg.c_str());
  }
  return true;
}

void ClearServerHost() { H().host.clear(); }
const std::string& GetServerHost() { return H().host; }
bool HasServerHost() { return !H().host.empty(); }
uint16_t GetServerPort() { return H().port; }
void SetServerPort(uint16_t port) { H().port = port; }
int32_t GetReceiveRounds() { return H().rounds; }
void SetReceiveRounds(int32_t rounds) { H().rounds = rounds; }

int ClassifyServerHost(const std::string& host, uint16_t) {
  const int kind = ServerAddressKind(host);
  if (kind == 2) ReportMessage(MSG_PRG, 8000, "Invalid argument");
  return kind;
}

// An override is returned with a '/' added if it lacks one. Otherwise the executable path is cut
// back to its last separator, so "/opt/bin/tool" gives "/opt/bin/"; a path without a separator
// ends up empty.
std::string GetProgramDir() {
  HostSettings& h = H();
  std::string path = h.program_dir_override.empty() ? qn_platform::CurrentExecutablePath() : h.program_dir_override;
  if (!h.program_dir_override.empty()) {
    if (path.back() != '/') path.push_back('/');
    return path;
  }
  while (!path.empty() && path.back() != '/' && path.back() != '\\') path.pop_back();
  return path;
}

void SetProgramDirOverride(const std::string& dir) { H().program_dir_override = dir; }

void ReadProbehostConfig(const std::string& dir, std::string& user_args) {
  const std::string path = (dir.empty() ? GetProgramDir() : (dir.back() == '/' ? dir : dir + "/")) + "probehost.config";
  std::ifstream in(path);
  if (!in) return;
  // Taken before the loop, so it tells only what the caller passed. With several "commands" lines
  // the last well-formed one therefore wins, not the first.
  const bool args_given = !user_args.empty();
  std::string line;
  while (std::getline(in, line)) {
    boost::trim(line);
    if (line.empty() || line[0] == '\\' || boost::starts_with(line, "//") || line[0] == '#') continue;
    if (boost::istarts_with(line, "commands") && line.find(':') != std::string::npos) {
      // The server's arguments; such a line names no host.
      if (!args_given) {
        std::vector<std::string> parts;
        boost::split(parts, line, boost::is_any_of(":"));
        // Needs exactly one colon: "commands: -a b" gives "-a b", while a line with a second colon
        // leaves user_args as it was.
        if (parts.size() == 2) user_args = boost::trim_copy(parts[1]);
      }
      continue;
    }
    // Each further host line replaces the one before it, but a line without a port keeps the port
    // that an earlier line set.
    SetServerHost(line);
  }
}

// With n 1, user arguments "-x 3", port 5555 and logging off, the result is the program path, then
// -r -f 1 -x 3 -s 5555. Quotes in the user arguments do not group words.
std::vector<std::string> ServerCommandLine(int n, const std::string& user_args) {
  std::vector<std::string> argv{GetProgramDir() + kServerProgram, "-r", "-f", std::to_string(n)};
  std::istringstream words(user_args);
  std::string w;
  while (words >> w) argv.push_back(w);
  if (LoggingOption.load()) argv.push_back("-d");
  argv.push_back("-s");
  argv.push_back(std::to_string(GetServerPort()));
  return argv;
}

int StartServerProcess(int n, const std::string& user_args) {
  std::vector<std::string> argv = ServerCommandLine(n, user_args);
  // Tested before the stop below, so a missing program file leaves a server that is already
  // running untouched.
  if (!FileReadable(argv[0])) {
    const std::string msg = "Probehost haven't found in path: " + argv[0];
    ReportMessage(MSG_PRG, 8000, msg.c_str());
    return 1;
  }
  // Only one child is held, and the old one must end first because it may still occupy the port.
  StopServerProcess();
  auto child = std::make_unique<qn_platform::ChildProcess>();
  if (!child->Start(argv)) {
    const std::string msg = "Probehost haven't found in path: " + argv[0];
    ReportMessage(MSG_PRG, 8000, msg.c_str());
    return 1;
  }
  // Stored only after a successful start, so a failed start leaves no child behind.
  H().child = std::move(child);
  return 0;
}

void StopServerProcess() {
  HostSettings& h = H();
  if (!h.child) return;
  if (h.child->running()) {
    // Signal 15 lets the server end by itself; if it has not done so within 2 s, signal 9 forces
    // it. The call can thus block for about 4 s.
    h.child->Kill(15);
    if (!h.child->Wait(2000)) {
      h.child->Kill(9);
      h.child->Wait(2000);
    }
  }
  h.child.reset();
}

bool ServerProcessRunning() {
  HostSettings& h = H();
  if (!h.child) return false;
  if (h.child->running()) h.child->Wait(0);  // a child that has ended is reaped, not counted
  return h.child->running();
}

bool ListServerCables(std::vector<std::string>& cables) {
  const std::string program = GetProgramDir() + kServerProgram;
  if (!FileReadable(program)) {
    const std::string msg = "Probehost haven't found in path: " + program;
    ReportMessage(MSG_PRG, 8000, msg.c_str());
    return false;
  }
  char tmpl[] = "/tmp/qn_cables_XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return false;
  // mkstemp serves only to create a file with a unique name; the child's output goes there by
  // path.
  close(fd);
  qn_platform::SpawnOptions opts;
  opts.stdout_path = tmpl;
  qn_platform::ChildProcess child;
  bool ok = child.Start({program, "-L"}, opts);
  if (ok && !child.Wait(kListingWaitMs)) {
    // The child is killed and waited for before the file is removed, and ok turns false so that
    // partial output is not parsed.
    child.Kill(9);
    child.Wait(2000);
    ok = false;
    const std::string msg = "Listing the cables timed out: " + program + " -L gave no answer within " +
                            std::to_string(kListingWaitMs / 1000) + " s, no cable is listed.";
    ReportMessage(MSG_PRG, 8000, msg.c_str());
  }
  if (ok) {
    std::ifstream in(tmpl);
    std::string line;
    while (std::getline(in, line)) {
      boost::trim(line);
      if (line.empty()) continue;
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;  // one field only: not a cable entry
      // Keeps the first two fields: "a,b,c" is appended as "a:b".
      std::string second = line.substr(comma + 1);
      const size_t next = second.find(',');
      if (next != std::string::npos) second.resize(next);
      cables.push_back(line.substr(0, comma) + ":" + second);
    }
    // Judged after the parsing, so cables may have gained entries even when the result is false.
    ok = child.exit_code() == 0;
  }
  std::remove(tmpl);
  return ok;
}
