// The program command's two JTAG roads into probehost, and the SVF-to-vector
// converter.
//
//   1. SvfToVec of a large SVF held as lines: read-back frames (SDR with
//      TDI, TDO and MASK, RUNTEST between) and one long burst SDR; MB/s of
//      SVF text converted (reading the file into lines is shown apart).
//   2. One SVF (a 1024-bit register written and read back with TDO and
//      MASK) played into probehost on loopback by "program -mode svf" (the
//      engine's pin stream) and by "program -mode jtag" (the same SVF as
//      vector rows); TCK/s of both, the jtag road as a share of the svf one.
//
//   build/bench/program_bench [SVF MB (default 100)] [million TCKs (default 4)] [bin folder]
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <tcl.h>

#include "commands/command_handlers.h"
#include "config/svf/host_settings.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "config/vecgen/vecgen.h"
#include "log/log.h"
#include "platform/process.h"
#include "ui/interp.h"
#include "ui/message.h"

namespace fs = std::filesystem;

// Gives each Server its port. Server calls it once per object, so the two roads ask for a port
// separately.
int SvfPlayBenchFreePort();

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds of this process (the player's side of the wire); steadier
// than wall time on a shared machine.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One step of a linear congruential generator per digit, taking bits 16 to 19 because the lowest
// bits of such a generator repeat after a few steps. The seed alone decides the text, so runs are
// comparable.
std::string HexPattern(unsigned seed, size_t digits) {
  std::string h(digits, '0');
  for (auto& c : h) {
    seed = seed * 1103515245u + 12345u;
    c = "0123456789abcdef"[(seed >> 16) & 15];
  }
  return h;
}

// The + 1 stands for the newline that getline strips, so the sum matches the size of a file whose
// lines all end in one.
size_t Bytes(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const auto& l : lines) n += l.size() + 1;
  return n;
}

// Read-back frames of 1632 bits until about `bytes` of SVF text.
void FramesSvf(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (38);\n";
  // 408 hex digits are the 1632 bits of one frame. The mask of all f marks every TDO bit as
  // compared.
  const std::string zeros(408, '0'), mask(408, 'f');
  size_t written = 0;
  // Only frame text counts towards `bytes`, not the header lines, and the last frame is written
  // whole, so the file ends up slightly larger. The frame number seeds the TDO data.
  for (unsigned f = 0; written < bytes; ++f) {
    const std::string line = "SDR 1632 TDI (" + zeros + ") TDO (" + HexPattern(f, 408) + ") MASK (" + mask +
                             ");\nRUNTEST 15 TCK;\n";
    out << line;
    written += line.size();
  }
}

// One burst SDR of about `bytes` of hex.
void BurstSvf(const fs::path& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  out << "TRST OFF;\nENDIR IDLE;\nENDDR IDLE;\nSTATE RESET;\nSTATE IDLE;\nSIR 8 TDI (3b);\n";
  // Rounds down to a multiple of four digits, so the bit count is a multiple of 16: 10 bytes give
  // 8 digits and "SDR 32".
  const size_t digits = bytes / 4 * 4;
  out << "SDR " << digits * 4 << " TDI (" << HexPattern(3, digits) << ");\nRUNTEST 100 TCK;\n";
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  // getline erases the string before filling it, so the state in which each move leaves it does
  // not matter.
  std::string l;
  while (std::getline(in, l)) lines.push_back(std::move(l));
  return lines;
}

// Each form is written, read, converted and removed before the next, so only one of the two big
// files is on disk at a time.
void Converter(const fs::path& dir, size_t mb) {
  const size_t bytes = mb * 1000000;
  for (int form = 0; form < 2; ++form) {
    const fs::path file = dir / (form ? "burst.svf" : "frames.svf");
    form ? BurstSvf(file, bytes) : FramesSvf(file, bytes);
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = ReadLines(file);
    const double read = Seconds(t0);
    const double size = Bytes(lines) / 1e6;
    // The clock restarts here, so the MB/s below covers the conversion alone.
    t0 = std::chrono::steady_clock::now();
    const bool ok = SvfToVec(lines);
    const double s = Seconds(t0);
    // The table prints this over 4 as rows, while Roads takes the same size over 8 as clocks: two
    // rows of four entries to a TCK.
    const size_t chars = cfg::Svf2Vec::Instance()->Vectors().size();
    const size_t storage = cfg::Svf2Vec::Instance()->Vectors().StorageBytes();
    std::printf("SvfToVec, %-16s %7.1f MB  %7.3f s  %7.1f MB/s  (%s, lines read in %.3f s, %zu M rows in %zu MB)\n",
                form ? "one burst SDR" : "read-back frames", size, s, s > 0 ? size / s : 0.0, ok ? "ok" : "FAILED",
                read, chars / 4 / 1000000, storage >> 20);
    // The engine is a single shared instance, so its rows are dropped once both sizes have been
    // taken.
    cfg::Svf2Vec::Instance()->Vectors().clear();
    fs::remove(file);
  }
}

// Owns one probehost for the length of one road. The constructor returns only after a connection
// has succeeded; otherwise it ends the whole program.
struct Server {
  qn_platform::ChildProcess child;
  // Member initialisers run before the constructor body, so the port is already known when the
  // argument list is built.
  int port = SvfPlayBenchFreePort();
  Server(const fs::path& bin, const fs::path& chain) {
    if (!child.Start({(bin / "probehost").string(), "-r", "-f", "0", "-s", std::to_string(port), "--chain",
                      chain.string(), "--max-seconds", "600"})) {
      std::fprintf(stderr, "cannot start probehost: %s\n", child.error().c_str());
      std::exit(1);
    }
    // Up to 300 attempts with a 10 ms pause after each failure. Every probe closes its own
    // connection and shuts the client down before the result is looked at, so the timed play opens
    // its own link.
    for (int i = 0; i < 300; ++i) {
      ServerStartup();
      const bool ok = ServerConnect("127.0.0.1", static_cast<uint16_t>(port), 10);
      ServerCloseSocket();
      ServerShutdown();
      if (ok) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "probehost does not listen on %d\n", port);
    std::exit(1);
  }
  ~Server() {
    // Signal 9 cannot be caught, so the Wait after it is for a process already told to end.
    child.Kill(9);
    child.Wait(5000);
  }
};

// Calls the command handler directly, with no script to parse. New Tcl objects start with a
// reference count of zero, so each gets one reference held across the call and released after it.
int Program(const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = ProgramCmd(GetThreadInterp(), static_cast<int>(objv.size()), objv.data());
  for (auto* o : objv) Tcl_DecrRefCount(o);
  return rc;
}

void Roads(const fs::path& dir, const fs::path& bin, double mtck) {
  constexpr int kBits = 1024;
  const fs::path chain = dir / "chain.json";
  {
    // The inner block closes the stream, so the chain file is complete on disk before any
    // probehost is started on it.
    std::ofstream f(chain);
    f << "{\"devices\":[{\"device\":\"a\",\"idcode\":\"0x1234567f\",\"registers\":[{\"instr\":\"0x02\",\"length\":"
      << kBits << "}]}]}\n";
  }
  std::vector<std::string> svf = {"TRST OFF;", "ENDIR IDLE;", "ENDDR IDLE;", "STATE RESET;", "STATE IDLE;",
                                  "SIR 8 TDI (02) TDO (01) MASK (03);"};
  const std::string mask(kBits / 4, 'f');
  // A scan shifts out what the scan before it wrote, so each TDO below is the previous TDI. The
  // first scan carries no TDO, as nothing has been written yet.
  std::string previous = HexPattern(0, kBits / 4);
  svf.push_back("SDR " + std::to_string(kBits) + " TDI (" + previous + ");");
  // A pass costs 1024 data clocks, 200 of RUNTEST and 5 state moves (three from Idle into
  // Shift-DR, two back from Exit1-DR), 1229 in all. The default 4 million clocks therefore take
  // 3255 passes.
  for (uint64_t done = 0, g = 1; done < mtck * 1e6; done += kBits + 205, ++g) {
    const std::string next = HexPattern(static_cast<unsigned>(g), kBits / 4);
    svf.push_back("SDR " + std::to_string(kBits) + " TDI (" + next + ") TDO (" + previous + ") MASK (" + mask + ");");
    svf.push_back("RUNTEST 200 TCK;");
    previous = next;
  }
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  double rate[2] = {0, 0};
  for (int road = 0; road < 2; ++road) {
    Server server(bin, chain);
    SetServerHost("127.0.0.1:" + std::to_string(server.port));
    uint64_t tck = 0;
    // Both roads prepare the same SVF before the clock starts, so the timing below covers the play
    // and not the conversion. Each has its own clock count: pins for svf, rows for jtag.
    if (road == 0) {
      if (!GenVector(engine, svf, false)) std::exit(1);
      tck = engine->PinTckCount();
    } else {
      SvfToVec(svf);
      tck = engine->Vectors().size() / 8;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    // No input file is named: the command plays what the engine was just filled with, to the host
    // set above.
    const int rc = Program({"program", "-mode", road ? "jtag" : "svf", "-spd", "12"});
    const double s = Seconds(t0);
    const double cpu = CpuSeconds() - c0;
    ClearServerHost();
    rate[road] = s > 0 ? tck / s : 0;
    std::printf("program -mode %-4s into probehost  %8.3f s  %6.2f MTCK/s  player CPU %.3f s  %s\n",
                road ? "jtag" : "svf", s, rate[road] / 1e6, cpu, rc == 0 ? "0 errors" : "FAILED");
    // Both stores are emptied so that the second road does not start with the first one's data.
    engine->Vectors().clear();
    engine->tdoCaptureStream().clear();
  }
  std::printf("jtag road at %.0f %% of the svf road's TCK/s\n", rate[0] > 0 ? 100.0 * rate[1] / rate[0] : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 100;
  const double mtck = argc > 2 ? std::atof(argv[2]) : 4.0;
  // Two levels up from the executable: build/bench/program_bench leads to build/stage/bin.
  const fs::path bin = argc > 3 ? fs::path(argv[3])
                                : fs::path(qn_platform::CurrentExecutablePath()).parent_path().parent_path() /
                                      "stage" / "bin";
  RegisterMessageCatalogue();
  consoleEcho = false;
  const fs::path dir = fs::temp_directory_path() / ("program_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  // The converter needs no probehost, so its figures are printed even when the play is skipped.
  Converter(dir, mb);
  if (fs::exists(bin / "probehost"))
    Roads(dir, bin, mtck);
  else
    std::printf("probehost not found in %s: no play\n", bin.c_str());
  fs::remove_all(dir);
  return 0;
}
