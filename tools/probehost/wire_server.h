// probehost's TCP side: one client at a time on 127.0.0.1, one byte per JTAG
// pin state ('0'-'7': bit 2 TCK, bit 1 TMS, bit 0 TDI), 'R' answered with
// '0'/'1', 'S' plus one rate byte, 'A'/'a' mode flag; also the reset
// ('r'-'u'), blink ('B'/'b') and quit ('Q') bytes of the remote bit-bang
// encoding.  Faults can be injected for tests of the client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "jtag_chain.h"

namespace probehost {

struct Faults {
  int64_t drop_after = -1;     // close the connection after this many bytes received
  int64_t stall_after = -1;    // after this many bytes, read on but never answer
  bool stall_on_signal = false; // stall_after only for clients that come after a SIGUSR1
  int64_t extra_reply_at = -1; // the reply with this number (from 1) is sent twice
  int64_t wrong_reply_at = -1; // the reply with this number is 'x'
  int64_t missing_reply_at = -1; // the reply with this number is never sent
  int tdo_stuck = -1;          // TDO stuck at 0 or 1
};

struct ServerOptions {
  uint16_t port = 5555;   // 0: a free port the system picks (see port_file)
  std::string port_file;  // written with the listening port once it listens
  int max_seconds = 0;  // 0: serve until killed
  // Socket receive buffer of each client, in bytes; 0: the system's.
  int recv_buffer = 0;
  // Wire bytes taken per second at most; 0: as fast as they come.
  int64_t bytes_per_second = 0;
  // TCK cycles clocked per second at most; 0: as fast as they come.  Idle
  // time earns no more than 20 ms of credit: a burst after a pause is held
  // to the rate too.
  int64_t tck_rate = 0;
  bool debug = false;
  bool once = false;    // end after the first client leaves
  std::string flash_dump;  // rewritten with the flash's bytes each time a client leaves
  // Appended with one line as each client leaves: the bytes it sent, the
  // replies, and with --stall-after the bytes that came after the stall and
  // how long before the client left the last byte came.
  std::string client_log;
  Faults faults;
  std::function<void()> client_left;  // called as each client leaves (optional)
};

// Serves until killed, the time limit passes or (once) the first client
// leaves.  Returns the process exit code.
int Serve(JtagChain& chain, const ServerOptions& opts);

// Feeds bytes of the protocol to the chain and appends replies; exposed for
// tests.  Returns false when the client asked to quit.
class WireDecoder {
 public:
  WireDecoder(JtagChain& chain, const Faults& faults)
      : chain_(chain),
        faults_(faults),
        reply_faults_(faults.wrong_reply_at >= 0 || faults.missing_reply_at >= 0 || faults.extra_reply_at >= 0) {}
  bool Feed(const uint8_t* data, size_t n, std::string& replies);
  int rate_index() const { return rate_index_; }
  uint64_t replies() const { return reply_count_; }

 private:
  JtagChain& chain_;
  Faults faults_;
  bool reply_faults_;  // a reply is made wrong, left out or sent twice
  bool want_rate_ = false;
  int rate_index_ = -1;
  uint64_t reply_count_ = 0;
};

}  // namespace probehost
