// The SPI-flash svfgen modes and the SVF file tools on large inputs, each
// in its own run of the console program so that its peak memory is its
// own: MB/s of SVF text written per CPU second, CPU and wall time, peak
// RSS; then a prog_spi SVF
// played into probehost by program_svf and by openocd (remote bit-bang):
// TCK/s of each.
//
//   spi_svfgen_bench [MiB] [bin folder]
//
// 16 MiB (the default) gives the sizes of the targets:
//   prog_spi -verify   NW2A400, 256 Mbit flash, 16 MiB image
//   verify_spi         the same image
//   prog_usrbin        16 MiB of user data
//   split_tdo          the verify SVF (about 100 MB)
//   svfgen -merge      the same file
// aims: 200 MB/s of SVF text or more; peak RSS at most the image plus 64 MB
// for the generators, under 64 MB for split_tdo and the merge.  The play
// takes 1/16 of the image (1 MiB at the default) on an MZ5 device.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t n, uint32_t seed) {
  std::string v(n, '\0');
  uint32_t x = seed;
  for (char& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 16);
  }
  return v;
}

void Write(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

struct Outcome {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system time of the child
  double user_seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

Outcome Run(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& stdin_file) {
  Outcome o;
  const auto t0 = std::chrono::steady_clock::now();
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (!stdin_file.empty() && !std::freopen(stdin_file.c_str(), "r", stdin)) _exit(127);
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  o.peak_kb = ru.ru_maxrss;
  o.user_seconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
  o.cpu_seconds = o.user_seconds + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  o.status = status;
  return o;
}

Outcome RunTcl(const fs::path& program, const fs::path& cwd, const std::string& script) {
  Write(cwd / "input.tcl", script);
  return Run({program.string(), "-log", "bench.log"}, cwd, cwd / "input.tcl");
}

// The least CPU time of three runs (the figures of one run on a shared
// machine scatter), with that run's other figures.
Outcome BestOf3(const fs::path& program, const fs::path& cwd, const std::string& script) {
  Outcome best = RunTcl(program, cwd, script);
  for (int i = 0; i < 2; ++i) {
    const Outcome o = RunTcl(program, cwd, script);
    if (o.cpu_seconds < best.cpu_seconds) best = o;
  }
  return best;
}

uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// MB/s on the CPU time the run took (user + system): the machine may be
// shared, so wall time says little.
void Report(const char* name, const Outcome& o, uintmax_t out_bytes, double limit_mb) {
  const double mbs = o.cpu_seconds > 0 ? static_cast<double>(out_bytes) / 1e6 / o.cpu_seconds : 0.0;
  const double peak = o.peak_kb / 1024.0;
  std::printf("%-18s %7.3f s CPU (%6.3f user, %7.3f wall)  %8.1f MB/s  peak %7.1f MB (limit %6.1f)  %s%s\n", name,
              o.cpu_seconds, o.user_seconds, o.seconds, mbs, peak, limit_mb, out_bytes ? "" : "NO OUTPUT ",
              (mbs >= 200 && peak <= limit_mb) ? "meets" : "misses");
}

// TCKs of an SVF as its player clocks them: scan bits, RUNTEST counts and
// a few clocks of state moves per statement.
uint64_t CountTck(const fs::path& svf) {
  std::ifstream in(svf);
  std::string line;
  uint64_t tck = 0;
  while (std::getline(in, line)) {
    if (line.rfind("SDR ", 0) == 0 || line.rfind("SIR ", 0) == 0)
      tck += std::strtoull(line.c_str() + 4, nullptr, 10) + 6;
    else if (line.rfind("RUNTEST ", 0) == 0)
      tck += std::strtoull(line.c_str() + 8, nullptr, 10);
  }
  return tck;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  const int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// `recv_buffer` (bytes, 0: the system's) lets a client that cannot wait on
// a full socket run ahead.
pid_t StartProbehost(const fs::path& bin, const fs::path& chain, int port, int recv_buffer = 0) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
    const std::string p = std::to_string(port), prog = (bin / "probehost").string(), c = chain.string();
    const std::string rb = std::to_string(recv_buffer);
    execl(prog.c_str(), prog.c_str(), "-r", "-f", "1", "-s", p.c_str(), "--chain", c.c_str(), "--max-seconds", "900",
          "--recv-buffer", rb.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return pid;
}

void StopProbehost(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const double mib_in = argc > 1 ? std::atof(argv[1]) : 16.0;
  const fs::path bin =
      argc > 2 ? fs::path(argv[2]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "stage/bin";
  const fs::path program = bin / "qn_commands_prompt";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "no %s\n", program.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("qn_spi_svfgen_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const size_t bytes = static_cast<size_t>(mib_in * 1024 * 1024);
  Write(dir / "img.bin", Pattern(bytes, 1));
  const double gen_limit = bytes / 1048576.0 + 64;  // the image and 64 MB, the program's own start-up included
  const std::string spi = " -chip nw2_400 -bin img.bin -flash W25Q256JV -opt no_comment";

  const Outcome start = BestOf3(program, dir, "expr 1\n");
  std::printf("%-18s %7.3f s CPU, peak %.1f MB (in every figure below)\n", "program start-up", start.cpu_seconds,
              start.peak_kb / 1024.0);
  Outcome o = BestOf3(program, dir, "svfgen -scan_mode prog_spi -svf p.svf -verify" + spi + "\n");
  Report("prog_spi -verify", o, SizeOf(dir / "p.svf"), gen_limit);
  fs::remove(dir / "p.svf");
  o = BestOf3(program, dir, "svfgen -scan_mode verify_spi -svf v.svf" + spi + "\n");
  Report("verify_spi", o, SizeOf(dir / "v.svf"), gen_limit);
  o = BestOf3(program, dir,
             "svfgen -scan_mode prog_usrbin -svf u.svf -usrdata img.bin -chip nw2_400 -flash W25Q256JV "
             "-opt no_comment\n");
  Report("prog_usrbin", o, SizeOf(dir / "u.svf"), gen_limit);
  fs::remove(dir / "u.svf");
  o = RunTcl(program, dir, "split_tdo -svf v.svf\n");
  Report("split_tdo", o, SizeOf(dir / "vout.svf") + SizeOf(dir / "vtdo.txt"), 64);
  fs::remove(dir / "vout.svf");
  fs::remove(dir / "vtdo.txt");
  o = RunTcl(program, dir, "svfgen -merge {v.svf} -svf m.svf\n");
  Report("svfgen -merge", o, SizeOf(dir / "m.svf"), 64);
  fs::remove(dir / "m.svf");
  fs::remove(dir / "v.svf");

  // The play: 1/16 of the image programmed on an MZ5 device.
  Write(dir / "play.bin", Pattern(bytes / 16, 2));
  RunTcl(program, dir,
         "svfgen -scan_mode prog_spi -chip mz5_6 -bin play.bin -flash GD25Q80C -opt no_comment -svf play.svf\n");
  const uint64_t tck = CountTck(dir / "play.svf");
  Write(dir / "chain.json",
        "{\"devices\":[{\"device\":\"mz5_6\",\"flash\":{\"busy\":{\"page\":\"100\",\"sector\":\"200\"}}}]}");
  {
    const int port = FreePort();
    const pid_t ph = StartProbehost(bin, dir / "chain.json", port);
    o = RunTcl(program, dir,
               "connect_cable -host_name 127.0.0.1:" + std::to_string(port) + "\nprogram_svf -svf play.svf\n");
    StopProbehost(ph);
    std::printf("%-18s %8.3f s  %8.2f M TCK/s  %s\n", "play: program_svf", o.seconds, tck / 1e6 / o.seconds,
                o.status == 0 ? "ok" : "FAILED");
  }
  // openocd's remote bit-bang driver gives up on a socket that cannot take
  // a write at once (EAGAIN), as it does during a long RUNTEST when the
  // target falls behind: probehost takes a 32 MB receive buffer for it, and
  // a failed run is still made again on a fresh target.
  for (int attempt = 0; attempt < 3 && fs::exists("/usr/bin/openocd"); ++attempt) {
    const int port = FreePort();
    const pid_t ph = StartProbehost(bin, dir / "chain.json", port, 32 << 20);
    const std::string setup =
        "gdb_port disabled; telnet_port disabled; tcl_port disabled; adapter driver remote_bitbang; "
        "remote_bitbang host 127.0.0.1; remote_bitbang port " +
        std::to_string(port) + "; adapter speed 1000; transport select jtag; jtag newtap d0 tap -irlen 8 -expected-id 0x0316056b";
    o = Run({"/usr/bin/openocd", "-c", setup, "-c", "init", "-c", "svf -quiet play.svf", "-c", "shutdown"}, dir, "");
    StopProbehost(ph);
    if (o.status != 0 && attempt < 2) continue;
    std::printf("%-18s %8.3f s  %8.2f M TCK/s  %s\n", "play: openocd", o.seconds, tck / 1e6 / o.seconds,
                o.status == 0 ? "ok" : "FAILED");
    break;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
