#include "config/svf/cable_session.h"

#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/stop_flag.h"
#include "config/svf/svf2vec.h"
#include "ui/message.h"

CableSession::CableSession() : mode("jtag") { ConnectServer(); }

CableSession::CableSession(const std::string& m, FILE* in, FILE* lg, uint32_t err, int32_t index, uint32_t speed)
    : mode(m), input(in), log(lg), errors(err), cable_index(index), speed_byte(speed) {
  ConnectServer();
}

void CableSession::ConnectServer() {
  if (!HasServerHost() || !hold_) return;
  LinkRequest r;
  r.packets = false;
  if (OpenCableLink(r, link_) == LinkOpen::kServerUnreachable)
    ReportMessage(MSG_PRG, 8000, "Hardware server connect failed.");
}

CableSession::~CableSession() {
  link_.reset();
  write_record.event = read_record.event = false;
  CloseFiles();
}

void CableSession::CloseFiles() {
  if (input) fclose(input);
  if (log) fclose(log);
  input = log = nullptr;
}

int CableSession::Open() {
  if (HasServerHost()) return 0;
  LinkRequest r;
  r.cable = cable_index;
  r.packets = false;
  const LinkOpen opened = hold_ ? OpenCableLink(r, link_) : LinkOpen::kUsbUnavailable;
  if (opened != LinkOpen::kOpen) {
    if (opened != LinkOpen::kCommandEnding) ReportMessage(MSG_PRG, 9505);
    return 1;
  }
  write_record.event = read_record.event = true;
  return 0;
}

bool CableSession::PlayAt(uint32_t speed, bool skip) {
  const bool svf = mode == "svf";
  const RowKind kind = svf ? RowKind::kSvf : mode == "test" ? RowKind::kTest : RowKind::kJtag;
  PlayOptions o;
  o.skip_compare = skip;
  o.log = log;
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  if (svf) {
    engine->Readback().Clear();
    o.rows = 2 * engine->PinTckCount();
  } else {
    // "test" rows take kTestRowChars characters of the stream, the others 4.
    const size_t chars = engine->Vectors().size();
    const size_t width = kind == RowKind::kTest ? kTestRowChars : 4;
    if (chars == 0 || chars % width != 0) {
      ReportMessage(MSG_PRG, 9509);
      return false;
    }
    if (kind != RowKind::kJtag && kind != RowKind::kTest) return true;
    o.rows = chars / width;
  }
  bool ok = false;
  if (!link_) {
    // No link: its opening reported why (a stopped or stalled command adds nothing).
    if (HasServerHost() && !CableCommandEnding()) ReportMessage(MSG_PRG, 8000, "transfer failed.");
  } else if (link_->SetSpeed(kind, -1, static_cast<int>(speed))) {
    if (input) rewind(input);
    PinStreamSource pins;
    VecRowSource rows(kind, input);
    TestRowSource tests(input);
    PlaySource& source = svf ? static_cast<PlaySource&>(pins)
                             : kind == RowKind::kTest ? static_cast<PlaySource&>(tests) : rows;
    ok = PlayStream(*link_, source, o, errors) == PlayResult::kOk;
  }
  if (svf) engine->ReleasePins();
  return ok;
}

bool CableSession::Play() { return PlayAt(speed_byte, skip_compare != 0); }

int CableSession::Run(bool slow_down) {
  const uint32_t speed = (slow_down && speed_byte < 36) ? 36 : speed_byte;
  return PlayAt(speed, false) ? 0 : 1;
}

int CableSession::Close() {
  link_.reset();
  write_record.event = read_record.event = false;
  CloseFiles();
  hold_.Release();
  return 1;
}
