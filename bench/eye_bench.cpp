// Speed of the eye-analysis core on the longest acquisition: a waveform
// capture of 5000 rows of 32 samples (N = 32, L = 160000, about 10.2 M
// zero-stuffed points through the shipped 4095-tap filter) and a counter
// table of 98304 words.  Each entry runs in a child process so that its
// CPU time and peak resident size are its own (the core is built before).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "download/qsx/eyecore/eye_analysis_core.h"

namespace fs = std::filesystem;
using qsx::EyeAnalysisCore;
using qsx::FreeArray;
using qsx::RealArray;

namespace {

std::vector<std::vector<double>> WaveformCapture(int rows, int n) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 0.15);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  std::vector<double> gain(n), offset(n);
  for (int i = 0; i < n; ++i) {
    gain[i] = 1.0 + 0.3 * uni(rng);
    offset[i] = 0.15 * uni(rng) * gain[i];
  }
  std::vector<std::vector<double>> t(rows, std::vector<double>(n));
  for (auto& row : t)
    for (int i = 0; i < n; ++i) row[i] = gain[i] * ((rng() & 1 ? 1.0 : -1.0) + noise(rng)) + offset[i];
  return t;
}

std::vector<std::vector<double>> CounterTable() {
  std::mt19937_64 rng(9);
  std::vector<std::vector<double>> t(qsx::kCounterWords, std::vector<double>(1));
  for (auto& row : t) row[0] = static_cast<double>(rng() % 1048576);
  return t;
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs fn twice in a child (the core is built before, in this process):
// the first call in a fresh process (its memory faulted in anew) and a
// second, warm one; prints both CPU times, points/s of the warm call and the
// child's peak RSS.
void Measure(const char* name, double points, const std::function<bool()>& fn) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    double cpu[2];
    bool ok = true;
    for (double& c : cpu) {
      const double start = CpuSeconds();
      ok = fn() && ok;
      c = CpuSeconds() - start;
    }
    if (write(fds[1], cpu, sizeof cpu) != sizeof cpu) _exit(2);
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  double cpu[2] = {-1, -1};
  if (read(fds[0], cpu, sizeof cpu) != sizeof cpu) cpu[0] = cpu[1] = -1;
  close(fds[0]);
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) < 0) {
    std::perror("wait4");
    std::exit(1);
  }
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%-22s %s  CPU first %7.3f s, warm %7.3f s  %11.0f points/s  peak RSS %6.1f MB  (%.0f points)\n",
              name, ok ? "ok    " : "FAILED", cpu[0], cpu[1], cpu[1] > 0 ? points / cpu[1] : 0.0,
              ru.ru_maxrss / 1024.0, points);
}

}  // namespace

int main(int argc, char** argv) {
  std::string filter;
  if (argc > 1) {
    filter = argv[1];
  } else {
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    filter = (exe.parent_path().parent_path() / "stage/ip/qsx/step14b_filter.txt").string();
  }
  const int rows = 5000, n = 32;
  const auto capture = WaveformCapture(rows, n);
  const double samples = static_cast<double>(rows) * n;
  const double stuffed = 64.0 * (samples - 638);
  const auto counters = CounterTable();
  std::printf("capture %d x %d (L = %.0f, %.0f stuffed points), filter %s\n", rows, n, samples, stuffed,
              filter.c_str());

  const EyeAnalysisCore waveform(capture, n, filter);
  const EyeAnalysisCore bathtub(capture, n, "");
  const EyeAnalysisCore counter(counters, 14, "");
  Measure("ComputeAdcEyeMap", stuffed, [&] {
    const EyeAnalysisCore& core = waveform;
    RealArray *map = nullptr, *levels = nullptr;
    const bool ok = core.ComputeAdcEyeMap(map, levels);
    FreeArray(map);
    FreeArray(levels);
    return ok;
  });
  Measure("ComputeAdcBathtub", samples, [&] {
    const EyeAnalysisCore& core = bathtub;
    RealArray *c = nullptr, *m = nullptr, *f = nullptr, *r = nullptr;
    const bool ok = core.ComputeAdcBathtub(c, m, f, r);
    for (RealArray* a : {c, m, f, r}) FreeArray(a);
    return ok;
  });
  Measure("ComputeCounterEyeMap", qsx::kCounterWords, [&] {
    const EyeAnalysisCore& core = counter;
    RealArray* map = nullptr;
    const bool ok = core.ComputeCounterEyeMap(map);
    FreeArray(map);
    return ok;
  });
  return 0;
}
