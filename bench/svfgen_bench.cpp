// svfgen on large inputs: MB/s of SVF text, wall time and peak memory, one
// child process per case so that each peak is its own.
//
//   svfgen_bench [MiB]     (default 40)
//
// With QN_BENCH_KEEP=<folder> the inputs and SVF files are kept there (to
// compare the outputs of two builds byte for byte).
//
// Cases: prog_sram burst of a TR6 record .bit of that size; -mode
// asr_mode_1 -verify of an NW2A400 bitstream of about that size (every frame
// of the die, written again until the size is reached, and ERAM blocks);
// prog_sram -verify of a QV3 bitstream (1259 frames of 3904 bits) and
// -non_burst -verify of the same, best of several rounds.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "config/cfgreg/config_regs.h"
#include "config/frame/frames2data.h"
#include "config/svfgen/svfgen_commands.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

uint16_t Crc16OfBytesAsText(const std::vector<uint8_t>& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1) << (7 - k);
    crc ^= r;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void WriteRecordBit(const std::string& path, size_t bytes) {
  const std::vector<uint8_t> data = Pattern(bytes);
  const uint16_t crc = Crc16OfBytesAsText(data);
  std::string crc_text(16, '0');
  for (int b = 0; b < 16; ++b) crc_text[static_cast<size_t>(b)] = (crc >> b) & 1 ? '1' : '0';
  std::ofstream out(path, std::ios::binary);
  out << "# Architecture: tr6_4\n# Package: TR6L45BG256B\n# Bitstream CRC: " << crc_text << "\n\n";
  constexpr size_t kRecord = 4096;
  for (size_t pos = 0; pos < data.size(); pos += kRecord) {
    const size_t n = std::min(kRecord, data.size() - pos);
    const uint32_t bits = static_cast<uint32_t>(n * 8);
    out.put(static_cast<char>(bits >> 8)).put(static_cast<char>(bits));
    out.write(reinterpret_cast<const char*>(data.data() + pos), static_cast<std::streamsize>(n));
  }
}

// An NW2A400 stream of about `bytes`: every frame of the die by cell
// (address packet, frame packet), the whole set again while there is room,
// then ERAM blocks.
void WriteNw2a400Bit(const std::string& path, size_t bytes) {
  cfg::NW2A400FrameData geometry;
  std::vector<cfg::FrameAddress> all;
  geometry.GetAllFrameAddr(all);
  bitw::WordStream s;
  s.Fill(2).Sync().Reg(11, {0});
  const size_t words = bytes / 4;
  uint32_t seed = 1;
  do {
    for (size_t i = 0; i < all.size();) {
      size_t j = i;
      while (j < all.size() && all[j].row == all[i].row && all[j].sector == all[i].sector) ++j;
      std::vector<std::vector<uint32_t>> frames;
      for (size_t k = i; k < j; ++k) frames.push_back(bitw::PatternFrame(seed++));
      s.Asr(all[i].ToWord()).Frames(frames, 2);
      i = j;
    }
  } while (s.size() + all.size() * 84 < words);
  for (uint32_t key = 0; s.size() + 1040 < words; ++key)
    s.AxisEram((1028u << 12) | 768u, key, std::vector<uint32_t>(1024, key * 0x9E3779B9u));
  s.Cmd(5);
  std::ofstream(path, std::ios::binary) << bitw::EncodeBit({"#Package: NW2A400FBG900"}, s.words());
}

int RunCommand(const std::vector<std::string>& words) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = SvfgenCmd(interp, static_cast<int>(objv.size()), objv.data());
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp);
  return rc;
}

// A child program by argument vector, its output dropped; true on exit 0.
bool RunQuiet(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One case in a child process of its own; a run of some milliseconds is
// made `rounds` times and its best wall and CPU times are shown, with the
// first round's beside them.
void Run(const char* name, const std::vector<std::string>& words, const std::string& input, const std::string& svf,
         int rounds = 1) {
  const pid_t pid = fork();
  if (pid == 0) {
    RegisterMessageCatalogue();
    consoleEcho = false;
    CreateConfigRegs();
    int rc = 0;
    double s = 0, cpu = 0, first = 0;
    for (int r = 0; r < rounds && rc == 0; ++r) {
      const double cpu0 = CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      rc = RunCommand(words);
      const double ws = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // CPU seconds as well: on a loaded machine the wall time says little.
      const double cs = CpuSeconds() - cpu0;
      if (r == 0) first = ws;
      s = r == 0 ? ws : std::min(s, ws);
      cpu = r == 0 ? cs : std::min(cpu, cs);
    }
    const double in_mb = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
    const double out_mb = rc == 0 ? static_cast<double>(std::filesystem::file_size(svf)) / 1e6 : 0.0;
    std::printf("%-34s rc %d  %6.3f s (cpu %6.3f s)  input %6.1f MB  SVF %7.1f MB  %6.1f MB/s (cpu %6.1f)  peak %6.1f MB"
                " (input + %.1f)",
                name, rc, s, cpu, in_mb, out_mb, s > 0 ? out_mb / s : 0.0, cpu > 0 ? out_mb / cpu : 0.0, PeakMb(),
                PeakMb() - in_mb);
    if (rounds > 1) std::printf("  best of %d, first %.1f MB/s", rounds, first > 0 ? out_mb / first : 0.0);
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

// The QV3 stream is a few hundred kilobytes: its runs are timed best of this.
constexpr int kSmallRounds = 9;

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 40;
  const char* keep = std::getenv("QN_BENCH_KEEP");
  const std::filesystem::path dir =
      keep ? std::filesystem::path(keep)
           : std::filesystem::temp_directory_path() / ("svfgen_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string big = (dir / "big.bit").string();
  WriteRecordBit(big, mib << 20);
  const std::string qv3_bit = (dir / "qv3.bit").string();
  const std::string nw_bit = (dir / "nw.bit").string();
  WriteNw2a400Bit(nw_bit, mib << 20);
  // The writer's small blocks go back to the system, so that the children's
  // peaks are theirs alone.
  malloc_trim(0);
  Run("prog_sram burst (TR6)", {"svfgen", "-scan_mode", "prog_sram", "-bit", big, "-svf", (dir / "a.svf").string()},
      big, (dir / "a.svf").string());
  Run("asr_mode_1 -verify (NW2A400)",
      {"svfgen", "-scan_mode", "prog_sram", "-bit", nw_bit, "-mode", "asr_mode_1", "-verify", "-svf",
       (dir / "n.svf").string()},
      nw_bit, (dir / "n.svf").string());
  // sim_bit stands beside the other programs: the stage bin/ of this build
  // (QN_SIM_BIT names another).
  const char* sim = std::getenv("QN_SIM_BIT");
  const std::string sim_bit =
      sim ? std::string(sim)
          : (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "stage" / "bin" / "sim_bit")
                .string();
  if (RunQuiet({sim_bit, "-device", "varkel_20", "-o", qv3_bit})) {
    Run("prog_sram -verify (QV3)",
        {"svfgen", "-scan_mode", "prog_sram", "-bit", qv3_bit, "-verify", "-svf", (dir / "b.svf").string()}, qv3_bit,
        (dir / "b.svf").string(), kSmallRounds);
    Run("prog_sram -non_burst -verify (QV3)",
        {"svfgen", "-scan_mode", "prog_sram", "-bit", qv3_bit, "-non_burst", "-verify", "-svf",
         (dir / "c.svf").string()},
        qv3_bit, (dir / "c.svf").string(), kSmallRounds);
  } else {
    std::printf("QV3 cases: no sim_bit at %s (build it, or set QN_SIM_BIT)\n", sim_bit.c_str());
  }
  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
