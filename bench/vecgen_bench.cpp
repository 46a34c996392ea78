// bit_to_vec on large inputs: time and peak memory of each case, one child
// process per case so that each peak is its own.
//
//   vecgen_bench [MiB]     (default 16)
//
// Cases: -m jtag_burst of a record .bit of that size; -m program_spidir -bin
// of an image of that size (stream kept in memory, no file); the .vec text of
// a program_spidir stream of an eighth of that size, written to a file.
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
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_commands.h"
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
  // Each byte's text has its most significant bit first; the CRC takes the
  // first character of a group as bit 0: that is the reflected CRC of the
  // bit-reversed byte.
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
  out << "# Architecture: tr6_4\n# Bitstream CRC: " << crc_text << "\n\n";
  constexpr size_t kRecord = 4096;
  for (size_t pos = 0; pos < data.size(); pos += kRecord) {
    const size_t n = std::min(kRecord, data.size() - pos);
    const uint32_t bits = static_cast<uint32_t>(n * 8);
    out.put(static_cast<char>(bits >> 8)).put(static_cast<char>(bits));
    out.write(reinterpret_cast<const char*>(data.data() + pos), static_cast<std::streamsize>(n));
  }
}

void WriteBin(const std::string& path, size_t bytes) {
  const std::vector<uint8_t> data = Pattern(bytes);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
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

void Child(const char* name, const std::vector<std::string>& words, const std::string& out_file) {
  RegisterMessageCatalogue();
  consoleEcho = false;
  CreateConfigRegs();
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = RunCommand(words);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-28s rc %d  %7.2f s  peak %7.1f MB", name, rc, s, PeakMb());
  if (!out_file.empty()) {
    const double mb = static_cast<double>(std::filesystem::file_size(out_file)) / 1e6;
    std::printf("  .vec %8.1f MB", mb);
  }
  std::printf("  stream %zu chars in %zu bytes\n", vectorStream().size(), vectorStream().StorageBytes());
  std::fflush(stdout);
  std::_Exit(rc);
}

void Run(const char* name, const std::vector<std::string>& words, const std::string& out_file = "") {
  const pid_t pid = fork();
  if (pid == 0) Child(name, words, out_file);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Write speed of the vector-stream .vec writer alone.
void WriteSpeed(const std::string& bin, const std::string& vec) {
  const pid_t pid = fork();
  if (pid == 0) {
    RegisterMessageCatalogue();
    consoleEcho = false;
    CreateConfigRegs();
    RunCommand({"bit_to_vec", "-m", "program_spidir", "-bin", bin, "-chip", "TR6L45BG256B"});
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = WriteVectorStreamFile(vec, "program_spidir", 4, false);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double mb = static_cast<double>(std::filesystem::file_size(vec)) / 1e6;
    std::printf("%-28s ok %d  %7.2f s  %8.1f MB  %7.1f MB/s\n", ".vec write (vector stream)", ok, s, mb, mb / s);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 16;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vecgen_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string bit = (dir / "big.bit").string(), bin = (dir / "big.bin").string(),
                    small = (dir / "small.bin").string();
  WriteRecordBit(bit, mib * 1000 * 1000);
  WriteBin(bin, mib << 20);
  WriteBin(small, (mib << 20) / 8);
  Run("jtag_burst (.bit, in memory)", {"bit_to_vec", "-bit", bit, "-m", "jtag_burst"});
  Run("program_spidir -bin", {"bit_to_vec", "-m", "program_spidir", "-bin", bin, "-chip", "TR6L45BG256B"});
  WriteSpeed(small, (dir / "small.vec").string());
  std::filesystem::remove_all(dir);
  return 0;
}
