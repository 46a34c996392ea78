// probehost: hardware server with a simulated JTAG chain, for tests and for
// use without hardware.  See Usage() for the command line.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "jtag_chain.h"
#include "wire_server.h"

namespace {

// Turns the command line and the words of QN_PROBEHOST_ARGS into server options, a simulated chain
// and a set of injected faults, then hands all of it to the server loop. Options are parsed in
// full before anything is built; a bad one ends the program with status 1. After that the order
// matters: the chain is loaded, the faults are put into it, the first dump is written, the scan
// log is attached, and only then does serving start. Cable and wire settings travel in the options
// object, while eFuse, frame, ERAM and flash faults are set directly on the chain.
void Usage(FILE* f) {
  fputs(
      "usage: probehost -r -f N [-d] -s PORT [options]\n"
      "       probehost -L\n"
      "  -r            serve the wire protocol (the default)\n"
      "  -f N          cable number (accepted; the simulated cable is the only one)\n"
      "  -d            debug lines on standard error\n"
      "  -s PORT       TCP port on 127.0.0.1 (default 5555; 0: a free port, see --port-file)\n"
      "  --port-file FILE  write the listening port to FILE once listening\n"
      "  -L            list the cables as lines \"<id>,<name>\" and end\n"
      "  -i ID         the cable to drive: an id that -L lists\n"
      "  -v            enable the VPI port (accepted; not served)\n"
      "  -w PORT       VPI port (accepted; not served)\n"
      "  --chain FILE      JSON chain file (default: one nw2_100)\n"
      "  --scan-log FILE   append one line per IR/DR scan: IR|DR <bits> TDI <hex> TDO <hex>\n"
      "                    (past 1 Mbit: DR <bits> TDI crc32 <hex> TDO crc32 <hex>)\n"
      "  --max-seconds N   end by itself after N seconds\n"
      "  --recv-buffer N   socket receive buffer of N bytes (for clients that cannot wait on a full socket)\n"
      "  --bytes-per-second N  take at most N bytes of the wire per second (a slow server)\n"
      "  --tck-rate N      clock at most N TCK cycles per second (a download lasts long enough to watch)\n"
      "  --once            end when the first client leaves\n"
      "  --drop-after N    close the connection after N bytes received\n"
      "  --stall-after N   after N bytes received (from each client), never answer again\n"
      "  --stall-on-signal   --stall-after only for clients that connect after a SIGUSR1\n"
      "  --extra-reply-at K  send reply number K twice\n"
      "  --wrong-reply-at K  send 'x' as reply number K\n"
      "  --missing-reply-at K  never send reply number K\n"
      "  --client-log FILE   append a line as each client leaves: bytes N replies N\n"
      "                      [stalled-at N after-stall N last-byte-ms N stall-ms N last-mb-us N]\n"
      "  --tdo-stuck 0|1   TDO stuck at a level\n"
      "  --efuse-dump FILE rewrite FILE with the blown eFuse cells as each client leaves\n"
      "  --efuse-stuck CELL  an eFuse cell (decimal, or hex after 0x) that never blows (repeatable)\n"
      "  --flash-dump FILE   write the flash's bytes to FILE each time a client leaves\n"
      "  --state-dump FILE   rewrite FILE with each device's name, IDCODE, DONE and status words (JSON)\n"
      "                      at the start and each time a client leaves\n"
      "  --flash-busy-forever  the flash never leaves a write busy\n"
      "  --flash-absent      no flash answers (its output reads 1)\n"
      "  --flash-stuck-bit ADDR:BIT[:LEVEL]  that bit of the flash reads LEVEL (0)\n"
      "  --flash-flip-byte ADDR  that byte of the flash reads inverted\n"
      "  --frame-flip ADDR:WORD:BIT  newer families: that bit of the frame at ADDR reads back inverted (repeatable)\n"
      "  --eram-flip WID:WORD:BIT    that bit of ERAM block WID reads back inverted (repeatable)\n"
      "Words of the environment variable QN_PROBEHOST_ARGS are taken as further options.\n",
      f);
}

// The one simulated cable.
constexpr const char* kCableId = "usb0";

// Takes the whole text as one decimal number or refuses it: "12" gives 12, "12x" fails because
// parsing stops at the x. Empty text has to be refused up front, since strtoll would return 0 with
// end already on the terminator and look like success. errno is cleared first because strtoll sets
// it on overflow but never resets it. v may be overwritten even when the result is false.
bool ToInt(const char* s, long long& v) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  v = strtoll(s, &end, 10);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* env = getenv("QN_PROBEHOST_ARGS")) {
    std::istringstream in(env);
    // Words are split at white space with no quoting, so a file name containing a blank cannot be
    // given this way. They follow the command line's own arguments, so for an option that stores a
    // single value the environment wins.
    std::string w;
    while (in >> w) args.push_back(w);
  }
  probehost::ServerOptions opts;
  std::string chain_file, scan_log, efuse_dump, state_dump;
  std::vector<uint32_t> efuse_stuck;
  std::vector<std::array<uint32_t, 3>> frame_flips, eram_flips;
  bool list = false;
  bool busy_forever = false, absent = false;
  // An address of -1 means the option was not given. The parsers below refuse negative addresses,
  // so user input cannot produce that marker.
  long long stuck_addr = -1, stuck_bit = 0, stuck_level = 0;
  long long flip_addr = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    // Keeps naming the option even after i has moved on to its value, which the later messages and
    // the paired branches rely on. The reference stays valid because args does not change inside
    // the loop.
    const std::string& a = args[i];
    // Reads the number after the current option and steps i past it only on success. It prints its
    // own message on failure, so callers just return; a missing number leaves v at the 0 set
    // below.
    auto value = [&](long long& v) -> bool {
      if (i + 1 >= args.size() || !ToInt(args[i + 1].c_str(), v)) {
        fprintf(stderr, "probehost: %s needs a number\n", a.c_str());
        return false;
      }
      ++i;
      return true;
    };
    long long v = 0;
    // The empty branches for -r and -v exist so that these options do not end up in the
    // unknown-option branch.
    if (a == "-r") {
    } else if (a == "-d") {
      opts.debug = true;
    } else if (a == "-L") {
      list = true;
    } else if (a == "-h" || a == "--help") {
      // Help asked for goes to standard output with status 0, at once, so options after it are not
      // looked at. An unknown option prints the same text to standard error with status 1.
      Usage(stdout);
      return 0;
    } else if (a == "-f") {
      if (!value(v)) return 1;
    } else if (a == "-v") {
    } else if (a == "-w") {
      // Port 0 is refused here, whereas -s accepts it as a request for a free port.
      if (!value(v) || v <= 0 || v > 65535) {
        fprintf(stderr, "probehost: bad VPI port\n");
        return 1;
      }
    } else if (a == "-i") {
      if (i + 1 >= args.size() || args[i + 1] != kCableId) {
        fprintf(stderr, "probehost: unknown cable %s (probehost -L lists the cables)\n",
                i + 1 < args.size() ? args[i + 1].c_str() : "");
        return 1;
      }
      ++i;
    } else if (a == "-s") {
      if (!value(v) || v < 0 || v > 65535) {
        fprintf(stderr, "probehost: bad port\n");
        return 1;
      }
      opts.port = static_cast<uint16_t>(v);
    } else if (a == "--port-file") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "probehost: %s needs a file name\n", a.c_str());
        return 1;
      }
      opts.port_file = args[++i];
    } else if (a == "--chain" || a == "--scan-log") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "probehost: %s needs a file name\n", a.c_str());
        return 1;
      }
      (a == "--chain" ? chain_file : scan_log) = args[++i];
    } else if (a == "--efuse-dump") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "probehost: %s needs a file name\n", a.c_str());
        return 1;
      }
      efuse_dump = args[++i];
    } else if (a == "--efuse-stuck") {
      char* end = nullptr;
      const char* text = i + 1 < args.size() ? args[i + 1].c_str() : "";
      errno = 0;
      // The base is chosen by hand rather than with strtoul's base 0, so that a leading zero stays
      // decimal: "0x08F" is cell 143, "207" is 207 and "010" is 10, not 8.
      const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
      const unsigned long cell = strtoul(hex ? text + 2 : text, &end, hex ? 16 : 10);
      // A leading minus needs its own test because strtoul accepts it and wraps the value around.
      // The test on text[2] refuses a bare "0x", which would otherwise parse as an empty string
      // and give cell 0.
      if (!*text || (hex && !text[2]) || *text == '-' || *end || errno || cell > 0xFFFF) {
        fprintf(stderr, "probehost: %s needs a cell number\n", a.c_str());
        return 1;
      }
      efuse_stuck.push_back(static_cast<uint32_t>(cell));
      ++i;
    } else if (a == "--max-seconds") {
      if (!value(v)) return 1;
      opts.max_seconds = static_cast<int>(v);
    } else if (a == "--recv-buffer") {
      if (!value(v) || v < 0 || v > (1 << 30)) {
        // The range is tested again so that a missing number, which leaves v at 0, gets only the
        // message value() has printed.
        if (v < 0 || v > (1 << 30)) fprintf(stderr, "probehost: --recv-buffer takes 0 to 1073741824 bytes\n");
        return 1;
      }
      opts.recv_buffer = static_cast<int>(v);
    } else if (a == "--bytes-per-second") {
      if (!value(v) || v < 0) {
        if (v < 0) fprintf(stderr, "probehost: --bytes-per-second takes a byte count\n");
        return 1;
      }
      opts.bytes_per_second = v;
    } else if (a == "--tck-rate") {
      if (!value(v)) return 1;
      // Separate from the value() test because 0 is out of range here: combined, a missing number
      // would print both messages.
      if (v <= 0) {
        fprintf(stderr, "probehost: --tck-rate takes a count of TCK cycles per second above 0\n");
        return 1;
      }
      opts.tck_rate = v;
    } else if (a == "--state-dump") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "probehost: %s needs a file name\n", a.c_str());
        return 1;
      }
      state_dump = args[++i];
    } else if (a == "--flash-dump") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "probehost: %s needs a file name\n", a.c_str());
        return 1;
      }
      // The flash dump is passed on for the server to handle; the eFuse and state dumps are
      // written by the callback built further down.
      opts.flash_dump = args[++i];
    } else if (a == "--flash-busy-forever") {
      busy_forever = true;
    } else if (a == "--flash-absent") {
      absent = true;
    } else if (a == "--flash-flip-byte") {
      // A named copy, since end points into its buffer during the checks. It hides the numeric v
      // of the loop.
      const std::string v = i + 1 < args.size() ? args[++i] : "";
      char* end = nullptr;
      errno = 0;
      // Base 0 takes decimal, hex after 0x and octal after a leading 0: "0x1F" is 31 and "010" is
      // 8.
      flip_addr = strtoll(v.c_str(), &end, 0);
      if (v.empty() || errno != 0 || flip_addr < 0 || *end != '\0') {
        fprintf(stderr, "probehost: --flash-flip-byte needs ADDR\n");
        return 1;
      }
    } else if (a == "--flash-stuck-bit") {
      const std::string v = i + 1 < args.size() ? args[++i] : "";
      char* end = nullptr;
      errno = 0;
      stuck_addr = strtoll(v.c_str(), &end, 0);
      // Each further part is parsed only once its ':' has been seen, so end + 1 stays inside the
      // text. "0x1000:3:1" gives address 4096, bit 3, level 1; "4096:3" stops after the bit and
      // does not touch stuck_level. One address is held, so a repeated option replaces the earlier
      // one, unlike the flip lists below.
      bool ok = !v.empty() && errno == 0 && stuck_addr >= 0 && *end == ':';
      if (ok) {
        stuck_bit = strtoll(end + 1, &end, 10);
        ok = stuck_bit >= 0 && stuck_bit <= 7 && (*end == '\0' || *end == ':');
        if (ok && *end == ':') {
          stuck_level = strtoll(end + 1, &end, 10);
          ok = (stuck_level == 0 || stuck_level == 1) && *end == '\0';
        }
      }
      if (!ok) {
        fprintf(stderr, "probehost: --flash-stuck-bit needs ADDR:BIT[:LEVEL]\n");
        return 1;
      }
    } else if (a == "--frame-flip" || a == "--eram-flip") {
      // Holds address or block, then word, then bit, the order in which the chain's AddFrameFlip
      // and AddEramFlip take them later.
      std::array<uint32_t, 3> f{};
      if (i + 1 >= args.size() || !probehost::ParseFlipSpec(args[i + 1], f[0], f[1], f[2])) {
        fprintf(stderr, "probehost: %s needs %s:WORD:BIT\n", a.c_str(), a == "--frame-flip" ? "ADDR" : "WID");
        return 1;
      }
      ++i;
      (a == "--frame-flip" ? frame_flips : eram_flips).push_back(f);
    } else if (a == "--once") {
      opts.once = true;
    } else if (a == "--drop-after") {
      if (!value(v)) return 1;
      opts.faults.drop_after = v;
    } else if (a == "--stall-after") {
      if (!value(v)) return 1;
      opts.faults.stall_after = v;
    } else if (a == "--stall-on-signal") {
      opts.faults.stall_on_signal = true;
    } else if (a == "--extra-reply-at") {
      if (!value(v)) return 1;
      opts.faults.extra_reply_at = v;
    } else if (a == "--wrong-reply-at") {
      if (!value(v)) return 1;
      opts.faults.wrong_reply_at = v;
    } else if (a == "--missing-reply-at") {
      if (!value(v)) return 1;
      opts.faults.missing_reply_at = v;
    } else if (a == "--client-log") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "probehost: %s needs a file name\n", a.c_str());
        return 1;
      }
      opts.client_log = args[++i];
    } else if (a == "--tdo-stuck") {
      if (!value(v) || (v != 0 && v != 1)) return 1;
      opts.faults.tdo_stuck = static_cast<int>(v);
    } else {
      fprintf(stderr, "probehost: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 1;
    }
  }
  // Acted on after the loop, so a bad option anywhere still gives status 1, but before the chain
  // file is read, so listing does not depend on that file.
  if (list) {
    printf("%s,Simulated JTAG Cable\n", kCableId);
    return 0;
  }
  probehost::JtagChain chain;
  if (!chain_file.empty()) {
    std::string error;
    if (!chain.LoadJson(chain_file, error)) {
      fprintf(stderr, "probehost: chain file %s: %s\n", chain_file.c_str(), error.c_str());
      return 1;
    }
  }
  // These go in before the first dump and before any client can scan the chain.
  for (uint32_t cell : efuse_stuck) chain.SetEfuseStuck(cell);
  for (const auto& f : frame_flips) chain.AddFrameFlip(f[0], f[1], f[2]);
  for (const auto& f : eram_flips) chain.AddEramFlip(f[0], f[1], f[2]);
  if (!efuse_dump.empty() || !state_dump.empty()) {
    // Written under a temporary name and renamed, so a reader never sees half a dump.
    auto write = [](const std::string& path, const std::string& text) {
      const std::string temp = path + ".tmp";
      FILE* f = fopen(temp.c_str(), "wb");
      if (!f) return;
      // A short write is only remembered here, because the file must be closed either way before
      // it is renamed or removed.
      const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
      // fclose comes first in the condition so that it runs even after a short write. Its result
      // counts too, as buffered bytes may fail only when flushed. On failure the previous dump
      // stays in place.
      if (fclose(f) == 0 && ok) std::rename(temp.c_str(), path.c_str());
      else std::remove(temp.c_str());
    };
    // The chain is captured by reference so that every call dumps its current state. write must be
    // copied: it is local to this block, which ends before the server runs the callback.
    opts.client_left = [&chain, efuse_dump, state_dump, write] {
      if (!efuse_dump.empty()) write(efuse_dump, chain.EfuseDump());
      if (!state_dump.empty()) write(state_dump, chain.StateDump());
    };
    opts.client_left();  // the state before the first client
  }
  // Must follow the chain file, since loading replaces the chain and these faults are set on the
  // flashes it has now. With no flash in the chain the loop does nothing and the flash options
  // have no effect.
  for (probehost::SpiNor* f : chain.flashes()) {
    if (busy_forever) f->SetBusyForever(true);
    if (absent) f->SetAbsent();
    if (flip_addr >= 0) f->SetFlipByte(static_cast<uint64_t>(flip_addr));
    if (stuck_addr >= 0) f->SetStuckBit(static_cast<uint64_t>(stuck_addr), static_cast<int>(stuck_bit),
                                        static_cast<int>(stuck_level));
  }
  FILE* log = nullptr;
  if (!scan_log.empty()) {
    // Append mode keeps the lines of earlier runs.
    log = fopen(scan_log.c_str(), "a");
    if (!log) {
      fprintf(stderr, "probehost: cannot open scan log %s\n", scan_log.c_str());
      return 1;
    }
    chain.SetScanLog(log);
  }
  // The log is closed only after this returns, because the chain writes to it while clients are
  // scanning. The result becomes the exit status.
  int rc = probehost::Serve(chain, opts);
  if (log) fclose(log);
  return rc;
}
