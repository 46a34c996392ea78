// Speed of svf2zep: encodes a generated SVF file (default 100 MB) into a
// compressed and a full ZEP file and decodes both again, printing MB/s of
// the SVF text and the peak memory of each step.  Each step runs in a child
// process so that its peak resident size is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "decoder.h"
#include "encoder.h"

namespace fs = std::filesystem;

namespace {

// A programming-like SVF: long data shifts of bitstream-like rows (runs of
// zeros, repeated words, random stretches), read-back shifts with TDO and
// MASK, instruction shifts and waits.
void GenerateSvf(const fs::path& path, uint64_t target_bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror("svf");
    std::exit(1);
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  // The seed is fixed, so a given size yields the same file on every run and timings of different
  // builds can be compared.
  std::mt19937_64 rng(42);
  const char* hex = "0123456789abcdef";
  std::fputs("FREQUENCY 1.00E+07 HZ;\nTRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET IDLE;\n", f);
  uint64_t written = 0;
  std::string line;
  // The size is tested only between groups, so the file runs past the target by up to one group; a
  // target of 0 leaves just the header statements.
  while (written < target_bytes) {
    std::fputs("SIR 8 TDI (a0);\nRUNTEST 1000 TCK;\n", f);
    const int bits = 64000 + static_cast<int>(rng() % 64000);
    // Rounds down: 64003 bits give 16000 hex digits, and SVF takes the missing leading digits as
    // zero.
    const int digits = bits / 4;
    auto field = [&](const char* name, int kind) {
      std::fprintf(f, " %s (", name);
      line.clear();
      for (int i = 0; i < digits; ++i) {
        char c;
        if (kind == 0) {
          // Regions of 512 digits repeat every 2048: zeros, "deadbeef", random, zeros. The last
          // region meets the first of the next cycle, making zero runs of 1024 digits.
          int region = (i / 512) % 4;
          c = region == 0 ? '0' : region == 1 ? "deadbeef"[i % 8] : region == 2 ? hex[rng() % 16] : '0';
        } else if (kind == 1) {
          c = hex[rng() % 16];
        } else {
          c = 'f';
        }
        line.push_back(c);
        if (line.size() == 1024) {
          std::fputs(line.c_str(), f);
          std::fputc('\n', f);
          line.clear();
        }
      }
      std::fputs(line.c_str(), f);
      std::fputc(')', f);
      // An estimate that only steers the loop: 16000 digits count as 16000 + 15 line breaks + 8
      // for the name and brackets. The reported speeds use the real file size instead.
      written += digits + digits / 1024 + 8;
    };
    std::fprintf(f, "SDR %d", bits);
    field("TDI", 0);
    if (rng() % 4 == 0) {
      field("TDO", 1);
      field("MASK", 2);
    }
    std::fputs(";\n", f);
    std::fputs("RUNTEST 1.0E-3 SEC;\n", f);
    written += 60;
  }
  std::fclose(f);
}

// `result` is 0 on success, 1 when the work returned a negative value, and -1 when the child did
// not exit normally, as after a signal.
struct Step {
  double seconds;
  long peak_kb;
  int result;
};

Step RunStep(const std::function<int()>& work) {
  // Text still buffered at the fork would be copied into the child and printed a second time when
  // its stdout is reopened.
  std::fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    int r = work();
    // Leaves without running the exit handlers and static destructors inherited from the parent.
    _exit(r < 0 ? 1 : 0);
  }
  int status = 0;
  rusage ru{};
  // wait4 reports the usage of this one child; RUSAGE_CHILDREN would give the largest peak among
  // all children so far.
  wait4(pid, &status, 0, &ru);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {s, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("svf2zep_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path svf = dir / "in.svf", zc = dir / "c.zep", zf = dir / "f.zep", sc = dir / "c.svf", sf = dir / "f.svf";
  GenerateSvf(svf, mb * 1000000);
  const double svf_mb = static_cast<double>(fs::file_size(svf)) / 1e6;
  std::printf("SVF input: %.1f MB\n", svf_mb);

  zep::ConvertOptions compressed, full;
  full.compress = false;
  // Order matters: each decode step reads the file that an earlier encode step left on disk, the
  // only thing passed between the child processes.
  struct {
    const char* name;
    std::function<int()> work;
    fs::path out;
  } steps[] = {
      {"encode compressed", [&] { long l; return zep::svf_to_zep(svf, zc, compressed, &l); }, zc},
      {"encode full", [&] { long l; return zep::svf_to_zep(svf, zf, full, &l); }, zf},
      {"decode compressed", [&] { return zep::zep_to_svf(zc, sc, compressed); }, sc},
      {"decode full", [&] { return zep::zep_to_svf(zf, sf, full); }, sf},
  };
  std::printf("%-20s %10s %10s %12s %12s\n", "step", "seconds", "SVF MB/s", "peak RSS MB", "output MB");
  for (auto& s : steps) {
    Step r = RunStep(s.work);
    double out_mb = fs::exists(s.out) ? static_cast<double>(fs::file_size(s.out)) / 1e6 : 0;
    // Decode speed is also measured against the SVF size, so all rows compare directly: 100 MB in
    // 4 s is 25 MB/s either way.
    std::printf("%-20s %10.2f %10.1f %12.1f %12.1f%s\n", s.name, r.seconds, svf_mb / r.seconds, r.peak_kb / 1024.0,
                out_mb, r.result == 0 ? "" : "  FAILED");
  }
  // Only the default per-process folder is deleted; a folder named by the caller keeps its files.
  if (argc <= 2) fs::remove_all(dir);
  return 0;
}
