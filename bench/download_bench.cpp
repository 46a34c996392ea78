// download -bit into probehost over loopback, timed part by part: the QV3
// demo part and a synthetic bitstream of about 16 MB on the same road.
// Beside it, in processes of their own, "program -mode svf" alone on the
// same pin stream and "bit_to_vec -m jtag_burst" alone on the same input,
// so that the play and the peak memory can be set against them.  The case
// "nw" downloads an NW2A400 bitstream of about the same size on the NW road
// (bit_to_vec -m jtag, one data scan of the whole stream) into the model of
// the newer families and reports the TCK rate of the whole download, by
// the clock and by the CPU time of this process and of probehost (the
// machine may be shared: the CPU figures show what the code costs).
//
//   download_bench [MB] [bin folder] [rounds]
//       (defaults: 16, the stage bin/ beside this build, 3; each figure is
//       the best of the rounds, stage by stage, but play/svf: the download
//       and program run in turn, and the median of the rounds' ratios of
//       their plays is given)
//
// Each stage of the download is measured three ways: wall time, CPU time
// (this process and probehost together: on a loaded machine the CPU time
// is the steadier figure) and, where the kernel lets a process count its
// own, user-space instructions of this process; beside them the page
// faults of this process (a fixed cost that does not vary with the load).
// The rest/play share is given by wall time and by CPU time.
//
// The inputs are written first; each case then runs as a child process
// ("download_bench --one <case> <what> <folder> <bin>"; the inputs alone:
// "download_bench --inputs <case> <MB> <folder>").
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arch/open_constants.h"
#include "commands/command_handlers.h"
#include "commands/download/download_cmd.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/progress.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "bit_writer.h"
#include "jtag_chain.h"
#include "nw_config_engine.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "platform/sysinfo.h"
#include "sim_bit.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace {

using Clock = std::chrono::steady_clock;

// User-space instructions of this process (its threads included), or -1
// where the kernel does not let a process count them.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr a{};
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    a.inherit = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  double Read() const {
    uint64_t v = 0;
    if (fd_ < 0 || read(fd_, &v, sizeof v) != sizeof v) return -1;
    return static_cast<double>(v);
  }

 private:
  int fd_ = -1;
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds that a process has run (its first field of schedstat, in ns).
double ChildCpuSeconds(pid_t pid) {
  if (pid <= 0) return 0;
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  f >> ns;
  return ns / 1e9;
}

// What is known at the start of a stage.
struct Mark {
  Clock::time_point wall;
  double cpu = 0;  // this process and probehost
  double ins = -1;  // this process
  double faults = 0;  // page faults of this process (each first touch of a page)
};

InstructionCounter* g_counter = nullptr;
pid_t g_server_pid = -1;
std::map<std::string, Mark> g_phase;
size_t g_tcks = 0;

Mark Now() {
  Mark m;
  m.wall = Clock::now();
  m.cpu = ProcessCpuSeconds() + ChildCpuSeconds(g_server_pid);
  m.ins = g_counter ? g_counter->Read() : -1;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  m.faults = static_cast<double>(u.ru_minflt + u.ru_majflt);
  return m;
}

void RecordPhase(const char* name) {
  g_phase[name] = Now();
  if (std::string(name) == "play") g_tcks = cfg::Svf2Vec::Instance()->PinTckCount();
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// "<stage>=wall <stage>_cpu=cpu <stage>_ins=instructions" of a stage.
void PutStage(std::ostringstream& out, const char* stage, const Mark& a, const Mark& b) {
  out << " " << stage << "=" << Seconds(a.wall, b.wall) << " " << stage << "_cpu=" << (b.cpu - a.cpu);
  out << " " << stage << "_flt=" << (b.faults - a.faults);
  if (a.ins >= 0 && b.ins >= 0) out << " " << stage << "_ins=" << (b.ins - a.ins);
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// User and system CPU seconds of this process, or of its waited-for children.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An NW2A400 bitstream of about `mb` MB that the model takes: the device's
// frames from the first on, written again as often as the size asks, then
// the start command.
bool WriteNwInputs(double mb, const std::filesystem::path& dir) {
  probehost::NwConfigEngine model(0, "NW2A400FBG900");
  const size_t frames = model.frame_count();
  std::vector<std::vector<uint32_t>> data(frames, std::vector<uint32_t>(model.words_per_frame()));
  uint32_t x = 2463534242u;
  for (auto& f : data)
    for (uint32_t& w : f) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      w = x;
    }
  bitw::WordStream s;
  s.Fill(2).Sync().Noop().Idcode(arch_const::kIdcodeNw2_400);
  const size_t want = static_cast<size_t>(mb * 1024 * 1024 / 4);
  const size_t per_frame = data[0].size() + 3;
  while (s.size() + per_frame < want) {
    const size_t n = std::min(frames, (want - s.size()) / per_frame);
    s.Asr(0).Frames(std::vector<std::vector<uint32_t>>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)), 1);
  }
  s.Cmd(5).Noop(4);
  bitw::WriteBytes(dir / "x.bit", bitw::EncodeBit({"# Package: NW2A400FBG900"}, s.words()));
  std::string error;
  return simbit::WriteFileAtomic((dir / "chain.json").string(), "{\"devices\":[{\"device\":\"nw2_400\"}]}", error);
}

// The inputs of a case, written by the parent process (so that building
// them costs the measured process neither time nor memory): x.bit and the
// chain file in `dir`.
bool WriteInputs(const std::string& which, double mb, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  if (which == "nw") return WriteNwInputs(mb, dir);
  probehost::JtagChain chain;
  const std::string device = which == "qv3" ? "varkel_20" : "tr6_4";
  chain.SetSingle(device);
  simbit::BurstSpec spec;
  spec.device = device;
  spec.idcode = chain.config(0)->idcode();
  spec.frame_bits = chain.config(0)->geometry().frame_bits;
  spec.frames = chain.config(0)->geometry().frames;
  std::string chain_json = "{\"devices\":[{\"device\":\"" + device + "\"}]}";
  if (which == "big") {
    // The simulated device takes at most 65536 frames: the frames grow instead.
    spec.frames = 40000;
    spec.frame_bits = static_cast<uint32_t>(mb * 1024 * 1024 * 8 / spec.frames - 48) / 8 * 8;
    chain_json = "{\"devices\":[{\"device\":\"" + device + "\",\"frame_bits\":" + std::to_string(spec.frame_bits) +
                 ",\"frames\":" + std::to_string(spec.frames) + "}]}";
  }
  std::string error;
  if (!simbit::WriteFileAtomic((dir / "x.bit").string(), simbit::BurstBit(spec), error) ||
      !simbit::WriteFileAtomic((dir / "chain.json").string(), chain_json, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

// One case in this process, in the folder of its inputs: starts probehost,
// runs what is asked and prints "key=value" words.
int RunOne(const std::string& which, const std::string& what, const std::string& dir, const std::string& bin) {
  // As the program starts.
  platform::KeepFreedMemoryForReuse();
  RegisterMessageCatalogue();
  RegisterCommandTable();
  CreateConfigRegs();
  consoleEcho = false;
  progressBar().enabled = false;
  std::filesystem::current_path(dir);
  const auto bytes = std::filesystem::file_size("x.bit");

  qn_platform::ChildProcess server;
  if (what != "bit_to_vec") {
    // probehost picks its port: one chosen here could be taken meanwhile
    // by a connection of another program on a busy machine.
    const int port =
        qn_test::StartProbehost(server, {bin + "/probehost", "-r", "-f", "1", "--chain", "chain.json", "--max-seconds", "600"});
    if (port == 0) {
      std::fprintf(stderr, "probehost did not start or listen\n");
      return 1;
    }
    SetServerHost("127.0.0.1:" + std::to_string(port));
    g_server_pid = server.pid();
  }
  InstructionCounter counter;
  g_counter = &counter;
  Tcl_Interp* interp = GetThreadInterp();
  const std::string generator =
      which == "nw" ? "bit_to_vec -chip NW2A400FBG900 -total_dev 1 -cur_dev 1 -bypass 11111111 -cable 0 -freq "
                      "3.000000 -m jtag -bit x.bit"
                    : "bit_to_vec -chip " + std::string(which == "qv3" ? "QV3A20" : "TR6L45") +
                          " -m jtag_burst -freq 3.000000 -bit x.bit";
  const std::string player = which == "nw" ? "program -mode svf -p -spd 6 -cable 0" : "program -cable 0  -mode svf -spd 8 -p";
  int rc = TCL_OK;
  std::ostringstream out;
  out << "bytes=" << bytes;
  if (what == "download") {
    SetDownloadPhaseHook(RecordPhase);
    const Mark t0 = Now();
    rc = Tcl_Eval(interp, "download -bit x.bit");
    const Mark t1 = Now();
    PutStage(out, "total", t0, t1);
    PutStage(out, "identify", g_phase["identify"], g_phase["generate"]);
    PutStage(out, "generate", g_phase["generate"], g_phase["play"]);
    PutStage(out, "play", g_phase["play"], g_phase["check"]);
    PutStage(out, "check", g_phase["check"], g_phase["end"]);
    out << " tck=" << g_tcks;
  } else if (what == "program") {
    rc = Tcl_Eval(interp, generator.c_str());
    g_tcks = cfg::Svf2Vec::Instance()->PinTckCount();
    const auto t0 = Clock::now();
    if (rc == TCL_OK) rc = Tcl_Eval(interp, player.c_str());
    out << " play=" << Seconds(t0, Clock::now()) << " tck=" << g_tcks;
  } else {
    const auto t0 = Clock::now();
    rc = Tcl_Eval(interp, generator.c_str());
    out << " generate=" << Seconds(t0, Clock::now());
  }
  out << " rss_kb=" << PeakRssKb() << " rc=" << rc;
  g_counter = nullptr;
  ClearServerHost();
  if (server.running()) {
    server.Kill(9);
    server.Wait(5000);
  }
  out << " cpu=" << CpuSeconds(RUSAGE_SELF) << " server_cpu=" << CpuSeconds(RUSAGE_CHILDREN);
  std::printf("%s\n", out.str().c_str());
  return rc == TCL_OK ? 0 : 1;
}

// Runs a case in a child process and reads its key=value line.
std::map<std::string, double> RunChild(const std::string& self, const std::string& which, const std::string& what,
                                       const std::string& dir, const std::string& bin) {
  std::map<std::string, double> values;
  int fds[2];
  if (pipe(fds) != 0) return values;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<std::string> args = {self, "--one", which, what, dir, bin};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream words(text);
  std::string w;
  while (words >> w) {
    const auto eq = w.find('=');
    if (eq != std::string::npos) values[w.substr(0, eq)] = std::atof(w.c_str() + eq + 1);
  }
  if (values.empty()) values["rc"] = 1;
  return values;
}

// The smallest value of each key over rounds (the rc the largest): on a
// shared machine the quietest round is the one that measures the code.
void KeepBest(std::map<std::string, double>& best, const std::map<std::string, double>& round) {
  for (const auto& [key, value] : round) {
    auto it = best.find(key);
    if (it == best.end())
      best[key] = value;
    else
      it->second = key == "rc" ? std::max(it->second, value) : std::min(it->second, value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::string(argv[1]) == "--one") return RunOne(argv[2], argv[3], argv[4], argv[5]);
  if (argc >= 5 && std::string(argv[1]) == "--inputs") return WriteInputs(argv[2], std::atof(argv[3]), argv[4]) ? 0 : 1;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string mb = argc > 1 ? argv[1] : "16";
  const std::string bin =
      argc > 2 ? argv[2] : (std::filesystem::path(self).parent_path().parent_path() / "stage" / "bin").string();
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const auto dir = std::filesystem::temp_directory_path() / ("download_bench." + std::to_string(getpid()));
  std::printf("%-5s %8s %8s %10s %9s %9s %9s %9s %9s %9s %9s %9s\n", "case", "MB", "MB/s", "TCK/s", "ident s",
              "gen s", "play s", "check s", "rest/play", "play/svf", "RSS MB", "RSS/b2v");
  std::map<std::string, double> nw_d, nw_p, nw_g;
  for (const char* which : {"qv3", "big", "nw"}) {
    const auto folder = dir / which;
    if (!WriteInputs(which, std::atof(mb.c_str()), folder)) return 1;
    std::map<std::string, double> d, p, g;
    // The download's play and program's play in turn (odd rounds the
    // download first, even rounds program first): their ratio is taken
    // round by round, so that each pair sees the same machine, and the
    // median of the rounds' ratios is given.
    std::vector<double> play_ratios;
    for (int r = 0; r < rounds; ++r) {
      std::map<std::string, double> dr, pr;
      if (r % 2 == 0) {
        dr = RunChild(self, which, "download", folder.string(), bin);
        pr = RunChild(self, which, "program", folder.string(), bin);
      } else {
        pr = RunChild(self, which, "program", folder.string(), bin);
        dr = RunChild(self, which, "download", folder.string(), bin);
      }
      if (dr["rc"] == 0 && pr["rc"] == 0 && dr["play"] > 0 && pr["play"] > 0)
        play_ratios.push_back(dr["play"] / pr["play"]);
      KeepBest(d, dr);
      KeepBest(p, pr);
      KeepBest(g, RunChild(self, which, "bit_to_vec", folder.string(), bin));
    }
    std::sort(play_ratios.begin(), play_ratios.end());
    const double play_ratio = play_ratios.empty() ? 0 : play_ratios[play_ratios.size() / 2];
    if (std::string(which) == "nw") {
      // The NW road has no phase marks of its own: its play is set
      // against program alone and its generation against bit_to_vec alone.
      nw_d = d;
      nw_p = p;
      nw_g = g;
      continue;
    }
    if (d["rc"] != 0 || p["rc"] != 0 || g["rc"] != 0 || d["play"] <= 0) {
      std::printf("%-5s failed (download rc %g, program rc %g, bit_to_vec rc %g)\n", which, d["rc"], p["rc"], g["rc"]);
      continue;
    }
    const double megabytes = d["bytes"] / (1024.0 * 1024.0);
    const double rest = d["identify"] + d["generate"] + d["check"];
    std::printf("%-5s %8.2f %8.2f %10.3g %9.4f %9.4f %9.4f %9.4f %8.1f%% %8.1f%% %9.1f %8.1f%%\n", which, megabytes,
                megabytes / d["play"], d["tck"] / d["play"], d["identify"], d["generate"], d["play"], d["check"],
                100.0 * rest / d["play"], 100.0 * play_ratio, d["rss_kb"] / 1024.0,
                100.0 * d["rss_kb"] / g["rss_kb"]);
    const double rest_cpu = d["identify_cpu"] + d["generate_cpu"] + d["check_cpu"];
    std::printf("%-5s %8s %8s %10s %9.4f %9.4f %9.4f %9.4f %8.1f%%   (CPU s, this process and probehost)\n", "",
                "", "", "", d["identify_cpu"], d["generate_cpu"], d["play_cpu"], d["check_cpu"],
                d["play_cpu"] > 0 ? 100.0 * rest_cpu / d["play_cpu"] : 0.0);
    std::printf("%-5s %8s %8s %10s %9.0f %9.0f %9.0f %9.0f %9s   (page faults, this process)\n", "", "", "", "",
                d["identify_flt"], d["generate_flt"], d["play_flt"], d["check_flt"], "");
    if (d.count("play_ins") != 0 && d["play_ins"] > 0) {
      const double rest_ins = d["identify_ins"] + d["generate_ins"] + d["check_ins"];
      std::printf("%-5s %8s %8s %10s %9.3g %9.3g %9.3g %9.3g %8.1f%%   (instructions, this process)\n", "", "", "",
                  "", d["identify_ins"], d["generate_ins"], d["play_ins"], d["check_ins"],
                  100.0 * rest_ins / d["play_ins"]);
    }
  }
  if (nw_d["rc"] != 0 || nw_p["rc"] != 0 || nw_g["rc"] != 0 || nw_d["total"] <= 0) {
    std::printf("nw    failed (download rc %g, program rc %g, bit_to_vec rc %g)\n", nw_d["rc"], nw_p["rc"], nw_g["rc"]);
  } else {
    const double tck = nw_p["tck"];  // the pin stream that bit_to_vec -m jtag made for the play
    std::printf("\n%-5s %8s %8s %10s %10s %10s %9s %9s %9s %9s %9s\n", "case", "MB", "M TCK", "TCK/s", "TCK/cpu s",
                "TCK/srv s", "total s", "cpu s", "srv cpu s", "gen s", "play s");
    std::printf("%-5s %8.2f %8.1f %10.3g %10.3g %10.3g %9.3f %9.3f %9.3f %9.3f %9.3f\n", "nw",
                nw_d["bytes"] / (1024.0 * 1024.0), tck / 1e6, tck / nw_d["total"], tck / nw_d["cpu"],
                tck / nw_d["server_cpu"], nw_d["total"], nw_d["cpu"], nw_d["server_cpu"], nw_g["generate"],
                nw_p["play"]);
    std::printf("nw: aim 8 M TCK/s or more for the whole download (TCK/s by the clock; on a loaded machine the\n"
                "    CPU rates, this process and probehost, show whether the code or the machine is short)\n");
  }
  std::filesystem::remove_all(dir);
  std::printf("best of %d rounds (play/svf: the median of the rounds' alternated pairs); targets: rest/play under "
              "10%%, play/svf within 90-110%%, RSS/b2v within 110%%\n",
              rounds);
  return 0;
}
