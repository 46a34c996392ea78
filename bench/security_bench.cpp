// encrypt on large inputs: speed against the bare cipher rate and peak
// memory against the input size, one child process per case so that each
// peak is its own.
//
//   security_bench [MB] [rounds] [bin folder]
//       (defaults: 100, 3, the stage bin/ beside this build)
//
// Inputs: a .bin image, a .bit stream of the sync search (plain head, sync
// word, body) and a .bit stream of the flash group (4 KiB records).  Each is
// encrypted in each mode; the figures are MB/s of input, the cipher's own
// rate over a 64 MiB buffer, their ratio (aim: at least 80 %), and the peak
// resident size against input + 48 MB.  Each rate is the best of the rounds
// (on a shared machine the quietest round is the one that measures the
// code), the peak the largest; the ratio is also given by CPU time (the
// encrypt's CPU time includes its reader and writer threads).
//
// program_encrypt_key: a TR6's key burnt from a key expansion file into
// probehost (a process of its own, a fresh eFuse array each round) over
// loopback, the whole road (chain check, eFuse read, burn); aim: under 1 s
// and 64 MB peak, best time and largest peak of the rounds.
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "platform/process.h"
#include "ui/interp.h"
#include "config/packet/crypto/aes.h"
#include "config/packet/crypto/sm4.h"
#include "log/log.h"
#include "ui/message.h"

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Fills the buffer with a pattern that holds no sync word.
void Pattern(std::vector<uint8_t>& v, uint32_t& x) {
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>((x >> 16) & 0x7F);
  }
}

void WriteBin(const std::string& path, size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> buf(kChunk);
  uint32_t x = 1;
  for (size_t done = 0; done < bytes; done += buf.size()) {
    Pattern(buf, x);
    std::fwrite(buf.data(), 1, std::min(buf.size(), bytes - done), f);
  }
  std::fclose(f);
}

void WriteSyncBit(const std::string& path, size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("# Architecture: NW2A400\n# Date: 2020/01/02\n\n", f);
  const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xBB, 0xCC, 0x55, 0xAA, 0x33};
  std::fwrite(head, 1, sizeof head, f);
  std::vector<uint8_t> buf(kChunk);
  uint32_t x = 2;
  for (size_t done = sizeof head; done < bytes; done += buf.size()) {
    Pattern(buf, x);
    std::fwrite(buf.data(), 1, std::min(buf.size(), bytes - done), f);
  }
  std::fclose(f);
}

void WriteFlashBit(const std::string& path, size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("# Architecture: TR6L25\n\n", f);
  std::vector<uint8_t> buf(4096);
  uint32_t x = 3;
  for (size_t done = 0; done < bytes; done += buf.size() + 2) {
    Pattern(buf, x);
    const uint16_t bits = static_cast<uint16_t>(buf.size() * 8 - 8);  // 4095 bytes a record
    std::fputc(bits >> 8, f);
    std::fputc(bits & 0xFF, f);
    std::fwrite(buf.data(), 1, buf.size() - 1, f);
  }
  std::fclose(f);
}

// CPU seconds of this process: steadier than wall time on a shared machine.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The bare cipher rate of each mode (MB/s), as bench/crypto_bench measures
// it, by wall time and by CPU time.
double CipherRate(const char* mode, double& cpu_rate) {
  const size_t n = size_t{64} << 20;
  std::vector<uint8_t> data(n), out(n);
  uint32_t x = 9;
  Pattern(data, x);
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 1);
  uint8_t s128[176], s256[240];
  Aes128ExpandKey(key, s128);
  Aes256ExpandKey(key, s256);
  Sm4Context sm4;
  Sm4SetEncryptKey(&sm4, key);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = CpuSeconds();
  if (std::string(mode) == "aes128") Aes128EncryptEcb(s128, data.data(), out.data(), n);
  else if (std::string(mode) == "aes256") Aes256EncryptEcb(s256, data.data(), out.data(), n);
  else Sm4EncryptBlocks(&sm4, kSm4Encrypt, n, data.data(), out.data());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  cpu_rate = n / 1e6 / (CpuSeconds() - c0);
  return n / 1e6 / s;
}

struct Figures {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mb = 0;
  int rc = -1;
};

// Runs one encrypt in a child; the figures come back through a pipe.
Figures RunEncrypt(const std::vector<std::string>& words) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RegisterMessageCatalogue();
    consoleEcho = false;
    Tcl_Interp* interp = Tcl_CreateInterp();
    std::vector<Tcl_Obj*> objv;
    for (const auto& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    Figures f;
    f.rc = EncryptCmd(interp, static_cast<int>(objv.size()), objv.data());
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.cpu_seconds = CpuSeconds() - c0;
    f.peak_mb = PeakMb();
    if (write(fds[1], &f, sizeof f) != sizeof f) std::_Exit(2);
    std::_Exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) f = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

int FreePort() {
  for (int i = 0; i < 100; ++i) {
    const int port =
        20000 + static_cast<int>((std::chrono::steady_clock::now().time_since_epoch().count() / 7 + i * 977) % 40000);
    ServerStartup();
    const bool taken = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
    ServerCloseSocket();
    if (!taken) return port;
  }
  return 0;
}

// One program_encrypt_key into a probehost of its own, in a child; the
// figures come back through a pipe.
Figures RunProgramKey(const std::string& bin, const std::filesystem::path& dir) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RegisterMessageCatalogue();
    RegisterCommandTable();
    CreateConfigRegs();
    consoleEcho = false;
    std::filesystem::current_path(dir);
    qn_platform::ChildProcess server;
    const int port = FreePort();
    Figures f;
    if (server.Start({bin + "/probehost", "-r", "-f", "1", "-s", std::to_string(port), "--chain", "key_chain.json",
                      "--max-seconds", "120"})) {
      bool up = false;
      for (int i = 0; i < 500 && !up; ++i) {
        ServerStartup();
        up = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
        ServerCloseSocket();
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      SetServerHost("127.0.0.1:" + std::to_string(port));
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = CpuSeconds();
      f.rc = Tcl_Eval(GetThreadInterp(), "program_encrypt_key -key_exp k.txt");
      f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      f.cpu_seconds = CpuSeconds() - c0;
      f.peak_mb = PeakMb();
      ClearServerHost();
      server.Kill(9);
      server.Wait(5000);
    }
    if (write(fds[1], &f, sizeof f) != sizeof f) std::_Exit(2);
    std::_Exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != sizeof f) f = {};
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 100;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const size_t bytes = mb * 1000 * 1000;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("security_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string bin = (dir / "big.bin").string(), sync = (dir / "sync.bit").string(),
                    flash = (dir / "flash.bit").string();
  WriteBin(bin, bytes);
  WriteSyncBit(sync, bytes);
  WriteFlashBit(flash, bytes);

  struct Mode {
    const char* name;
    const char* key;
  } modes[] = {{"aes128", "000102030405060708090a0b0c0d0e0f"},
               {"aes256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"},
               {"sm4", "0123456789abcdeffedcba9876543210"}};
  struct Input {
    const char* name;
    std::string file;
    const char* in_option;
    const char* out_option;
    const char* out_name;
  } inputs[] = {{".bin", bin, "-plain_bin", "-encrypt_bin", "out.bin"},
                {".bit sync search", sync, "-plain_bit", "-encrypt_bit", "out.bit"},
                {".bit flash group", flash, "-plain_bit", "-encrypt_bit", "out.bit"}};

  bool all_ok = true;
  std::printf("%-8s %-18s %9s %9s %7s %10s %10s %10s\n", "mode", "input", "MB/s", "cipher", "ratio", "peak MB",
              "limit MB", "CPU ratio");
  for (const Mode& m : modes) {
    // The cipher alone and each input, round after round, so that the best
    // of each comes from the same stretch of time.
    double cipher_cpu = 0, cipher = 0;
    std::vector<Figures> best(std::size(inputs));
    for (int r = 0; r < rounds; ++r) {
      double cpu = 0;
      cipher = std::max(cipher, CipherRate(m.name, cpu));
      cipher_cpu = std::max(cipher_cpu, cpu);
      for (size_t i = 0; i < std::size(inputs); ++i) {
        const Input& in = inputs[i];
        const std::string out = (dir / in.out_name).string();
        const Figures g = RunEncrypt({"encrypt", "-mode", m.name, "-key", m.key, in.in_option, in.file,
                                      in.out_option, out, "-key_exp", (dir / "k.txt").string()});
        fs::remove(out);
        Figures& f = best[i];
        if (r == 0 || g.rc != TCL_OK) {
          if (r == 0 || f.rc == TCL_OK) f = g;
          continue;
        }
        if (f.rc != TCL_OK) continue;
        f.seconds = std::min(f.seconds, g.seconds);
        f.cpu_seconds = std::min(f.cpu_seconds, g.cpu_seconds);
        f.peak_mb = std::max(f.peak_mb, g.peak_mb);
      }
    }
    for (size_t i = 0; i < std::size(inputs); ++i) {
      const Input& in = inputs[i];
      const Figures& f = best[i];
      const double size_mb = static_cast<double>(fs::file_size(in.file)) / 1e6;
      const double rate = size_mb / f.seconds;
      const double limit = size_mb / 1.048576 + 48.0;  // MiB, as the peak figures
      const bool ok = f.rc == TCL_OK && rate >= 0.8 * cipher && f.peak_mb <= limit;
      all_ok = all_ok && ok;
      // The same ratio by CPU time: the share of the work that is the cipher.
      const double cpu_rate = f.cpu_seconds > 0 ? size_mb / f.cpu_seconds : 0;
      std::printf("%-8s %-18s %9.1f %9.1f %6.0f%% %10.1f %10.1f %9.0f%% %s\n", m.name, in.name, rate, cipher,
                  100.0 * rate / cipher, f.peak_mb, limit, 100.0 * cpu_rate / cipher_cpu, ok ? "ok" : "FAIL");
      std::fflush(stdout);
    }
  }
  // program_encrypt_key into probehost.
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string bin_dir =
      argc > 3 ? argv[3] : (fs::path(self).parent_path().parent_path() / "stage" / "bin").string();
  {
    std::ofstream(dir / "key_chain.json") << R"({"devices":[{"device":"tr6_4"}]})";
    std::ofstream(dir / "k.txt") << "13111d7fe3944a17f307a78b4d2b30c5\n";
  }
  Figures key;
  for (int r = 0; r < rounds; ++r) {
    const Figures g = RunProgramKey(bin_dir, dir);
    if (r == 0 || g.rc != TCL_OK) {
      if (r == 0 || key.rc == TCL_OK) key = g;
      continue;
    }
    if (key.rc != TCL_OK) continue;
    key.seconds = std::min(key.seconds, g.seconds);
    key.cpu_seconds = std::min(key.cpu_seconds, g.cpu_seconds);
    key.peak_mb = std::max(key.peak_mb, g.peak_mb);
  }
  const bool key_ok = key.rc == TCL_OK && key.seconds < 1.0 && key.peak_mb < 64.0;
  all_ok = all_ok && key_ok;
  std::printf("program_encrypt_key (TR6, probehost): rc %d  %.3f s (aim < 1 s)  CPU %.3f s  peak %.1f MB (aim < 64) %s\n",
              key.rc, key.seconds, key.cpu_seconds, key.peak_mb, key_ok ? "ok" : "FAIL");
  fs::remove_all(dir);
  std::printf("best of %d rounds\n", rounds);
  return all_ok ? 0 : 1;
}
