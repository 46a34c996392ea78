// SPI flash roads on large images: time and peak memory, one child process
// per case so that each peak is its own.
//
//   spiflash_bench [MiB] [bin folder]
//       (default 16; the programming cases take a quarter; the bin folder
//       holds probehost, default the stage bin/ beside this build)
//
// Cases: bit_to_vec -m multi_boot, -m verify_spi and -m verify_spi130 of a
// record .bit of that size; program_spi of a quarter of it, the multi_boot
// road of the whole size (bit_to_vec and program_spi as download plays
// them), the verify scan of the quarter image played (the multi_boot -v
// step, with the step's own peak), download's verify_spi road of the whole
// image against a flash that holds it, and a read-back of the whole size,
// all through the fake USB cable into the simulated flash in this process
// (the fake keeping no record of its transfers): TCK/s of the whole case.  The same programming road (bit_to_vec, program_spi, the
// verify scan) and the read-back also run into probehost as a process of
// its own over loopback: MB/s of the image, this process's and probehost's
// CPU time, and whether probehost's --flash-dump holds the image.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arch/chip_type.h"
#include "commands/command_handlers.h"
#include "config/cfgreg/config_regs.h"
#include "config/svf/host_settings.h"
#include "config/svf/play_settings.h"
#include "config/svf/player.h"
#include "config/svf/server_client.h"
#include "config/svf/usb_cable.h"
#if __has_include("config/svf/vector_producer.h")
#include "config/svf/vector_producer.h"
#endif
#include "config/vecgen/gen_state.h"
#include "config/vecgen/spi_flash_walks.h"
#include "config/vecgen/vecgen.h"
#include "config/vecgen/vecgen_commands.h"
#include "fake_cable_target.h"
#include "jtag_chain.h"
#include "log/log.h"
#include "platform/process.h"
#include "probehost_start.h"
#include "platform/usb_fake.h"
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
  out << "# Architecture: varkel_20\n# Bitstream CRC: " << crc_text << "\n\n";
  constexpr size_t kRecord = 4096;
  for (size_t pos = 0; pos < data.size(); pos += kRecord) {
    const size_t n = std::min(kRecord, data.size() - pos);
    const uint32_t bits = static_cast<uint32_t>(n * 8);
    out.put(static_cast<char>(bits >> 8)).put(static_cast<char>(bits));
    out.write(reinterpret_cast<const char*>(data.data() + pos), static_cast<std::streamsize>(n));
  }
}

int Call(int (*handler)(Tcl_Interp*, int, Tcl_Obj* const[]), const std::vector<std::string>& words) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  std::vector<Tcl_Obj*> objv;
  for (const auto& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  const int rc = handler(interp, static_cast<int>(objv.size()), objv.data());
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  Tcl_DeleteInterp(interp);
  return rc;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// A line of /proc/self/status in MB.
double StatusMb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  return -1;
}

// The peak of one step of a case: the kernel's high-water mark set back to
// the resident size before it, reported as the growth over that size.
struct StepPeak {
  double before = 0;
  StepPeak() {
    malloc_trim(0);  // what the steps before freed is not counted
    std::ofstream("/proc/self/clear_refs") << "5";
    before = StatusMb("VmRSS:");
  }
  double Grown() const { return StatusMb("VmHWM:") - before; }
};

// The verify scan of the image played by program, as download's
// multi_boot and dual_boot -v steps play it (made as it is played where
// the build can).
int PlayVerifyScan(const std::string& chip) {
  vectorStream().clear();
#if __has_include("config/svf/vector_producer.h")
  BIT2VEC::VerifyScanProducer scan(ChipType(chip), MainBitLines(), 0);
  VectorProducerScope streamed(scan);
#else
  BIT2VEC::VerifySpiBitstream(ChipType(chip), MainBitLines(), 0);
#endif
  CompareOnlyPlays compare_only;
  return Call(ProgramCmd, {"program", "-spd", "9"});
}

// bit_to_vec of the pages, then the programming command, as download's
// flash roads play them (pages made as they are played where the build can).
int ProgramPages(const std::vector<std::string>& generator, const std::string& chip) {
#if __has_include("config/svf/vector_producer.h")
  LeftVectorRows pages_once;
#endif
  if (Call(BitToVecCmd, generator) != TCL_OK) return 1;
  return Call(ProgramSpiCmd, {"program_spi", "-spd", "9", "-chip", chip});
}

// download's verify_spi road: bit_to_vec -m verify_spi, then the play.
int VerifySpiRoad(const std::string& bit, const std::string& chip) {
#if __has_include("config/svf/vector_producer.h")
  LeftVectorRows left;
#endif
  if (Call(BitToVecCmd, {"bit_to_vec", "-bit", bit, "-m", "verify_spi", "-chip", chip}) != TCL_OK) return 1;
#if __has_include("config/svf/vector_producer.h")
  std::optional<VectorProducerScope> streamed;
  if (left.producer()) streamed.emplace(*left.producer());
  CompareOnlyPlays compare_only;  // as the road plays it now
#endif
  return Call(ProgramCmd, {"program", "-spd", "7"});
}

// A file the next case's flash starts with (empty: an erased flash).
std::string g_flash_image;

// The simulated QV3 device and its flash behind the fake USB cable.
struct Target {
  probehost::JtagChain chain;
  explicit Target(size_t flash_bytes) {
    std::string error;
    const std::string image = g_flash_image.empty() ? "" : R"(,"image":")" + g_flash_image + "\"";
    chain.LoadJsonText(R"({"devices":[{"device":"varkel_20","flash":{"size":")" + std::to_string(flash_bytes) +
                           "\"" + image + "}}]}",
                       error);
    qn_platform::FakeCableConfig cable;
    cable.vendor_id = 0x0547;
    cable.product_id = 0x1002;
    cable.product = "USB-JTAG-Cable";
    cable.keep_writes = false;  // the fake's record of every transfer is no part of the figures
    qn_platform::SetUsbBackend(std::make_unique<qn_platform::FakeUsbBackend>(
        std::vector<qn_platform::FakeCableConfig>{cable}, probehost::FakeCableTarget(chain)));
    UsbResetMode();
    ClearServerHost();
  }
};

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A case played into probehost over loopback: the QV3 device with a flash
// of `flash_bytes`, its bytes dumped to `dump` when the client leaves.
// `image`: the bytes the flash must start with afterwards (empty: not
// checked).
void ServerCase(const char* name, const std::function<int()>& body, size_t flash_bytes, const std::string& bin,
                const std::filesystem::path& dir, const std::vector<uint8_t>& image, double image_mb) {
  const std::filesystem::path chain = dir / "chain.json", dump = dir / "dump.bin";
  {
    std::ofstream out(chain);
    out << R"({"devices":[{"device":"varkel_20","flash":{"size":")" << flash_bytes << R"("}}]})";
  }
  std::filesystem::remove(dump);
  const pid_t pid = fork();
  if (pid == 0) {
    RegisterMessageCatalogue();
    consoleEcho = false;
    CreateConfigRegs();
    qn_platform::ChildProcess server;
    // probehost picks its port: one chosen here could be taken meanwhile
    // by a connection of another program on a busy machine.
    const int port = qn_test::StartProbehost(server, {bin + "/probehost", "-r", "-f", "1", "--chain", chain.string(),
                                                      "--flash-dump", dump.string(), "--max-seconds", "600"});
    if (port == 0) {
      std::fprintf(stderr, "%s: probehost did not start or listen (%s/probehost)\n", name, bin.c_str());
      std::_Exit(1);
    }
    SetServerHost("127.0.0.1:" + std::to_string(port));
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = body();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    ClearServerHost();  // the server writes the dump as this client leaves
    std::string held = "-";
    if (!image.empty()) {
      bool same = false;
      for (int i = 0; i < 500 && !same; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(dump, std::ios::binary);
        std::vector<char> head(image.size());
        same = in.read(head.data(), static_cast<std::streamsize>(head.size())) &&
               std::memcmp(head.data(), image.data(), image.size()) == 0;
      }
      held = same ? "yes" : "NO";
    }
    server.Kill(9);
    server.Wait(5000);
    std::printf("%-34s rc %d  %7.2f s  peak %7.1f MB  %6.2f MB/s  CPU %.2f s, probehost %.2f s  flash holds image: %s\n",
                name, rc, s, PeakMb(), image_mb / s, cpu, CpuSeconds(RUSAGE_CHILDREN), held.c_str());
    std::fflush(stdout);
    std::_Exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

void Case(const char* name, const std::function<int(Target*)>& body, size_t flash_bytes) {
  const pid_t pid = fork();
  if (pid == 0) {
    RegisterMessageCatalogue();
    consoleEcho = false;
    CreateConfigRegs();
    std::unique_ptr<Target> t = flash_bytes ? std::make_unique<Target>(flash_bytes) : nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = body(t.get());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-34s rc %d  %7.2f s  peak %7.1f MB", name, rc, s, PeakMb());
    if (t) std::printf("  %6.2f M TCK/s", static_cast<double>(t->chain.tck_count()) / s / 1e6);
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 16;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("spiflash_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string big = (dir / "big.bit").string(), quarter = (dir / "quarter.bit").string();
  WriteRecordBit(big, (mib << 20) - 4096);
  WriteRecordBit(quarter, (mib << 20) / 4);
  const std::string chip = "varkel_20";
  Case("bit_to_vec -m multi_boot", [&](Target*) {
    return Call(BitToVecCmd, {"bit_to_vec", "-bit", big, "-m", "multi_boot", "-chip", chip});
  }, 0);
  Case("bit_to_vec -m verify_spi", [&](Target*) {
    return Call(BitToVecCmd, {"bit_to_vec", "-bit", big, "-m", "verify_spi", "-chip", chip});
  }, 0);
  Case("bit_to_vec -m verify_spi130", [&](Target*) {
    return Call(BitToVecCmd, {"bit_to_vec", "-bit", big, "-m", "verify_spi130", "-chip", chip});
  }, 0);
  const size_t flash = std::max<size_t>(mib << 20, 1u << 22);
  Case("program_spi (quarter image)", [&](Target*) {
    return ProgramPages({"bit_to_vec", "-bit", quarter, "-m", "program_spi", "-chip", chip}, chip);
  }, flash);
  Case("multi_boot road (whole image)", [&](Target*) {
    return ProgramPages({"bit_to_vec", "-bit", big, "-m", "multi_boot", "-chip", chip}, chip);
  }, flash);
  Case("verify scan played (quarter image)", [&](Target*) {
    if (ProgramPages({"bit_to_vec", "-bit", quarter, "-m", "program_spi", "-chip", chip}, chip) != TCL_OK) return 1;
    cfg::GenState::DropMainPages();
    const StepPeak step;
    const int rc = PlayVerifyScan(chip);
    std::printf("%-34s verify step: peak %.1f MB over its start\n", "", step.Grown());
    return rc;
  }, flash);
  // download's verify_spi road of the whole image, as a process of its
  // own would run it, against a flash that holds the image.
  {
    const std::vector<uint8_t> image = Pattern((mib << 20) - 4096);
    g_flash_image = (dir / "big.img").string();
    std::ofstream(g_flash_image, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  Case("verify_spi road (whole image)", [&](Target*) { return VerifySpiRoad(big, chip); }, flash);
  g_flash_image.clear();
  Case("read-back -rdbk (whole size)", [&](Target*) {
    return Call(ProgramSpiCmd, {"program_spi", "-spd", "9", "-chip", chip, "-rdbk", (dir / "r.bin").string(),
                                "-start_addr", "0", "-data_length", std::to_string((mib << 20) - 1)});
  }, flash);
  // The same road into probehost as a process of its own.
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string bin =
      argc > 2 ? argv[2] : (std::filesystem::path(self).parent_path().parent_path() / "stage" / "bin").string();
  const std::vector<uint8_t> quarter_image = Pattern((mib << 20) / 4);
  const double quarter_mb = static_cast<double>(quarter_image.size()) / 1048576.0;
  ServerCase("probehost: program_spi + verify", [&]() {
    if (ProgramPages({"bit_to_vec", "-bit", quarter, "-m", "program_spi", "-chip", chip}, chip) != TCL_OK) return 1;
    cfg::GenState::DropMainPages();
    const StepPeak step;
    const int rc = PlayVerifyScan(chip);
    std::printf("%-34s verify step: peak %.1f MB over its start\n", "", step.Grown());
    return rc;
  }, flash, bin, dir, quarter_image, quarter_mb);
  ServerCase("probehost: read-back (quarter size)", [&]() {
    return Call(ProgramSpiCmd, {"program_spi", "-spd", "9", "-chip", chip, "-rdbk", (dir / "r.bin").string(),
                                "-start_addr", "0", "-data_length", std::to_string(quarter_image.size())});
  }, flash, bin, dir, {}, quarter_mb);
  std::filesystem::remove_all(dir);
  return 0;
}
