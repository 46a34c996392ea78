// The bitstream tools on large inputs, each in its own run of the console
// program so that its peak memory is its own: time, MB/s and peak RSS.
//
//   bittools_bench [scale] [bin folder]
//
// At scale 1 (the default):
//   bit_convert -fuse      dense KV7000 bitstream: 109,724,160 characters  (200 MB/s, peak < input + 64 MB)
//   bit_convert -mc        dense NW2A400 bitstream                         (200 MB/s, peak < input + 64 MB)
//   print_frame -detail    the KV7000 bitstream, about 1 GB of listing     (200 MB/s, peak < input + 64 MB)
//   gen_partial_bit, error_injection, modify_register, transfer_crc
//                          a 40 MB NW2A400-class bitstream                 (< 0.5 s, peak < 3 x input)
//   avc_gcap_convert       a 200 MB AVC file                               (100 MB/s, peak < 64 MB)
// A smaller scale shrinks the 40 MB and 200 MB inputs (0.01 is a smoke run);
// the dense bitstreams always cover the whole device.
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

#include "config/frame/frames2data.h"

namespace fs = std::filesystem;

namespace {

struct Words {
  std::vector<uint32_t> w;
  void Put(uint32_t x) { w.push_back(x); }
};

uint32_t Crc(const std::vector<uint32_t>& words) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t x : words)
    for (int s = 24; s >= 0; s -= 8) {
      crc ^= ((x >> s) & 0xFFu) << 24;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
  return crc;
}

uint32_t Command(uint32_t op, uint32_t reg, bool frames, uint32_t count) {
  return (2u << 30) | (op << 28) | (reg << 20) | (frames ? 1u << 19 : 0u) | (count & 0x7FFFFu);
}

void Reg(Words& s, uint32_t reg, uint32_t value) {
  const std::vector<uint32_t> p = {Command(1, reg, false, 2), value};
  s.Put(p[0]);
  s.Put(p[1]);
  s.Put(Crc(p));
}

// A whole device's frames with about half their bits set.
std::string DenseBitstream(cfg::Frames2Data& g, const std::string& arch, const std::string& package,
                           uint32_t frame_words) {
  Words s;
  s.Put(0xFFFFFFFFu);
  s.Put(0xFFFFFFFFu);
  s.Put(0xCC55AA33u);
  s.Put(0x80000000u);
  uint32_t x = 12345;
  for (uint32_t r = 0; r < g.Rows(); ++r)
    for (uint32_t sec = 0; sec < g.Sectors(); ++sec) {
      const int32_t n = g.GetFrameCount(r, sec);
      if (n <= 0) continue;
      const uint32_t addr = g.Layout() == 0 ? (r << 19) | (sec << 17) : (r << 17);
      Reg(s, 1, addr);
      s.Put(Command(2, 2, true, static_cast<uint32_t>(n)));
      for (int32_t f = 0; f < n; ++f) {
        for (uint32_t k = 0; k < frame_words; ++k) {
          x = x * 1103515245u + 12345u;
          s.Put(x ^ (x >> 11));
        }
        s.Put(0);
        s.Put(0);
      }
    }
  Reg(s, 3, 5);
  std::string out = "# Architecture: " + arch + "\n# Package: " + package + "\n# Transfer CRC: 0;\n\n";
  out.reserve(out.size() + s.w.size() * 4);
  for (uint32_t w : s.w)
    for (int k = 24; k >= 0; k -= 8) out.push_back(static_cast<char>(w >> k));
  return out;
}

// An NW2A400-class stream of about `bytes`: IDCODE, CTRL0, GCRC and frame
// packets of the regions in turn.
std::string LargeStream(size_t bytes) {
  Words s;
  s.Put(0xFFFFFFFFu);
  s.Put(0xFFFFFFFFu);
  s.Put(0xCC55AA33u);
  s.Put(0x80000000u);
  Reg(s, 14, 0x1234567u);
  Reg(s, 11, 0x80000000u);
  uint32_t x = 99;
  for (uint32_t region = 0; s.w.size() * 4 < bytes; ++region) {
    Reg(s, 1, ((region % 7) << 19) | (((region / 7) % 2) << 17));
    s.Put(Command(2, 2, true, 400));
    for (int f = 0; f < 400; ++f) {
      for (int k = 0; k < 81; ++k) {
        x = x * 1103515245u + 12345u;
        s.Put(x);
      }
      s.Put(0);
      s.Put(0);
    }
  }
  Reg(s, 7, 0x01020304u);
  Reg(s, 3, 5);
  std::string out = "# Architecture: nw2_400\n# Package: NW2A400FBG900\n# Transfer CRC: 0;\n\n";
  for (uint32_t w : s.w)
    for (int k = 24; k >= 0; k -= 8) out.push_back(static_cast<char>(w >> k));
  return out;
}

void Write(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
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

uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// One line: time, MB/s of the output (or of the input when `by_input`),
// peak memory beside its limit.
void Report(const char* name, const Outcome& o, uintmax_t bytes, double limit_mb, bool made) {
  const double peak = o.peak_kb / 1024.0;
  std::printf("%-22s %7.3f s  %8.1f MB/s  peak %7.1f MB (limit %7.1f)  %s\n", name, o.seconds,
              o.seconds > 0 ? static_cast<double>(bytes) / 1e6 / o.seconds : 0.0, peak, limit_mb,
              !made ? "NO OUTPUT" : (peak <= limit_mb ? "ok" : "OVER"));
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
  const fs::path dir = fs::temp_directory_path() / ("qn_bittools_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const double mb = 1024.0 * 1024.0;

  {
    cfg::KV7000FrameData g;
    Write(dir / "kv.bit", DenseBitstream(g, "nw3_106", "NW3A106FG676", 91));
    const double in = SizeOf(dir / "kv.bit") / mb;
    Outcome o = RunProgram(program, dir, "bit_convert -bit kv.bit -fuse\n");
    Report("bit_convert -fuse", o, SizeOf(dir / "kv.fuse"), in + 64, SizeOf(dir / "kv.fuse") == 109724160u + 7536u);
    fs::remove(dir / "kv.fuse");
    o = RunProgram(program, dir, "print_frame -bit kv.bit -detail\n");
    Report("print_frame -detail", o, SizeOf(dir / "kv.txt"), in + 64, fs::exists(dir / "kv.txt"));
    fs::remove(dir / "kv.txt");
  }
  {
    cfg::NW2A400FrameData g;
    Write(dir / "nw.bit", DenseBitstream(g, "nw2_400", "NW2A400FBG900", 81));
    const double in = SizeOf(dir / "nw.bit") / mb;
    const Outcome o = RunProgram(program, dir, "bit_convert -bit nw.bit -mc\n");
    Report("bit_convert -mc", o, SizeOf(dir / "nw.mc"), in + 64, fs::exists(dir / "nw.mc"));
    fs::remove(dir / "nw.mc");
  }
  {
    Write(dir / "big.bit", LargeStream(static_cast<size_t>(40 * scale * mb)));
    const double in = SizeOf(dir / "big.bit") / mb;
    const struct {
      const char* name;
      const char* line;
      const char* out;
    } cases[] = {{"gen_partial_bit", "gen_partial_bit -bit big.bit -g {0 3}\n", "big_partial.bit"},
                 {"error_injection", "error_injection -bit big.bit -g {idcode crc gcrc}\n", "big_corruption.bit"},
                 {"modify_register", "modify_register -bit big.bit -add_noop\n", "big_modify.bit"},
                 {"transfer_crc", "transfer_crc -mode set -bit big.bit\n", "big_update.bit"}};
    for (const auto& c : cases) {
      const Outcome o = RunProgram(program, dir, c.line);
      Report(c.name, o, SizeOf(dir / c.out), 3 * in, fs::exists(dir / c.out));
    }
  }
  {
    const size_t bytes = static_cast<size_t>(200 * scale * mb);
    std::string avc = "FORMAT a b c d;\nR1 ts1 0101 ;\nGCAP(pfb_x3y61, HHHHLLLLXXXXHLHL);\n";
    avc.reserve(bytes + 64);
    while (avc.size() < bytes) avc += "R1 ts1 0110 ;\n";
    Write(dir / "big.avc", avc);
    avc.clear();
    avc.shrink_to_fit();
    const Outcome o = RunProgram(program, dir, "avc_gcap_convert -avc big.avc\n");
    Report("avc_gcap_convert", o, SizeOf(dir / "big.avc"), 64, fs::exists(dir / "big_out.avc"));
  }
  std::error_code ec;
  if (!std::getenv("QN_KEEP_TEMP")) fs::remove_all(dir, ec);
  return 0;
}
