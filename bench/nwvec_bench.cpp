// bit_to_vec of the NW road on large inputs: time, output rate and peak
// memory of each case, one child process per case so that each peak is its
// own.
//
//   nwvec_bench [MB]     (default 20; the serial case takes a fifth of it)
//
// Cases: -m pcmx32 and -m pcmx8 of an NW2A400 bitstream of that size into a
// .vec file (aim: 200 MB/s of .vec, peak under 3 x the bitstream); -m scm of
// a fifth of it (aim: 200 MB/s, flat memory); -m jtag of the whole size
// into the engine (aim: under 1.5 s, peak under 1.3 x the engine's pin
// stream, which is one byte per TCK).
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/cfgreg/config_regs.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/vecgen_commands.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

void WriteBit(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "# Package: NW2A400FBG900\n\n";
  std::vector<char> block(1 << 16);
  uint32_t x = 12345;
  for (size_t done = 0; done < bytes;) {
    const size_t n = std::min(block.size(), bytes - done);
    for (size_t i = 0; i < n; ++i) {
      x = x * 1103515245u + 12345u;
      block[i] = static_cast<char>(x >> 16);
    }
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

int RunCommand(const std::vector<std::string>& words) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = BitToVecCmd(interp, static_cast<int>(objv.size()), objv.data());
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp);
  return rc;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void Run(const char* name, const std::vector<std::string>& words, const std::string& input,
         const std::string& out_file) {
  const pid_t pid = fork();
  if (pid == 0) {
    RegisterMessageCatalogue();
    consoleEcho = false;
    CreateConfigRegs();
    const double base = PeakMb();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = RunCommand(words);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double in_mb = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
    std::printf("%-10s rc %d  %6.2f s  input %7.1f MB  peak %7.1f MB (%.2f x input, start %.0f MB)", name, rc, s,
                in_mb, PeakMb(), (PeakMb() - base) / in_mb, base);
    if (!out_file.empty()) {
      const double mb = static_cast<double>(std::filesystem::file_size(out_file)) / 1e6;
      std::printf("  .vec %8.1f MB at %7.1f MB/s", mb, mb / s);
    } else {
      const double pins = static_cast<double>(cfg::Svf2Vec::Instance()->PinTckCount()) / 1e6;
      std::printf("  pin stream %8.1f M TCK (%.2f x peak)", pins, (PeakMb() - base) / pins);
    }
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 20;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("nwvec_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string bit = (dir / "big.bit").string(), small = (dir / "small.bit").string();
  WriteBit(bit, mb * 1000 * 1000);
  WriteBit(small, mb * 1000 * 1000 / 5);
  const std::string chip = "NW2A400FBG900";
  const std::string vec = (dir / "out.vec").string();
  Run("pcmx32", {"bit_to_vec", "-chip", chip, "-m", "pcmx32", "-bit", bit, "-vec", vec}, bit, vec);
  Run("pcmx8", {"bit_to_vec", "-chip", chip, "-m", "pcmx8", "-bit", bit, "-vec", vec}, bit, vec);
  Run("scm", {"bit_to_vec", "-chip", chip, "-m", "scm", "-bit", small, "-vec", vec}, small, vec);
  Run("jtag", {"bit_to_vec", "-chip", chip, "-m", "jtag", "-bit", bit}, bit, "");
  std::filesystem::remove_all(dir);
  return 0;
}
