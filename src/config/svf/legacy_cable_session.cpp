/*
 * Plays JTAG streams over a local USB cable or a hardware server, asking HasServerHost() at each
 * open and play which one to use. CableSession owns the two files and the link for one command,
 * while PlayVectors and its two variants cut the vector stream into blocks. RunSvfOnCable works
 * apart from them and keeps one process-wide session open from call to call until a play fails or
 * a release was requested. Sessions clear the shared busy flag but do not take it, so a command
 * calls TakeCableBusy first.
 */
#include "config/svf/legacy_cable_session.h"
#include "config/svf/cable_link.h"

#include "config/svf/host_settings.h"
#include "config/svf/legacy_player.h"
#include "config/svf/server_client.h"
#include "config/svf/svf2vec.h"
#include "ui/message.h"

namespace legacy {

std::mutex CableBusyMutex;
int32_t CableBusy = 0;

// Test and set happen under one lock, so of two commands racing for a clear flag only one gets
// true.
bool TakeCableBusy() {
  std::lock_guard<std::mutex> lock(CableBusyMutex);
  if (CableBusy == 1) return false;
  CableBusy = 1;
  return true;
}

bool IsCableBusy() {
  std::lock_guard<std::mutex> lock(CableBusyMutex);
  return CableBusy == 1;
}

void ClearCableBusy() {
  std::lock_guard<std::mutex> lock(CableBusyMutex);
  if (CableBusy == 1) CableBusy = 0;
}

CableSession::CableSession() : mode("jtag") { ConnectServer(); }

CableSession::CableSession(const std::string& m, FILE* in, FILE* lg, uint32_t err, int32_t index, uint32_t speed)
    : mode(m), input(in), log(lg), errors(err), cable_index(index), speed_byte(speed) {
  ConnectServer();
}

void CableSession::ConnectServer() {
  if (!HasServerHost()) return;
  // Set before connecting, so that the destructor undoes ServerStartup even when the connect
  // fails.
  server_ = true;
  ServerStartup();
  if (!ServerConnect(GetServerHost(), GetServerPort(), GetReceiveRounds()))
    ReportMessage(MSG_PRG, 8000, "Hardware server connect failed.");
}

CableSession::~CableSession() {
  if (UsbCableIsOpen()) {
    UsbCloseCable();
    write_record.event = read_record.event = false;
  }
  if (input) fclose(input);
  if (log) fclose(log);
  input = log = nullptr;
  ClearCableBusy();
  if (server_) {
    ServerCloseSocket();
    ServerShutdown();
  }
}

int CableSession::Open() {
  // The constructor has already tried the server connection; a failed one shows up later, when
  // PlayVectorsServer finds no connection.
  if (HasServerHost()) return 0;
  if (!UsbOpenCable(static_cast<uint8_t>(cable_index))) {
    ReportMessage(MSG_PRG, 9505);
    return 1;
  }
  write_record.event = read_record.event = true;
  return 0;
}

bool CableSession::Play() {
  return PlayVectors(mode, &write_record, &read_record, speed_byte, skip_compare, input, log, errors);
}

int CableSession::Run(bool slow_down) {
  // With slow_down a speed byte of 20 becomes 36, while 40 stays as it is; the member itself is
  // not changed.
  const uint32_t speed = (slow_down && speed_byte < 36) ? 36 : speed_byte;
  return PlayVectors(mode, &write_record, &read_record, speed, 0, input, log, errors) ? 0 : 1;
}

int CableSession::Close() {
  UsbCloseCable();
  write_record.event = read_record.event = false;
  if (input) fclose(input);
  if (log) fclose(log);
  // Nulled because the destructor still runs after Close and would otherwise close both files a
  // second time.
  input = log = nullptr;
  ClearCableBusy();
  return 1;
}

bool PlayVectors(const std::string& mode, UsbIoRecord* wr, UsbIoRecord* rd, uint32_t speed_byte, uint32_t skip,
                 FILE* input, FILE* log, uint32_t& errors) {
  if (HasServerHost()) return PlayVectorsServer(mode, speed_byte, skip, input, log, errors);
  return PlayVectorsUsb(mode, wr, rd, speed_byte, skip, input, log, errors);
}

namespace {

// A row takes four characters, so 4000 characters give 1000 rows; an empty stream or a partial
// last row is refused. The count comes from Svf2Vec even when the rows are read from an input
// file.
bool CheckVectorStream(uint32_t& rows) {
  const size_t chars = cfg::Svf2Vec::Instance()->Vectors().size();
  if (chars == 0 || chars % 4 != 0) {
    ReportMessage(MSG_PRG, 9509);
    return false;
  }
  rows = static_cast<uint32_t>(chars / 4);
  return true;
}

}  // namespace

bool PlayVectorsUsb(const std::string& mode, UsbIoRecord* wr, UsbIoRecord* rd, uint32_t speed_byte, uint32_t skip,
                    FILE* input, FILE* log, uint32_t& errors) {
  uint32_t rows = 0;
  if (!CheckVectorStream(rows)) return false;
  const bool test = mode == "test";
  // A mode other than these two plays nothing and counts as success, though only after the stream
  // check has passed.
  if (!test && mode != "jtag") return true;
  const uint32_t per_block = test ? kTestRowsPerBlock : kRowsPerBlock;
  if (!UsbSetMode(test ? 2 : 1, speed_byte, wr)) return false;
  if (input) rewind(input);
  PlayBuffers buf;
  PlayIo io{input, log, wr, rd};
  const uint32_t full = rows / per_block, rest = rows % per_block;
  // The last pass carries the remainder. If a block held 1000 rows, 2500 rows would play as 1000,
  // 1000 and 500, and 2000 rows would stop at b = 2 with n = 0.
  for (uint32_t b = 0; b <= full; ++b) {
    const uint32_t n = b < full ? per_block : rest;
    if (b == full && n == 0) break;
    if (test) {
      if (!UsbPlayTest(n, b, io, buf, errors)) return false;
    } else if (UsbPlayJtagOld(n, b, skip != 0, io, buf, errors) != 0) {
      return false;
    }
  }
  return true;
}

bool PlayVectorsServer(const std::string& mode, uint32_t speed_byte, uint32_t skip, FILE* input, FILE* log,
                       uint32_t& errors) {
  uint32_t rows = 0;
  if (!CheckVectorStream(rows)) return false;
  const bool test = mode == "test";
  if (!test && mode != "jtag") return true;
  if (!ServerIsConnected()) {
    ReportMessage(MSG_PRG, 8000, "transfer failed.");
    return false;
  }
  if (!ServerSetSpeed(SpeedIndexToHz(::SpeedByteToSetting(speed_byte)))) return false;
  if (input) rewind(input);
  PlayBuffers buf;
  PlayIo io{input, log, nullptr, nullptr};
  const uint32_t per_block = test ? kTestRowsPerBlock : kRowsPerBlock;
  const uint32_t full = rows / per_block, rest = rows % per_block;
  for (uint32_t b = 0; b <= full; ++b) {
    const uint32_t n = b < full ? per_block : rest;
    if (b == full && n == 0) break;
    if (test) {
      if (!ServerPlayTest(n, b, io, buf, errors)) return false;
    } else if (ServerPlayJtag(n, b, skip != 0, io, buf, errors) != 0) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- RunSvfOnCable

namespace {

struct RunSvfState {
  CableSession* session = nullptr;
  bool open = false;
  bool release_after = false;
};

// The state is never deleted, so the session's destructor does not run at exit; the release and
// failure paths of RunSvfOnCable close the link.
RunSvfState& R() {
  static RunSvfState* r = new RunSvfState();
  return *r;
}

}  // namespace

void SetReleaseAfterPlay(bool release) { R().release_after = release; }
bool RunSvfCableOpen() { return R().open; }

int RunSvfOnCable(uint32_t s, int32_t c) {
  RunSvfState& st = R();
  static std::once_flag once;
  std::call_once(once, [&] { st.session = new CableSession(); });
  CableSession& cs = *st.session;
  cs.cable_index = c;
  uint32_t errors = 0;
  if (HasServerHost()) {
    if (!st.open) {
      cs.mode = "svf";
      // On the first call the session's constructor may have connected already, so that connection
      // is closed before a new one is made.
      ServerCloseSocket();
      ServerShutdown();
      ServerStartup();
      if (!ServerConnect(GetServerHost(), GetServerPort(), GetReceiveRounds())) {
        ServerCloseSocket();
        ServerShutdown();
        ReportMessage(MSG_PRG, 8000, "Connect server failed.");
        cfg::Svf2Vec::Instance()->ReleasePins();
        return 1;
      }
      ServerSetSpeed(SpeedIndexToHz(s));
      st.open = true;
    }
    if (PlaySvfServer(s, errors) != 0) {
      st.open = st.release_after = false;
      ServerCloseSocket();
      ServerShutdown();
      return 1;
    }
    if (st.release_after) {
      st.open = st.release_after = false;
      ServerCloseSocket();
      ServerShutdown();
    }
    return 0;
  }
  if (!st.open) {
    cs.mode = "svf";
    // The index takes effect only here, so a later call with another one keeps playing on the open
    // cable until it is released.
    if (!UsbOpenCable(static_cast<uint8_t>(c))) {
      ReportMessage(MSG_PRG, 9505);
      cfg::Svf2Vec::Instance()->ReleasePins();
      return 1;
    }
    cs.write_record.event = cs.read_record.event = true;
    st.open = true;
  }
  PlayIo io{nullptr, nullptr, &cs.write_record, &cs.read_record};
  if (PlaySvfUsb(s, io, errors) != 0) {
    st.open = st.release_after = false;
    cs.Close();
    return 1;
  }
  if (st.release_after) {
    st.open = st.release_after = false;
    // Close also clears the busy flag; the session object stays, and the next call opens the cable
    // again.
    cs.Close();
  }
  return 0;
}
}  // namespace legacy
