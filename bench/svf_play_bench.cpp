// Playing SVF into probehost over loopback TCP: TCK/s with TDO checks.
//
// A generated SVF file (a 1024-bit register written and read back with TDO
// and MASK, RUNTEST between) and its write-only twin are
//   1. turned into the engine's pin stream and played in this process with
//      the hardware-server player (the play alone is timed), beside a raw
//      client that pushes the same bytes and drains the replies, the two in
//      turn round by round (the median of the rounds' ratios is given).
//      The raw client does not keep the error limit's order: the player
//      sends a block only while the compares of the blocks in flight could
//      not take the errors past the limit, so on the checked file (3,400
//      compares a block, limit 4,096) each block waits for the replies of
//      the one before the last.  Two more figures therefore stand beside
//      it: a raw client held to that order (no decoding, encoding or
//      compare, the blocks that may go sent together), and the player
//      without an error limit.  The notes give probehost's CPU time and
//      the times it found its socket empty ("waits"), the CPU time of this
//      process during the play, and the player's receive calls;
//   2. played by qn_commands_prompt ("connect_cable", "program_svf") as a
//      whole process, beside openocd's remote bit-bang driver when openocd
//      is installed, in alternated rounds: the checked file, each into a
//      fresh probehost, and write-only scans of 100,000 bits, both clients
//      into one probehost with a deep receive buffer (openocd fails on a
//      full socket).  Beside the checked play: program_svf's own time from
//      its log, and the start and end of a process that runs an empty
//      script, the best of the rounds (what the whole process adds to
//      the in-process text and play).
// Each figure is the best of the rounds; each ratio the median of the
// rounds' pairs.
//
//   build/bench/svf_play_bench [million TCKs (default 4)] [bin folder] [rounds (3)] [--in-process]
//   build/bench/svf_play_bench --long MB... [--bin folder] [--before folder]
//
// The bin folder holds probehost and qn_commands_prompt (default: the
// stage/bin folder beside this program's bench/ folder).
//
// --long plays files of long write-only scans (30 Mbit each, four TCKs per
// byte of text: 10 MB is some 40 M TCK) of each size given, with three
// header lines (played whole) and with seven (cut into segments), as whole
// processes only: program_svf (wall time, TCK/s, peak RSS, and the first
// byte on the wire after the play's start, seen by strace in a run of its
// own) and openocd's svf into a probehost whose receive buffer takes what
// openocd sends without waiting (it fails on a full socket).  --before
// names a second bin folder whose qn_commands_prompt is measured the same
// way beside it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/svf/cable_link.h"
#include "config/svf/play_entry.h"
#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/message.h"

namespace fs = std::filesystem;

int SvfPlayBenchFreePort();
double SvfPlayBenchRawPushDrain(int port, const std::vector<uint8_t>& bytes, uint64_t replies);
double SvfPlayBenchRawGated(int port, const std::vector<uint8_t>& bytes, const std::vector<size_t>& ends,
                            const std::vector<uint64_t>& replies, const std::vector<uint64_t>& checks,
                            uint64_t limit);

namespace {

constexpr int kRegisterBits = 1024;

int FreePort() { return SvfPlayBenchFreePort(); }

std::string HexPattern(unsigned seed) {
  std::string h(kRegisterBits / 4, '0');
  for (auto& c : h) {
    seed = seed * 1103515245u + 12345u;
    c = "0123456789abcdef"[(seed >> 16) & 15];
  }
  return h;
}

// About `tck` TCKs: groups of one register scan (the next value written,
// the one before read back with TDO and MASK, or written only) and a
// RUNTEST.  Returns the number of groups.
size_t MakeSvf(const fs::path& path, uint64_t tck, bool checked) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs("TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02) TDO (01) MASK (03);\n", f);
  const std::string mask(kRegisterBits / 4, 'f');
  // A scan from Run-Test/Idle back to it: three clocks in, two out.
  const uint64_t per_group = kRegisterBits + 5 + 200;
  size_t groups = 0;
  std::string previous = HexPattern(0);
  std::fprintf(f, "SDR %d TDI (%s);\n", kRegisterBits, previous.c_str());
  for (uint64_t done = 0; done < tck; done += per_group, ++groups) {
    const std::string next = HexPattern(static_cast<unsigned>(groups + 1));
    if (checked)
      std::fprintf(f, "SDR %d TDI (%s) TDO (%s) MASK (%s);\nRUNTEST 200 TCK;\n", kRegisterBits, next.c_str(),
                   previous.c_str(), mask.c_str());
    else
      std::fprintf(f, "SDR %d TDI (%s);\nRUNTEST 200 TCK;\n", kRegisterBits, next.c_str());
    previous = next;
  }
  std::fclose(f);
  return groups;
}

// Write-only data scans of `bits` bits each, a RUNTEST of 100 after each,
// about `tck` TCKs in all; returns the TCKs.
uint64_t MakeScanSvf(const fs::path& path, uint64_t tck, uint64_t bits) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs("TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\n", f);
  std::string hex(bits / 4, '0');
  uint64_t done = 0;
  for (unsigned seed = 1; done < tck; ++seed) {
    unsigned x = seed;
    for (auto& c : hex) {
      x = x * 1103515245u + 12345u;
      c = "0123456789abcdef"[(x >> 16) & 15];
    }
    std::fprintf(f, "SDR %llu TDI (%s);\nRUNTEST 100 TCK;\n", static_cast<unsigned long long>(bits), hex.c_str());
    done += bits + 5 + 100;  // a scan from Run-Test/Idle back to it clocks five more
  }
  std::fclose(f);
  return done;
}

struct Server {
  qn_platform::ChildProcess child;
  int port = FreePort();
  // `recv_buffer`: the size of a deep receive buffer ("" for the default).
  Server(const fs::path& bin, const fs::path& chain, const std::string& recv_buffer = "") {
    std::vector<std::string> argv = {(bin / "probehost").string(), "-r", "-f", "0", "-s", std::to_string(port),
                                     "--chain", chain.string(), "--max-seconds", "600"};
    if (!recv_buffer.empty()) argv.insert(argv.end(), {"--recv-buffer", recv_buffer});
    if (!child.Start(argv)) {
      std::fprintf(stderr, "cannot start probehost: %s\n", child.error().c_str());
      std::exit(1);
    }
    for (int i = 0; i < 300; ++i) {  // until it listens
      ServerStartup();
      const bool ok = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      ServerShutdown();
      if (ok) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "probehost does not listen on %d\n", port);
    std::exit(1);
  }
  ~Server() {
    child.Kill(9);
    child.Wait(5000);
  }
  // CPU seconds the server has run (the first field of its schedstat).
  double Cpu() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(child.pid()) + "/schedstat").c_str(), "r");
    double ns = 0;
    if (f) {
      if (std::fscanf(f, "%lf", &ns) != 1) ns = 0;
      std::fclose(f);
    }
    return ns / 1e9;
  }
  // The times the server has waited (voluntary context switches): about
  // one a turn of its loop that found its socket empty.
  long Waits() const {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(child.pid()) + "/status").c_str(), "r");
    long n = 0;
    if (f) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
      std::fclose(f);
    }
    return n;
  }
};

// User-mode CPU seconds of this thread: the player's own work (decoding,
// encoding, compares), without the time spent in socket calls and waits.
double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec) + u.ru_utime.tv_usec / 1e6;
}

// User and system CPU seconds of this whole process (every thread): the
// client's cost, socket calls included.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Row(const char* what, double seconds, uint64_t tck, const char* note) {
  std::printf("%-34s %9.3f s  %8.2f MTCK/s  %s\n", what, seconds, seconds > 0 ? tck / seconds / 1e6 : 0.0, note);
}

// Runs a whole process to its end; its exit code, or -1.  Its peak RSS in
// MB goes to `peak_mb` when /usr/bin/time can measure it (else -1).
int RunTimed(const std::vector<std::string>& argv, const fs::path& cwd, double& seconds, double& peak_mb) {
  qn_platform::SpawnOptions o;
  o.cwd = cwd.string();
  o.null_stdio = true;
  o.stderr_path = (cwd / (fs::path(argv[0]).filename().string() + ".err")).string();
  std::vector<std::string> run = argv;
  const fs::path peak_file = cwd / "peak.txt";
  const bool timed = fs::exists("/usr/bin/time");
  if (timed) run.insert(run.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file.string()});
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = qn_platform::RunChildProcess(run, o);
  seconds = Seconds(t0);
  peak_mb = -1;
  if (std::FILE* f = timed ? std::fopen(peak_file.c_str(), "r") : nullptr) {
    // The last line: a failed run's status line comes first.
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "%ld", &kb) == 1) peak_mb = kb / 1024.0;
    std::fclose(f);
  }
  return rc;
}

// The command's own wall time as the program logs it ("finish command
// \"program_svf ...\" in  S s wall"), or -1.
double CommandSeconds(const fs::path& log) {
  std::FILE* f = std::fopen(log.c_str(), "r");
  if (!f) return -1;
  double seconds = -1;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    const char* at = std::strstr(line, "finish command \"program_svf");
    if (!at) continue;
    at = std::strstr(at, "\" in ");
    if (at) seconds = std::atof(at + 5);
  }
  std::fclose(f);
  return seconds;
}

std::string PeakNote(const char* what, double peak_mb) {
  char note[128];
  if (peak_mb < 0)
    std::snprintf(note, sizeof note, "%s", what);
  else
    std::snprintf(note, sizeof note, "%s, peak RSS %.1f MB", what, peak_mb);
  return note;
}


// A write-only SVF of long scans, about `mb` MB: 30 Mbit scans, a RUNTEST
// after each.  Its TCKs go to `tck` (a scan from Run-Test/Idle back to it
// clocks five more than its length).
// With `segmented` the file has the seven header lines of a file that
// program_svf cuts into segments of some 300 M TCK (its count then runs on
// a second thread); without, three, and it is played whole.
void MakeLongSvf(const fs::path& path, double mb, uint64_t& tck, bool segmented) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fputs("TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\n", f);
  if (segmented) std::fputs("HIR 0;\nHDR 0;\nTIR 0;\nTDR 0;\n", f);
  std::fputs("STATE RESET;\nSTATE IDLE;\nSIR 8 TDI (02);\n", f);
  constexpr uint64_t kScanBits = 30000000;
  std::string hex(kScanBits / 4, '0');
  const uint64_t want = static_cast<uint64_t>(mb * 1048576.0);
  uint64_t written = 0;
  tck = 0;
  for (unsigned seed = 1; written < want; ++seed) {
    const uint64_t bits = std::min<uint64_t>(kScanBits, std::max<uint64_t>(4, (want - written) * 4));
    hex.resize(bits / 4);
    unsigned x = seed;
    for (auto& c : hex) {
      x = x * 1103515245u + 12345u;
      c = "0123456789abcdef"[(x >> 16) & 15];
    }
    written += static_cast<uint64_t>(std::fprintf(f, "SDR %llu TDI (", static_cast<unsigned long long>(bits)));
    written += std::fwrite(hex.data(), 1, hex.size(), f);
    // "TCK ;": the form after which program_svf cuts.
    written += static_cast<uint64_t>(std::fprintf(f, ");\nRUNTEST 100 TCK ;\n"));
    tck += bits + 5 + 100;
  }
  std::fclose(f);
}

// Seconds from the play's start (the script's marker written to standard
// error) to the first byte sent on a socket, read from an strace log of
// -ttt lines; -1 when the log shows none.
double FirstByteSeconds(const fs::path& trace) {
  std::FILE* f = std::fopen(trace.c_str(), "r");
  if (!f) return -1;
  char line[512];
  double start = -1, first = -1;
  while (first < 0 && std::fgets(line, sizeof line, f)) {
    double t = 0;
    char* rest = nullptr;
    const char* p = line;
    while (*p && *p != ' ') ++p;  // the pid column of -f
    t = std::strtod(p, &rest);
    if (!rest) continue;
    if (start < 0 && std::strstr(rest, "PLAY-START")) start = t;
    else if (start >= 0 && (std::strstr(rest, "sendto(") || std::strstr(rest, "sendmsg(")) &&
             !std::strstr(rest, "= -1"))
      first = t;
  }
  std::fclose(f);
  return start >= 0 && first >= 0 ? first - start : -1;
}

int LongMode(int argc, char** argv, const fs::path& default_bin) {
  std::vector<double> sizes;
  fs::path bin = default_bin, before;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc) bin = argv[++i];
    else if (a == "--before" && i + 1 < argc) before = argv[++i];
    else sizes.push_back(std::atof(argv[i]));
  }
  // The processes run in a folder of their own.
  bin = fs::absolute(bin);
  if (!before.empty()) before = fs::absolute(before);
  if (!fs::exists(bin / "probehost")) {
    std::fprintf(stderr, "probehost not found in %s\n", bin.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("svf_play_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path chain = dir / "chain.json";
  {
    std::FILE* f = std::fopen(chain.c_str(), "wb");
    std::fprintf(f, "{\"devices\":[{\"device\":\"a\",\"idcode\":\"0x1234567f\",\"registers\":[{\"instr\":\"0x02\","
                    "\"length\":%d}]}]}\n",
                 kRegisterBits);
    std::fclose(f);
  }
  const bool traced = fs::exists("/usr/bin/strace");
  for (const double mb : sizes)
   for (const bool segmented : {false, true}) {
    const fs::path svf = dir / "long.svf";
    uint64_t tck = 0;
    MakeLongSvf(svf, mb, tck, segmented);
    std::printf("SVF of long scans: %.1f MB, %.1f M TCK, %s\n", fs::file_size(svf) / 1048576.0, tck / 1e6,
                segmented ? "seven header lines (cut into segments)" : "three header lines (played whole)");
    std::vector<std::pair<std::string, fs::path>> builds = {{"program_svf", bin}};
    if (!before.empty()) builds.insert(builds.begin(), {"program_svf (before)", before});
    for (const auto& [name, folder] : builds) {
      const fs::path prompt = folder / "qn_commands_prompt";
      {
        Server server(bin, chain);
        const fs::path script = dir / "play.tcl";
        std::FILE* f = std::fopen(script.c_str(), "wb");
        std::fprintf(f, "connect_cable -host_name 127.0.0.1:%d\nexit [catch {program_svf -svf long.svf -spd 6}]\n",
                     server.port);
        std::fclose(f);
        double s = 0, peak = 0;
        const int rc = RunTimed({prompt.string(), "-log", (dir / "run.log").string(), script.string()}, dir, s, peak);
        Row(name.c_str(), s, tck, rc == 0 ? PeakNote("whole process", peak).c_str() : "FAILED");
      }
      if (traced) {
        // The first byte: a run of its own under strace, ended a few
        // seconds after the play began.
        Server server(bin, chain);
        const fs::path script = dir / "first.tcl";
        std::FILE* f = std::fopen(script.c_str(), "wb");
        std::fprintf(f,
                     "connect_cable -host_name 127.0.0.1:%d\nputs stderr PLAY-START\n"
                     "exit [catch {program_svf -svf long.svf -spd 6}]\n",
                     server.port);
        std::fclose(f);
        const fs::path trace = dir / "trace.txt";
        double s = 0, peak = 0;
        RunTimed({"/usr/bin/timeout", "-s", "KILL", "12", "/usr/bin/strace", "-f", "--seccomp-bpf", "-ttt", "-e",
                  "trace=write,sendto,sendmsg", "-o", trace.string(), prompt.string(), "-log",
                  (dir / "first.log").string(), script.string()},
                 dir, s, peak);
        const double first = FirstByteSeconds(trace);
        std::printf("%-34s %9.3f s  first byte on the wire after the play's start\n", (name + ", first byte").c_str(),
                    first);
        fs::remove(trace);
      }
    }
    if (!segmented && fs::exists("/usr/bin/openocd")) {
      qn_platform::ChildProcess child;
      const int port = FreePort();
      if (!child.Start({(bin / "probehost").string(), "-r", "-f", "0", "-s", std::to_string(port), "--chain",
                        chain.string(), "--max-seconds", "1200", "--recv-buffer", "33554432"})) {
        std::fprintf(stderr, "cannot start probehost\n");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const std::string setup = "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; remote_bitbang host 127.0.0.1; remote_bitbang port " +
                                std::to_string(port) +
                                "; adapter speed 1000; transport select jtag; jtag newtap a tap -irlen 8 "
                                "-expected-id 0x1234567f";
      double s = 0, peak = 0;
      const int rc = RunTimed({"/usr/bin/openocd", "-c", setup, "-c", "init", "-c", "svf -quiet long.svf", "-c",
                               "shutdown"},
                              dir, s, peak);
      // A failed run (openocd gives up on a full socket, "errno 11", when
      // the server falls behind) still shows its peak so far.
      Row("openocd remote bit-bang svf", s, tck,
          PeakNote(rc == 0 ? "whole process" : "FAILED, peak so far", peak).c_str());
      child.Kill(9);
      child.Wait(5000);
    }
    fs::remove(svf);
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--long") {
    RegisterMessageCatalogue();
    consoleEcho = false;
    return LongMode(argc, argv,
                    fs::path(qn_platform::CurrentExecutablePath()).parent_path().parent_path() / "stage" / "bin");
  }
  // --in-process (anywhere): the in-process figures only, no whole processes.
  bool in_process_only = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--in-process") {
      in_process_only = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  const double mtck = argc > 1 ? std::atof(argv[1]) : 4.0;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  fs::path bin = argc > 2 ? fs::path(argv[2])
                          : fs::path(qn_platform::CurrentExecutablePath()).parent_path().parent_path() / "stage" / "bin";
  // The whole processes run in a folder of their own: a relative bin
  // folder would not be found from there.
  bin = fs::absolute(bin);
  if (!fs::exists(bin / "probehost")) {
    std::fprintf(stderr, "probehost not found in %s\n", bin.c_str());
    return 1;
  }
  RegisterMessageCatalogue();
  consoleEcho = false;

  const fs::path dir = fs::temp_directory_path() / ("svf_play_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path chain = dir / "chain.json";
  {
    std::FILE* f = std::fopen(chain.c_str(), "wb");
    std::fprintf(f, "{\"devices\":[{\"device\":\"a\",\"idcode\":\"0x1234567f\",\"registers\":[{\"instr\":\"0x02\","
                    "\"length\":%d}]}]}\n",
                 kRegisterBits);
    std::fclose(f);
  }
  const fs::path svf = dir / "play.svf";
  const fs::path wo = dir / "write_only.svf";
  const size_t groups = MakeSvf(svf, static_cast<uint64_t>(mtck * 1e6), true);
  MakeSvf(wo, static_cast<uint64_t>(mtck * 1e6), false);
  std::printf("SVF: %zu register checks of %d bits, %.1f MB\n", groups, kRegisterBits,
              fs::file_size(svf) / 1048576.0);

  // 1. In this process: pin stream, then the play alone, against the raw
  //    client that pushes the same bytes and drains the replies.  The two
  //    run in turn, round by round (odd rounds raw first, even rounds the
  //    player first), so that each pair sees the same machine; the ratio
  //    given is the median of the rounds' ratios.
  uint64_t tck = 0;
  double player_best[2] = {0, 0};  // checked, write-only: text to pins plus play
  for (const fs::path& file : {svf, wo}) {
    const bool checked = file == svf;
    cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
    double text_best = 0, raw_best = 0, play_best = 0, cpu_share = 0;
    double raw_server_cpu = 0, play_server_cpu = 0;  // probehost's, in the best rounds
    double raw_client_cpu = 0, play_client_cpu = 0;  // this process's, in the best rounds
    long raw_server_waits = 0, play_server_waits = 0;
    uint64_t player_receives = 0;
    std::vector<double> ratios, gated_ratios, unlimited_ratios;
    double gated_best = 0, unlimited_best = 0;
    bool failed = false;
    for (int round = 0; round < rounds; ++round) {
      auto t0 = std::chrono::steady_clock::now();
      if (!GenVectorFromFile(engine, file.string(), false)) {
        std::fprintf(stderr, "the SVF file was refused\n");
        return 1;
      }
      const double text_s = Seconds(t0);
      tck = engine->PinTckCount();
      // The server link's bytes of the stream: two phases a TCK, a read
      // before the rising edge of each cycle that compares or captures.
      std::vector<uint8_t> wire;
      wire.reserve(3 * tck);
      uint64_t reads = 0;
      bool comment = false;
      // The player's blocks: where each ends on the wire and in the
      // replies, and the cycles it compares.
      std::vector<size_t> block_ends;
      std::vector<uint64_t> block_replies, block_checks;
      uint64_t cycles = 0, checks = 0;
      for (uint8_t p : engine->Pins()) {
        if (comment || p == kCommentOpen) {
          comment = p != kCommentClose;
          continue;
        }
        const uint8_t pins = static_cast<uint8_t>('0' + ((p & kPinTms) ? 2 : 0) + ((p & kPinTdi) ? 1 : 0));
        wire.push_back(pins);
        if (p & (kPinCompare | kPinCapture)) {
          wire.push_back('R');
          ++reads;
        }
        if (p & kPinCompare) ++checks;
        wire.push_back(static_cast<uint8_t>(pins + 4));
        if (++cycles % kBlockCycles == 0) {
          block_ends.push_back(wire.size());
          block_replies.push_back(reads);
          block_checks.push_back(checks);
          checks = 0;
        }
      }
      if (cycles % kBlockCycles != 0) {
        block_ends.push_back(wire.size());
        block_replies.push_back(reads);
        block_checks.push_back(checks);
      }
      // One read at the end, as the player ends its play: the raw client's
      // time then runs until the server applied the last byte, not until
      // the bytes sit in the socket buffers (megabytes on loopback).
      wire.push_back('R');
      ++reads;
      block_ends.push_back(wire.size());
      block_replies.push_back(reads);
      block_checks.push_back(0);
      double raw_server = 0, play_server = 0, raw_client = 0, play_client = 0;
      long raw_waits = 0, play_waits = 0;
      uint64_t play_receives = 0;
      auto raw_run = [&] {
        Server server(bin, chain);
        const double c0 = server.Cpu();
        const double p0 = ProcessCpuSeconds();
        const double sec = SvfPlayBenchRawPushDrain(server.port, wire, reads);
        raw_client = ProcessCpuSeconds() - p0;
        raw_server = server.Cpu() - c0;
        raw_waits = server.Waits();
        return sec;
      };
      // The raw client held to the player's order: a block only while the
      // compares in flight stay within the error limit.
      auto gated_run = [&] {
        Server server(bin, chain);
        return SvfPlayBenchRawGated(server.port, wire, block_ends, block_replies, block_checks, kDefaultErrorLimit);
      };
      double cpu = 0;
      // A play takes the stream it plays: a second one makes it again.
      // Only the play with the error limit gives the figures of its notes.
      bool stream_taken = false;
      auto player_run = [&](uint32_t limit = kDefaultErrorLimit) -> double {
        if (stream_taken && !GenVectorFromFile(engine, file.string(), false)) return -1;
        stream_taken = true;
        const bool noted = limit == kDefaultErrorLimit;
        Server server(bin, chain);
        const double c0 = server.Cpu();
        SetServerHost("127.0.0.1:" + std::to_string(server.port));
        KeptCableLink kept;
        if (OpenPlayLink(PlayRequest{}, kept) != LinkOpen::kOpen) {
          std::fprintf(stderr, "cannot connect\n");
          std::exit(1);
        }
        CableLink* link = kept.link.get();
        link->SetSpeed(RowKind::kSvf, 6);
        uint32_t errors = 0;
        PinStreamSource pins;
        PlayOptions o;
        o.rows = 2 * tck;
        o.error_limit = limit;
        const auto p0 = std::chrono::steady_clock::now();
        const double cpu0 = ThreadCpuSeconds();
        const double all0 = ProcessCpuSeconds();
        const bool ok = PlayStream(*link, pins, o, errors) == PlayResult::kOk;
        const double sec = Seconds(p0);
        if (noted) {
          cpu = ThreadCpuSeconds() - cpu0;
          play_client = ProcessCpuSeconds() - all0;
          play_receives = ServerReceiveCalls();
        }
        kept.Close();
        ClearServerHost();
        if (noted) {
          play_server = server.Cpu() - c0;
          play_waits = server.Waits();
        }
        return ok ? sec : -1;
      };
      // The checked play once more without an error limit: no block waits
      // for the compares of the blocks before it.
      auto unlimited_run = [&]() -> double { return checked ? player_run(UINT32_MAX) : 1; };
      double raw = 0, play = 0, gated = 0, unlimited = 0;
      if (round % 2 == 0) {
        raw = raw_run();
        gated = gated_run();
        play = player_run();
        unlimited = unlimited_run();
      } else {
        unlimited = unlimited_run();
        play = player_run();
        gated = gated_run();
        raw = raw_run();
      }
      engine->ReleasePins();
      if (raw <= 0 || play <= 0 || gated <= 0 || unlimited <= 0) {
        failed = true;
        break;
      }
      if (round == 0 || text_s < text_best) text_best = text_s;
      if (round == 0 || raw < raw_best) {
        raw_best = raw;
        raw_server_cpu = raw_server;
        raw_client_cpu = raw_client;
        raw_server_waits = raw_waits;
      }
      if (round == 0 || play < play_best) {
        play_best = play;
        cpu_share = cpu / play;
        play_server_cpu = play_server;
        play_client_cpu = play_client;
        play_server_waits = play_waits;
        player_receives = play_receives;
      }
      if (round == 0 || gated < gated_best) gated_best = gated;
      ratios.push_back(raw / play);
      gated_ratios.push_back(gated / play);
      if (round == 0 || unlimited < unlimited_best) unlimited_best = unlimited;
      unlimited_ratios.push_back(raw / unlimited);
    }
    Row(checked ? "SVF text to pin stream" : "SVF text to pin stream (write-only)", text_best, tck, "");
    if (failed) {
      Row(checked ? "server player, TDO checked" : "server player, write-only", 0, tck, "FAILED");
      continue;
    }
    char raw_note[128];
    std::snprintf(raw_note, sizeof raw_note, "best of the rounds, server CPU %.3f s, %ld waits, client CPU %.3f s",
                  raw_server_cpu, raw_server_waits, raw_client_cpu);
    Row(checked ? "raw push/drain client" : "raw push/drain client (write-only)", raw_best, tck, raw_note);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    char note[256];
    std::snprintf(note, sizeof note, "0 errors, %.0f %% of the raw client (median of %zu alternated pairs; aim 90 %%), "
                  "player user CPU %.0f %%, server CPU %.3f s, %ld waits, client CPU %.3f s, %llu receives",
                  100.0 * median, ratios.size(), 100.0 * cpu_share, play_server_cpu, play_server_waits,
                  play_client_cpu, static_cast<unsigned long long>(player_receives));
    Row(checked ? "server player, TDO checked" : "server player, write-only", play_best, tck, note);
    std::sort(gated_ratios.begin(), gated_ratios.end());
    std::snprintf(note, sizeof note, "best of the rounds; the player at %.0f %% of it (median of %zu)",
                  100.0 * gated_ratios[gated_ratios.size() / 2], gated_ratios.size());
    Row(checked ? "raw client in the player's order" : "raw client in the player's order (write-only)", gated_best,
        tck, note);
    if (checked) {
      std::sort(unlimited_ratios.begin(), unlimited_ratios.end());
      std::snprintf(note, sizeof note, "best of the rounds; %.0f %% of the raw client (median of %zu)",
                    100.0 * unlimited_ratios[unlimited_ratios.size() / 2], unlimited_ratios.size());
      Row("server player, no error limit", unlimited_best, tck, note);
    }
    player_best[checked ? 0 : 1] = text_best + play_best;
  }
  if (in_process_only) {
    fs::remove_all(dir);
    return 0;
  }

  // 2. Whole processes, in alternated rounds: qn_commands_prompt's
  //    program_svf beside openocd's remote bit-bang driver, on the checked
  //    file and on write-only scans of 100,000 bits, each run into a fresh
  //    probehost (for the scans one whose receive buffer takes what openocd
  //    sends without waiting: it fails on a full socket).  openocd's checked
  //    play, many times slower, runs in the first round only.
  const fs::path scans = dir / "scans.svf";
  const uint64_t scans_tck = MakeScanSvf(scans, static_cast<uint64_t>(mtck * 1e6), 100000);
  const bool have_ocd = fs::exists("/usr/bin/openocd");
  const bool have_prompt = fs::exists(bin / "qn_commands_prompt");
  if (!have_ocd) std::printf("openocd is not installed: no comparison\n");
  struct Whole {
    const char* name;
    const fs::path* file;
    uint64_t tck;
    bool deep;  // the server's deep receive buffer
  };
  const Whole wholes[] = {{"TDO checked", &svf, tck, false}, {"write-only 100,000-bit scans", &scans, scans_tck, true}};
  // Where a whole process spends what the in-process play does not: the
  // start and end of a process that runs an empty script, measured in the
  // same rounds, and the command's own time from its log.
  std::vector<double> empty_starts, command_times;
  for (const Whole& w : wholes) {
    double ours_best = 0, ocd_best = 0;
    double ours_peak = 0, ocd_peak = 0;
    std::vector<double> ratios;
    bool ours_ok = have_prompt, ocd_ok = have_ocd;
    for (int round = 0; round < rounds; ++round) {
      auto ours = [&]() -> double {
        if (!have_prompt) return -1;
        Server server(bin, chain, w.deep ? "1000000000" : "");
        const int port = server.port;
        const fs::path script = dir / "play.tcl";
        std::FILE* f = std::fopen(script.c_str(), "wb");
        std::fprintf(f, "connect_cable -host_name 127.0.0.1:%d\nexit [catch {program_svf -svf {%s} -spd 6}]\n", port,
                     w.file->c_str());
        std::fclose(f);
        double sec = 0, peak = 0;
        const int rc = RunTimed({(bin / "qn_commands_prompt").string(), "-log", (dir / "run.log").string(),
                                 script.string()},
                                dir, sec, peak);
        ours_peak = peak;
        if (rc == 0 && w.file == &svf) {
          command_times.push_back(CommandSeconds(dir / "run.log"));
          const fs::path empty = dir / "empty.tcl";
          if (std::FILE* e = std::fopen(empty.c_str(), "wb")) {
            std::fputs("exit\n", e);
            std::fclose(e);
          }
          double empty_sec = 0, empty_peak = 0;
          if (RunTimed({(bin / "qn_commands_prompt").string(), "-log", (dir / "run.log").string(), empty.string()},
                       dir, empty_sec, empty_peak) == 0)
            empty_starts.push_back(empty_sec);
        }
        return rc == 0 ? sec : -1;
      };
      auto ocd = [&]() -> double {
        if (!have_ocd || (!w.deep && round > 0)) return -1;
        Server server(bin, chain, w.deep ? "1000000000" : "");
        const int port = server.port;
        const std::string setup =
            "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
            "remote_bitbang host 127.0.0.1; remote_bitbang port " +
            std::to_string(port) +
            "; adapter speed 1000; transport select jtag; jtag newtap a tap -irlen 8 -expected-id 0x1234567f";
        double sec = 0, peak = 0;
        const int rc = RunTimed({"/usr/bin/openocd", "-c", setup, "-c", "init", "-c",
                                 "svf -quiet {" + w.file->string() + "}", "-c", "shutdown"},
                                dir, sec, peak);
        ocd_peak = peak;
        return rc == 0 ? sec : -1;
      };
      double a = 0, b = 0;
      if (round % 2 == 0) {
        a = ours();
        b = ocd();
      } else {
        b = ocd();
        a = ours();
      }
      ours_ok = ours_ok && a > 0;
      ocd_ok = ocd_ok && (b > 0 || (!w.deep && round > 0));
      if (a > 0 && (ours_best == 0 || a < ours_best)) ours_best = a;
      if (b > 0 && (ocd_best == 0 || b < ocd_best)) ocd_best = b;
      if (a > 0 && b > 0) ratios.push_back(b / a);
    }
    const std::string ours_name = std::string("program_svf, ") + w.name;
    if (have_prompt) {
      std::string note = ours_ok ? PeakNote("whole process", ours_peak) : "FAILED";
      const double in_process = w.file == &svf ? player_best[0] : 0;
      if (ours_ok && in_process > 0) {
        char more[96];
        std::snprintf(more, sizeof more, ", %.0f %% of the in-process text and play (aim 95 %%)",
                      100.0 * in_process / ours_best);
        note += more;
      }
      Row(ours_name.c_str(), ours_best, w.tck, note.c_str());
      if (w.file == &svf && ours_ok && !command_times.empty() && !empty_starts.empty()) {
        // The best of the rounds, as the whole process's figure above.
        const double command = *std::min_element(command_times.begin(), command_times.end());
        const double empty = *std::min_element(empty_starts.begin(), empty_starts.end());
        char more[160];
        std::snprintf(more, sizeof more, "best of %zu rounds, %.0f %% of the in-process text and play",
                      command_times.size(), command > 0 ? 100.0 * in_process / command : 0.0);
        Row("program_svf's own time, TDO checked", command, w.tck, more);
        std::snprintf(more, sizeof more, "best of %zu rounds: a process that runs \"exit\" alone",
                      empty_starts.size());
        Row("start and end of an empty run", empty, 0, more);
      }
    }
    if (have_ocd) {
      Row((std::string("openocd remote bit-bang, ") + w.name).c_str(), ocd_best, w.tck,
          ocd_ok ? PeakNote("whole process", ocd_peak).c_str() : "FAILED");
    }
    if (!ratios.empty()) {
      std::sort(ratios.begin(), ratios.end());
      std::printf("%-34s x%.2f (openocd's time over program_svf's, median of %zu alternated pairs; aim 1.00 or more)\n",
                  (std::string("ratio, ") + w.name).c_str(), ratios[ratios.size() / 2], ratios.size());
    }
  }
  fs::remove_all(dir);
  return 0;
}
