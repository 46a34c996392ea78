// Speed and memory of the failure-analysis readers and tools.
//
//   failure_analysis_bench [scale (default 1)] [folder (default /tmp)] [group]
//
// A group ("log", "vec", "pins", "pcm", "huffman") runs that part alone.
//
// At scale 1 the inputs are: a 500 MB console log with 10^5 PRG-9507 lines;
// a 1 GB NW2A400-like read-back .vec (frame by frame: address scan,
// instruction, 2624-bit compared read) with 10^4 failing lines; a pin
// stream of 94 M TCK of the same shape with 10^4 failing lines; a 1 GB
// pcmx8 vector file (40 M cycles) with 10^5 failing cycles; 64 MiB for
// huffman_compress.  Each case runs in a child process of its own, so its
// peak resident memory is its own; the figures are MB/s of input, wall
// time and peak RSS.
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
#include <vector>

#include "arch/chip_type.h"
#include "commands/analysis/failing_locations.h"
#include "commands/analysis/get_bit_info.h"
#include "commands/analysis/huffman.h"
#include "commands/analysis/pin_stream_failures.h"
#include "commands/analysis/tester_logs.h"
#include "commands/analysis/vec_replay.h"
#include "config/frame/frames2data.h"
#include "config/svf/pin_stream.h"
#include "config/svf/vec_svf.h"
#include "ui/message.h"

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Runs `body` in a child; prints its wall time, MB/s over `bytes` and peak RSS.
void Case(const char* name, uint64_t bytes, const std::function<std::string()>& body) {
  // The child sends its time and note back through this pipe. The time is taken in the child, so
  // the fork and the wait are not in it.
  int pipefd[2];
  if (pipe(pipefd) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const std::string note = body();
    const double s = Seconds(t0);
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%.3f %s", s, note.c_str());
    if (write(pipefd[1], line, static_cast<size_t>(n)) < 0) _exit(2);
    _exit(0);
  }
  // Without this the parent would hold a write end itself, and the read below would never see the
  // end of the pipe when the child dies without an answer.
  close(pipefd[1]);
  char buf[512] = {};
  // The child answers with a single short write, so one read is enough. The last byte of the
  // zeroed buffer stays free to end the string.
  ssize_t got = read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  int status = 0;
  struct rusage ru {};
  // Collects the child and its peak memory; done after the read, so the child's answer is already
  // in hand.
  wait4(pid, &status, 0, &ru);
  if (got <= 0) {
    std::printf("%-44s failed\n", name);
    return;
  }
  double s = 0;
  char note[500] = {};
  // Splits the answer into the seconds and the rest of the line: "1.250 97000 lines" gives 1.25
  // and "97000 lines". An empty note leaves the zeroed buffer as it is.
  std::sscanf(buf, "%lf %499[^\n]", &s, note);
  // The rate is over the size given by the caller, not over what the body really read: 500e6 bytes
  // in 2 s print as 250.0 MB/s.
  std::printf("%-44s %8.1f MB/s %8.2f s  peak %7.1f MB  %s\n", name, bytes / 1e6 / s, s, ru.ru_maxrss / 1024.0,
              note);
  std::fflush(stdout);
}

// Collects output in memory and writes it in pieces of about 4 MiB. The file is complete only once
// the destructor has flushed and closed it, which is why the generators in main keep their Writer
// in an inner block that ends before the file size is taken.
class Writer {
 public:
  // The spare 4096 bytes let a short last piece go past the flush limit without the buffer having
  // to grow.
  explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) { buf_.reserve(kFlush + 4096); }
  ~Writer() {
    Flush();
    if (f_) std::fclose(f_);
  }
  void Put(const std::string& s) {
    buf_ += s;
    if (buf_.size() >= kFlush) Flush();
  }
  void Put(const char* s, size_t n) {
    buf_.append(s, n);
    if (buf_.size() >= kFlush) Flush();
  }
  // Includes what is still in the buffer, so the generators can use it as their loop limit at any
  // moment.
  uint64_t Bytes() const { return written_ + buf_.size(); }

 private:
  void Flush() {
    if (f_) std::fwrite(buf_.data(), 1, buf_.size(), f_);
    // Counted even when the file could not be opened, so loops that wait for a certain size still
    // end.
    written_ += buf_.size();
    buf_.clear();
  }
  static constexpr size_t kFlush = 1 << 22;
  std::FILE* f_;
  std::string buf_;
  uint64_t written_ = 0;
};

// The JTAG rows of one frame read from Run-Test/Idle: SIR 8, SDR 23 of the
// address, SIR 8, SDR 2624 compared.  `emit(tdi, tms, compared, expect)`.
template <typename Emit>
void FrameRead(uint32_t address, std::mt19937& rng, Emit emit) {
  // One scan from Run-Test/Idle and back: TMS 1 (twice for IR), 0, 0 leads to the shift state, and
  // 1, 0 after the last bit leads through update to idle. That makes n + 6 TCK for an IR scan and
  // n + 5 for a DR scan.
  auto scan = [&](bool ir, int n, const std::function<int(int)>& tdi, bool compared) {
    emit(0, 1, false, 0);
    if (ir) emit(0, 1, false, 0);
    emit(0, 0, false, 0);
    emit(0, 0, false, 0);
    // TMS goes to 1 together with the last bit, which is still shifted as the state is left. An
    // expected value is drawn for each bit, compared or not.
    for (int i = 0; i < n; ++i) emit(tdi(i), i == n - 1, compared, static_cast<int>(rng() & 1));
    emit(0, 1, false, 0);
    emit(0, 0, false, 0);
  };
  // Bits go out lowest first: 0x21 is sent as 1 0 0 0 0 1 0 0. The address below follows the same
  // order.
  scan(true, 8, [](int i) { return (0x21 >> i) & 1; }, false);
  scan(false, 23, [&](int i) { return static_cast<int>((address >> i) & 1); }, false);
  scan(true, 8, [](int i) { return (0x22 >> i) & 1; }, false);
  scan(false, 2624, [](int) { return 0; }, true);
}

// TCK per frame from the scan lengths: 8 + 6, 23 + 5, 8 + 6 and 2624 + 5, together 2685. It has to
// follow any change in FrameRead, because the frame counts are worked out from it.
constexpr int kFrameTcks = 14 + 28 + 14 + 2629;

}  // namespace

int main(int argc, char** argv) {
  const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  const fs::path dir = fs::path(argc > 2 ? argv[2] : "/tmp") / ("qn_fa_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  RegisterMessageCatalogue();
  // PRG messages are filtered out unless QN_BENCH_MESSAGES is set, so that printing them does not
  // weigh on the measured times.
  if (!std::getenv("QN_BENCH_MESSAGES")) SetMessageFilter(MSG_PRG, 0);
  // The seed is fixed, but the generator is shared by several groups in turn, so a group run alone
  // gets other data than the same group in a full run.
  std::mt19937 rng(1);
  const std::string only = argc > 3 ? argv[3] : "";
  auto want_group = [&](const char* g) { return only.empty() || only == g; };

  // ---- console log ----
  if (want_group("log")) {
    const std::string log = (dir / "console.log").string();
    const uint64_t want = static_cast<uint64_t>(500e6 * scale);
    // The 1 added keeps the count above zero at very small scales, as the spacing of the error
    // lines is divided by it.
    const uint64_t fails = static_cast<uint64_t>(1e5 * scale) + 1;
    {
      Writer w(log);
      const std::string filler = "RUN-1000 : program: playing block 12345 of 99999, 4096 TCK sent, no error yet\n";
      // Filler lines between two error lines: at scale 1, 500e6 / 78 / 100001 is 64, plus 1 makes
      // 65. The 1 added also keeps the spacing from being zero.
      const uint64_t every = want / filler.size() / fails + 1;
      uint64_t n = 0;
      while (w.Bytes() < want) {
        w.Put(filler);
        if (++n % every == 0)
          w.Put("PRG-9507 ERROR: line " + std::to_string(n * 2 + 1) + " read = 0x01   ref = 0x00\n");
      }
    }
    const uint64_t size = fs::file_size(log);
    Case("ReadErrorLinesFromLog (console log)", size, [&] {
      std::vector<std::string> out;
      analysis::ReadErrorLinesFromLog(log, out);
      return std::to_string(out.size()) + " lines";
    });
    Case("PRG-9507 scan of the word-line report", size, [&] {
      std::vector<std::string> out;
      analysis::ReadPrg9507Words(log, out);
      return std::to_string(out.size()) + " lines";
    });
    // Each group removes its large input when done, so the disk need not hold them all at once.
    fs::remove(log);
  }

  // ---- read-back .vec ----
  if (want_group("vec")) {
    const std::string vec = (dir / "rdbk.vec").string();
    const uint64_t want = static_cast<uint64_t>(1e9 * scale);
    std::vector<std::string> fails;
    {
      Writer w(vec);
      uint64_t line = 0;
      uint32_t frame = 0;
      // A TCK takes two rows of 5 bytes, so a frame is 26850 bytes and 1e9 bytes need 37244
      // frames.
      const uint64_t frames = want / (10ull * kFrameTcks) + 1;
      // 37244 / 10000 + 1 is 4: each fourth frame gets a failing line, which makes 9311 of them at
      // scale 1.
      const uint64_t fail_every = frames / 10000 + 1;
      char row[10];
      // Test-Logic-Reset, then Run-Test/Idle.
      for (const char* r : {"0010\n1010\n", "0010\n1010\n", "0010\n1010\n", "0010\n1010\n", "0010\n1010\n",
                            "0000\n1000\n"}) {
        w.Put(r);
        line += 2;
      }
      while (w.Bytes() < want) {
        // Lines before the first compared bit: the three scans ahead of it and the 3 TCK that lead
        // into the shift state, two lines each. In the first frame that is 12 + 118 = 130.
        const uint64_t read_start = line + 2 * (14 + 28 + 14 + 3);
        // Each TCK becomes a clock-0 row and a clock-1 row with the same TDI and TMS. The expected
        // level, H or L, stands in the clock-1 row of compared bits; elsewhere the last column is
        // X.
        FrameRead(0x1A0000u + (frame % 32), rng, [&](int tdi, int tms, bool cmp, int expect) {
          row[0] = '0';
          row[1] = static_cast<char>('0' + tdi);
          row[2] = static_cast<char>('0' + tms);
          row[3] = 'X';
          row[4] = '\n';
          row[5] = '1';
          row[6] = row[1];
          row[7] = row[2];
          row[8] = cmp ? (expect ? 'H' : 'L') : 'X';
          row[9] = '\n';
          w.Put(row, 10);
          line += 2;
        });
        // Points at bit 100 of the compared scan: with 130 lines before it in the first frame, the
        // failing line is 130 + 200 + 1 = 331.
        if (frame % fail_every == 0) fails.push_back(std::to_string(read_start + 2 * 100 + 1));
        ++frame;
      }
    }
    const uint64_t size = fs::file_size(vec);
    Case("vec_to_state walk (thinned replay)", size, [&] {
      // Counting the shifts gives the walk a result to print, so one that stopped early shows in
      // the note.
      struct Count : cfg::VecShiftSink {
        uint64_t shifts = 0;
        void OnShift(const cfg::StreamShift&) override { ++shifts; }
      } sink;
      cfg::VecSvfStream walker(sink);
      analysis::VecLineSource source;
      source.Open(vec);
      analysis::ReplayThinnedVec(source, walker);
      return std::to_string(sink.shifts) + " scans";
    });
    Case("ReportVecErrorLocations (1e4 lines)", size, [&] {
      const ChipType chip("NW2A400FBG900");
      const auto frames = cfg::CreateFrames2Data(chip);
      // Stands before the call so that it is there when errors are reported; the first error kept
      // goes into the note.
      ErrorMessageKeeper kept;
      const int rc = analysis::ReportVecErrorLocations(vec, fails, frames.get(), chip, {});
      return "result " + std::to_string(rc) + ", " + std::to_string(fails.size()) + " lines" +
             (kept.errors().empty() ? std::string() : " (" + kept.errors().front() + ")");
    });
    fs::remove(vec);
  }

  // ---- pin stream ----
  if (want_group("pins")) {
    // The stream holds one byte per TCK, so the MB/s column reads as millions of TCK per second.
    const uint64_t tcks = static_cast<uint64_t>(94e6 * scale);
    Case("pin-stream placement (94M TCK, 1e4 lines)", tcks, [&] {
      // The stream is built inside the child, so it counts in the peak and in the wall time; the
      // note gives the time of the analysis alone.
      PinByteStream pins;
      std::vector<std::string> fails;
      uint32_t frame = 0;
      std::mt19937 r(2);
      // Five TCK with TMS 1 reach Test-Logic-Reset from any state, and one with TMS 0 goes on to
      // Run-Test/Idle, where FrameRead has to start.
      for (int k = 0; k < 5; ++k) pins.push_back(1);
      pins.push_back(0);
      while (pins.size() < tcks) {
        const uint64_t read_start = pins.size() + (14 + 28 + 14 + 3);
        FrameRead(0x1A0000u + (frame % 32), r, [&](int tdi, int tms, bool cmp, int expect) {
          // Bit 0 is TMS, bit 1 TDI, bit 3 the expected value and bit 4 marks a compared bit. A
          // compared bit that expects 1, with TDI and TMS at 0, is 0x18.
          pins.push_back(static_cast<uint8_t>(tms | (tdi << 1) | (cmp ? 0x10 | (expect << 3) : 0)));
        });
        // Positions here count TCK, while failing lines count two rows per TCK. The first frame
        // has read_start 6 + 59 = 65, which gives 2 * 165 + 1 = 331, the same line as in the .vec
        // file.
        if (frame % (tcks / kFrameTcks / 10000 + 1) == 0) fails.push_back(std::to_string(2 * (read_start + 100) + 1));
        ++frame;
      }
      // Started after the stream is built; building the index and creating the frame tables are
      // part of the analysis time.
      const auto t0 = std::chrono::steady_clock::now();
      const analysis::PinStreamIndex index(pins);
      const ChipType chip("NW2A400FBG900");
      const auto frames = cfg::CreateFrames2Data(chip);
      std::vector<std::string> kept;
      analysis::ReportPinStreamErrors(index, fails, *frames, chip, true, kept);
      char note[128];
      std::snprintf(note, sizeof note, "analysis %.3f s beyond the stream, %zu lines placed", Seconds(t0),
                    kept.size());
      return std::string(note);
    });
  }

  // ---- pcmx8 vector file ----
  if (want_group("pcm")) {
    const std::string vec = (dir / "pcm8.vec").string();
    const uint64_t cycles = static_cast<uint64_t>(40e6 * scale);
    analysis::CycleFailMap fails;
    {
      Writer w(vec);
      uint64_t c = 0;
      uint32_t frame = 0;
      const uint64_t frame_cycles = 8 + 2 + 324;
      const uint64_t want_fails = static_cast<uint64_t>(1e5 * scale) + 1;
      // Failing cycles per frame, rounded up: at scale 1, 100001 / 119761 is 0, plus 1 makes 1.
      // The limit in the loop below stops at 100001, so the last frames have none.
      const uint64_t per_frame = want_fails / (cycles / frame_cycles + 1) + 1;
      // Writes one cycle as two rows of 13 bytes that differ only in the leading clock character.
      // The first character of control is never used, as the clock takes its place. 40 M cycles of
      // 26 bytes make 1.04 GB.
      auto put = [&](const char* control, uint8_t data) {
        char row[26];
        for (int k = 0; k < 2; ++k) {
          char* p = row + 13 * k;
          p[0] = k == 0 ? '1' : '0';
          p[1] = control[1];
          p[2] = control[2];
          p[3] = control[3];
          // Highest bit first: 0x90 is written as HLLHLLLL.
          for (int b = 0; b < 8; ++b) p[4 + b] = ((data >> (7 - b)) & 1) ? 'H' : 'L';
          p[12] = '\n';
        }
        w.Put(row, 26);
        ++c;
      };
      while (c < cycles) {
        const uint32_t a = 0x1A0000u + (frame % 32);
        // The address follows the four fixed bytes, highest byte first: 0x1A0005 goes out as 00 1A
        // 00 05.
        for (uint8_t b : {uint8_t(0x90), uint8_t(0x10), uint8_t(0x00), uint8_t(0x02), uint8_t(a >> 24),
                          uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)})
          put("1001", b);
        put("1001", 0);
        put("1001", 0);
        const uint64_t read_start = c;
        for (int k = 0; k < 324; ++k) put("1010", static_cast<uint8_t>(rng()));
        for (uint64_t k = 0; k < per_frame && fails.size() < want_fails; ++k) {
          // Cycles are numbered from 0 over the whole file. The first frame has 10 cycles before
          // its data, so its failing cycle is 10 + 40 = 50; further ones in a frame would follow 3
          // apart, which keeps the map keys distinct.
          const int32_t n = static_cast<int32_t>(read_start + 40 + 3 * k);
          fails[n] = {"1010HHHHHHHH", "1010HHHLHHHH"};
        }
        ++frame;
      }
    }
    const uint64_t size = fs::file_size(vec);
    Case("ReadPcmVecFile pcmx8", size, [&] {
      analysis::PcmVecWords words(8);
      analysis::ReadPcmVecFile(vec, words, 8);
      char note[160];
      std::snprintf(note, sizeof note, "%zu cycles, %.2f bytes a cycle", words.size(),
                    static_cast<double>(words.UsedBytes()) / static_cast<double>(words.size()));
      return std::string(note);
    });
    Case("ReportLogLineFuseErrors (1e5 cycles)", size, [&] {
      // The words read by the previous case went with its process, so the file is read again. The
      // wall time includes that; the note gives the placing alone. The failing cycles come from
      // the parent's memory through the fork.
      analysis::PcmVecWords words(8);
      analysis::ReadPcmVecFile(vec, words, 8);
      const auto t0 = std::chrono::steady_clock::now();
      const auto frames = cfg::CreateFrames2Data(ChipType("NW2A400FBG900"));
      const int rc = analysis::ReportLogLineFuseErrors(*frames, words, fails, false);
      char note[160];
      std::snprintf(note, sizeof note, "placing %zu cycles: %.3f s (result %d)", fails.size(), Seconds(t0), rc);
      return std::string(note);
    });
    fs::remove(vec);
  }

  // ---- huffman_compress ----
  if (want_group("huffman")) {
    const std::string in = (dir / "data.bin").string();
    const std::string huf = (dir / "data.huf").string();
    const std::string dec = (dir / "data.dec").string();
    const uint64_t size = static_cast<uint64_t>(64.0 * 1024 * 1024 * scale);
    {
      // Skewed bytes, as in bitstreams: mostly zeros and a few patterns.
      Writer w(in);
      std::string block(1 << 16, '\0');
      // 0 is the likeliest value with 8 %, and each following one is 0.92 times as likely as the
      // one before. This uneven spread is what gives the coder something to save.
      std::geometric_distribution<int> g(0.08);
      for (uint64_t at = 0; at < size; at += block.size()) {
        for (char& c : block) c = static_cast<char>(g(rng) & 0xFF);
        // The last block is cut so that the file has exactly the wanted size, which the decode
        // case compares against.
        w.Put(block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), size - at)));
      }
    }
    Case("huffman encode", size, [&] {
      std::FILE* i = std::fopen(in.c_str(), "rb");
      std::FILE* o = std::fopen(huf.c_str(), "wb");
      std::string error;
      huffman::EncodeStream(i, o, error);
      std::fclose(i);
      // Closed before the size is asked for, as the end of the coded data may still be in the
      // stdio buffer.
      std::fclose(o);
      return std::to_string(fs::file_size(huf)) + " bytes coded";
    });
    Case("huffman decode", size, [&] {
      // Reads the file the encode case left on disk, so the two cases have to run in this order.
      std::FILE* i = std::fopen(huf.c_str(), "rb");
      std::FILE* o = std::fopen(dec.c_str(), "wb");
      std::string error;
      const bool ok = huffman::DecodeStream(i, o, error);
      std::fclose(i);
      std::fclose(o);
      // Judged by the decoder's own result and by the length of its output; the bytes are not
      // compared with the input.
      return std::string(ok && fs::file_size(dec) == size ? "round trip ok" : "ROUND TRIP FAILED");
    });
  }
  fs::remove_all(dir);
  return 0;
}
