// SVF text to pin stream: interpreter and engine throughput on two
// generated SVF files of about 5 MB each (long data scans; many short
// scans), with the stream length and the peak resident memory.
//
//   build/bench/svf_engine_bench [megabytes]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

// Lines of a file of about `bytes` bytes: SIR/SDR pairs whose SDR carries
// `bits` bits of TDI, TDO and MASK.
std::vector<std::string> MakeSvf(size_t bytes, size_t bits, size_t& text_size) {
  std::vector<std::string> lines = {"TRST OFF ;", "ENDIR IDLE ;", "ENDDR IDLE ;", "STATE RESET ;", "STATE IDLE ;",
                                    "FREQUENCY 1.00E+07 HZ ;"};
  const size_t digits = (bits + 3) / 4;
  std::string hex(digits, '0');
  unsigned seed = 12345;
  text_size = 0;
  while (text_size < bytes) {
    for (char& c : hex) {
      seed = seed * 1103515245u + 12345u;
      c = "0123456789ABCDEF"[(seed >> 16) & 15];
    }
    lines.push_back("SIR 8 TDI (06) ;");
    lines.push_back("SDR " + std::to_string(bits) + " TDI (" + hex + ") TDO (" + hex + ") MASK (" +
                    std::string(digits, 'F') + ") ;");
    lines.push_back("RUNTEST 10 TCK ;");
    text_size += lines[lines.size() - 1].size() + lines[lines.size() - 2].size() + lines[lines.size() - 3].size() + 3;
  }
  return lines;
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void Run(const char* name, size_t bytes, size_t bits) {
  size_t text_size = 0;
  const auto lines = MakeSvf(bytes, bits, text_size);
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = GenVector(engine, lines, false);
  const auto t1 = std::chrono::steady_clock::now();
  const double s = std::chrono::duration<double>(t1 - t0).count();
  const size_t tcks = PinStreamTckCount();
  std::printf("%-12s %s  %7.2f MB SVF  %10zu TCK  %7.3f s  %8.1f MB/s  %8.2f MTCK/s  peak %ld MB\n", name,
              ok ? "ok " : "ERR", text_size / 1e6, tcks, s, text_size / 1e6 / s, tcks / 1e6 / s, PeakRssKb() / 1024);
  ReleasePinStream();
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessageCatalogue();
  consoleEcho = true;
  const double mb = argc > 1 ? std::atof(argv[1]) : 5.0;
  const size_t bytes = static_cast<size_t>(mb * 1e6);
  Run("long scans", bytes, 400000);
  Run("short scans", bytes, 32);
  return 0;
}
