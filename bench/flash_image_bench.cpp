// The flash-image commands on large inputs, each in its own run of the
// console program so that its peak memory is its own: time, output MB/s and
// peak RSS.
//
//   flash_image_bench [scale] [bin folder]
//
// scale 1 (the default) gives the sizes of the targets:
//   merge_dualboot_bit  two 15 MiB NW2A400 bitstreams, golden at 0x1010000,
//                       with the Intel HEX copy            (< 1.5 s, 120 MB)
//   create_flash_file   24 MiB added to an 8 MiB TR6 .bit at 0x800000,
//                       a 32 MiB .bit at "256M"             (< 1 s, 100 MB)
//   merge_flash_file    a 16 MiB .bin and a 10^6-line .hex  (< 1 s)
// A smaller scale (0.01) is a quick smoke run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Header lines, an empty line, then records of a bit count and its bytes.
std::string RecordBit(const std::vector<std::string>& header, const std::string& data) {
  std::string s;
  for (const auto& h : header) s += h + "\n";
  s += "# Bitstream CRC: 00000000000000000000000000000000\n# Transfer CRC: 00000000000000000000000000000000\n\n";
  s.reserve(s.size() + data.size() + data.size() / 2048 + 2);
  for (size_t pos = 0; pos < data.size(); pos += 4096) {
    const size_t n = std::min<size_t>(4096, data.size() - pos);
    const uint32_t bits = static_cast<uint32_t>(n * 8);
    s.push_back(static_cast<char>(bits >> 8));
    s.push_back(static_cast<char>(bits));
    s.append(data, pos, n);
  }
  return s;
}

struct Outcome {
  double seconds = 0;
  long peak_kb = 0;
  int status = -1;
};

Outcome RunProgram(const fs::path& program, const fs::path& cwd, const std::string& input) {
  const fs::path script = cwd / "input.tcl";
  Write(script, input);
  Outcome o;
  const auto t0 = std::chrono::steady_clock::now();
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    FILE* in = std::freopen(script.c_str(), "r", stdin);
    FILE* out = std::freopen("/dev/null", "w", stdout);
    (void)in;
    (void)out;
    unsetenv("ZR_ROOT");
    execl(program.c_str(), program.c_str(), "-log", "bench.log", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  o.peak_kb = ru.ru_maxrss;
  o.status = status;
  return o;
}

void Report(const char* name, const Outcome& o, uintmax_t out_bytes, bool made) {
  std::printf("%-20s %7.3f s  %8.1f MB/s  peak %6.1f MB  %s\n", name, o.seconds,
              o.seconds > 0 ? static_cast<double>(out_bytes) / 1e6 / o.seconds : 0.0, o.peak_kb / 1024.0,
              made ? "ok" : "NO OUTPUT");
}

uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  fs::path bin = argc > 2 ? fs::path(argv[2]) : fs::canonical("/proc/self/exe").parent_path().parent_path() / "stage/bin";
  const fs::path program = bin / "qn_commands_prompt";
  if (!fs::exists(program)) {
    std::fprintf(stderr, "no %s\n", program.c_str());
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("qn_flash_image_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto mib = [&](double n) { return static_cast<size_t>(n * scale * 1024 * 1024); };

  // merge_dualboot_bit
  {
    // The SRAM families' body is the configuration stream as it stands.
    const std::string head = "# Architecture: nw2_400\n# Package: NW2A400SFG676\n\n";
    Write(dir / "p.bit", head + Pattern(mib(15), 1));
    Write(dir / "g.bit", head + Pattern(mib(15), 2));
    const Outcome o = RunProgram(program, dir,
                                 "merge_dualboot_bit -bit1 p.bit -bit2 g.bit -bin dual.bin -start_addr 0x1010000\n");
    Report("merge_dualboot_bit", o, SizeOf(dir / "dual.bin") + SizeOf(dir / "dual.hex"), fs::exists(dir / "dual.hex"));
  }
  // create_flash_file
  {
    Write(dir / "t.bit", RecordBit({"# Architecture: tr6_4", "# Package: TR6L45BG256B"}, Pattern(mib(8) - 16, 3)));
    Write(dir / "d.bin", Pattern(mib(24), 4));
    char line[256];
    std::snprintf(line, sizeof line,
                  "create_flash_file -target_file t.bit -added_file {d.bin:0x%zX} -output o.bit -rom_size 256M\n",
                  mib(8));
    const Outcome o = RunProgram(program, dir, line);
    Report("create_flash_file", o, SizeOf(dir / "o.bit"), fs::exists(dir / "o.bit"));
  }
  // merge_flash_file
  {
    Write(dir / "m.bin", Pattern(mib(16), 5));
    const size_t lines = static_cast<size_t>(1000000 * scale);
    std::string hex;
    hex.reserve(lines * 48 + 32);
    char at[32];
    std::snprintf(at, sizeof at, "@%zX\n", mib(16));
    hex += at;
    static const char* digits = "0123456789ABCDEF";
    for (size_t i = 1; i < lines; ++i) {
      for (int k = 0; k < 16; ++k) {
        const unsigned v = static_cast<unsigned>((i * 31 + k) & 0xFF);
        hex.push_back(digits[v >> 4]);
        hex.push_back(digits[v & 15]);
        hex.push_back(k == 15 ? '\n' : ' ');
      }
    }
    Write(dir / "m.hex", hex);
    const Outcome o = RunProgram(program, dir, "merge_flash_file -bin m.bin -hex m.hex -out mm.bin\n");
    Report("merge_flash_file", o, SizeOf(dir / "mm.bin"), fs::exists(dir / "mm.bin"));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
