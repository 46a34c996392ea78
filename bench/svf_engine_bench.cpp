// SVF text to pin stream: interpreter and engine throughput on two
// generated SVF files of about 5 MB each (long data scans; many short
// scans), with the stream length and the peak resident memory.
//
// In this process every pin is made and taken from the stream, long scans
// included (a long scan is written into the stream only as it is taken).
//
// With the program's path, the same two files are then turned into pin
// streams by whole processes, side by side: qn_commands_prompt running
// "bit_to_vec -svf <file>" and openocd's "svf" command on its dummy
// adapter.  Wall time, MB/s, TCK/s and peak memory of each child are
// printed, and the ratio where both do the same work: bit_to_vec makes
// the pins of every short scan, but those of a long scan only when a play
// takes them, while openocd clocks every bit, so the long-scan file gets
// no ratio.
//
//   build/bench/svf_engine_bench [megabytes] [path/to/qn_commands_prompt] [runs]
//   build/bench/svf_engine_bench --widths BITS,BITS,... [megabytes] [runs]
//
// In-process and whole-process times are the best of `runs` runs (5).
// --widths makes and takes the pins in process only, of one file of about
// that size for each scan width given (the median of the runs beside the
// best).
//
// The TDO values of the files are all ones, which is what the dummy
// adapter reads, so openocd's checks pass and it plays every statement.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

// Writes an SVF file of about `bytes` bytes: SIR/SDR/RUNTEST groups whose
// SDR carries `bits` bits of TDI, TDO and MASK.  Returns the file size.
size_t MakeSvf(const std::string& path, size_t bytes, size_t bits) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string text =
      "TRST OFF ;\nENDIR IDLE ;\nENDDR IDLE ;\nSTATE RESET ;\nSTATE IDLE ;\nFREQUENCY 1.00E+07 HZ ;\n";
  const size_t digits = (bits + 3) / 4;
  const std::string ones(digits, 'F');
  std::string hex(digits, '0');
  std::string line;
  line.reserve(3 * digits + 64);
  unsigned seed = 12345;
  size_t size = 0;
  while (size + text.size() < bytes) {
    for (char& c : hex) {
      seed = seed * 1103515245u + 12345u;
      c = "0123456789ABCDEF"[(seed >> 16) & 15];
    }
    line = "SIR 8 TDI (06) ;\nSDR " + std::to_string(bits) + " TDI (" + hex + ") TDO (" + ones + ") MASK (" + ones +
           ") ;\nRUNTEST 10 TCK ;\n";
    text += line;
    if (text.size() > (1u << 20)) {
      std::fwrite(text.data(), 1, text.size(), f);
      size += text.size();
      text.clear();
    }
  }
  std::fwrite(text.data(), 1, text.size(), f);
  size += text.size();
  std::fclose(f);
  return size;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peak_kb = 0;
};

// Runs a program with an argument vector, stdin from `stdin_path` (or
// /dev/null), stdout and stderr into `log_path`.
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& stdin_path, const std::string& log_path) {
  ChildRun r;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int in = open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
    int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

bool FileHas(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string all;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, got);
  std::fclose(f);
  return all.find(text) != std::string::npos;
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void PrintRow(const char* who, const char* name, bool ok, size_t text_size, size_t tcks, double s, long peak_kb) {
  std::printf("%-10s %-12s %s  %7.2f MB SVF  %10zu TCK  %8.3f s  %8.2f MB/s  %8.2f MTCK/s  peak %ld MB\n", who, name,
              ok ? "ok " : "ERR", text_size / 1e6, tcks, s, text_size / 1e6 / s, tcks / 1e6 / s, peak_kb / 1024);
}

struct Case {
  const char* name;
  size_t bits;
  std::string path;
  size_t size = 0;
  size_t tcks = 0;
};

// The pins of one file for each scan width, in this process.
int Widths(const std::string& list, double mb, int runs) {
  char dir_template[] = "/tmp/svf_engine_bench.XXXXXX";
  if (!mkdtemp(dir_template)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  std::vector<uint8_t> pins(1 << 16);
  int rc = 0;
  for (size_t at = 0; at < list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    const size_t bits = std::strtoull(list.substr(at, comma - at).c_str(), nullptr, 10);
    at = comma + 1;
    if (bits == 0) continue;
    const std::string path = dir + "/w.svf";
    const size_t size = MakeSvf(path, static_cast<size_t>(mb * 1e6), bits);
    std::vector<double> times;
    bool ok = true;
    size_t tcks = 0;
    for (int run = 0; run < runs; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      ok = GenVectorFromFile(engine, path, false) && ok;
      tcks = engine->PinTckCount();
      size_t taken = 0;
      for (size_t got; (got = engine->TakePins(pins.data(), pins.size())) > 0;) taken += got;
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      ok = ok && taken == tcks;
      engine->ReleasePins();
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    char name[32];
    std::snprintf(name, sizeof name, "%zu-bit", bits);
    std::printf("%-10s %-12s %s  %7.2f MB SVF  %10zu TCK  best %8.3f s  median %8.3f s  %8.2f MB/s (median)\n",
                "widths", name, ok ? "ok " : "ERR", size / 1e6, tcks, times.front(), median, size / 1e6 / median);
    if (!ok) rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessageCatalogue();
  consoleEcho = true;
  if (argc > 2 && std::string(argv[1]) == "--widths") {
    return Widths(argv[2], argc > 3 ? std::atof(argv[3]) : 5.0, argc > 4 ? std::max(1, std::atoi(argv[4])) : 5);
  }
  const double mb = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int kRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const size_t bytes = static_cast<size_t>(mb * 1e6);
  std::string program = argc > 2 ? argv[2] : "";
  if (program.empty()) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto guess = self.parent_path().parent_path() / "stage" / "bin" / "qn_commands_prompt";
    if (!ec && std::filesystem::exists(guess)) program = guess.string();
  }

  char dir_template[] = "/tmp/svf_engine_bench.XXXXXX";
  if (!mkdtemp(dir_template)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;
  std::vector<Case> cases = {{"long scans", 400000, dir + "/long.svf"}, {"short scans", 32, dir + "/short.svf"}};

  // In this process: file read, interpretation and the pin stream.
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  std::vector<uint8_t> pins(1 << 16);
  for (Case& c : cases) {
    c.size = MakeSvf(c.path, bytes, c.bits);
    // The best of a few runs: the machine may be busy with other work.
    bool ok = true;
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      ok = GenVectorFromFile(engine, c.path, false) && ok;
      c.tcks = engine->PinTckCount();
      // Every pin made, as a player takes them.
      size_t taken = 0;
      for (size_t got; (got = engine->TakePins(pins.data(), pins.size())) > 0;) taken += got;
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ok = ok && taken == c.tcks;
      if (run == 0 || s < best) best = s;
      engine->ReleasePins();
    }
    PrintRow("engine", c.name, ok, c.size, c.tcks, best, PeakRssKb());
  }

  // Whole processes, side by side on the same files.
  if (program.empty()) {
    std::printf("qn_commands_prompt not found: pass its path to compare with openocd\n");
  } else {
    for (const Case& c : cases) {
      const std::string script = dir + "/script.tcl";
      {
        std::FILE* f = std::fopen(script.c_str(), "wb");
        std::fprintf(f, "bit_to_vec -svf {%s}\nexit\n", c.path.c_str());
        std::fclose(f);
      }
      const std::string ours_log = dir + "/ours.log";
      ChildRun ours;
      for (int run = 0; run < kRuns; ++run) {
        ChildRun r = RunChild({program, "-log", dir + "/run.log"}, script, ours_log);
        r.ok = r.ok && !FileHas(ours_log, "ERROR");
        if (run == 0 || !r.ok || (ours.ok && r.seconds < ours.seconds)) ours = r;
        if (!r.ok) break;
      }
      PrintRow("program", c.name, ours.ok, c.size, c.tcks, ours.seconds, ours.peak_kb);

      const std::string oo_log = dir + "/openocd.log";
      ChildRun oo;
      for (int run = 0; run < kRuns; ++run) {
        ChildRun r = RunChild({"openocd", "-c", "gdb_port disabled; telnet_port disabled; tcl_port disabled", "-f",
                               "interface/dummy.cfg", "-c", "transport select jtag", "-c",
                               "adapter speed 10000", "-c", "jtag newtap dut tap -irlen 8", "-c", "init", "-c",
                               "svf -quiet {" + c.path + "}", "-c", "shutdown"},
                              "", oo_log);
        r.ok = FileHas(oo_log, "svf file programmed successfully");
        if (run == 0 || !r.ok || (oo.ok && r.seconds < oo.seconds)) oo = r;
        if (!r.ok) break;
      }
      PrintRow("openocd", c.name, oo.ok, c.size, c.tcks, oo.seconds, oo.peak_kb);
      if (c.bits > 2 * PinByteStream::kChunk)
        std::printf("%-10s %-12s none: bit_to_vec leaves the pins of long scans to the play\n", "ratio", c.name);
      else if (ours.seconds > 0)
        std::printf("%-10s %-12s x%.1f (openocd's time over the program's; aim 6 or more)\n", "ratio", c.name,
                    oo.seconds / ours.seconds);

      // The same file written as a .vec (one line a TCK) by bit_to_vec.
      {
        const std::string vec = dir + "/out.vec";
        std::FILE* f = std::fopen(script.c_str(), "wb");
        std::fprintf(f, "bit_to_vec -svf {%s} -vec {%s} -rz\nexit\n", c.path.c_str(), vec.c_str());
        std::fclose(f);
        ChildRun best;
        for (int run = 0; run < kRuns; ++run) {
          ChildRun r = RunChild({program, "-log", dir + "/run.log"}, script, ours_log);
          r.ok = r.ok && !FileHas(ours_log, "ERROR");
          if (run == 0 || !r.ok || (best.ok && r.seconds < best.seconds)) best = r;
          if (!r.ok) break;
        }
        std::error_code size_ec;
        const auto vec_size = std::filesystem::file_size(vec, size_ec);
        PrintRow("-vec", c.name, best.ok, c.size, c.tcks, best.seconds, best.peak_kb);
        std::printf("%-10s %-12s .vec %.1f MB\n", "", c.name, size_ec ? 0.0 : static_cast<double>(vec_size) / 1e6);
        std::filesystem::remove(vec, size_ec);
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
