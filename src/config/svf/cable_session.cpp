/*
 * Carries one command's plays over a JTAG cable or a hardware server. The constructors try the
 * server link when a host is set, Open takes the USB link otherwise, and PlayAt plays over
 * whichever link the session kept. Play and Run both end in PlayAt and differ only in the speed
 * byte and skip-compare they pass. Close and the destructor close the link before the files.
 */
#include "config/svf/cable_session.h"

#include "config/svf/host_settings.h"
#include "config/svf/play_entry.h"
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
  // A constructor's body runs after all members are built, so hold_ already tells whether this
  // command got the cable.
  if (!HasServerHost() || !hold_) return;
  PlayRequest r;
  r.packets = false;
  if (OpenPlayLink(r, link_) == LinkOpen::kServerUnreachable)
    ReportMessage(MSG_PRG, 8000, "Hardware server connect failed.");
}

CableSession::~CableSession() {
  link_.Close();
  write_record.event = read_record.event = false;
  CloseFiles();
}

void CableSession::CloseFiles() {
  if (input) fclose(input);
  if (log) fclose(log);
  // Nulling both pointers keeps the destructor from closing the same files again after Close.
  input = log = nullptr;
}

int CableSession::Open() {
  if (HasServerHost()) return 0;
  PlayRequest r;
  r.cable = cable_index;
  r.packets = false;
  const LinkOpen opened = hold_ ? OpenPlayLink(r, link_) : LinkOpen::kUsbUnavailable;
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
  PinStreamSource pins;
  VecRowSource rows(kind, input);
  TestRowSource tests(input);
  PlayRequest r;
  r.source = svf ? static_cast<PlaySource*>(&pins) : kind == RowKind::kTest ? static_cast<PlaySource*>(&tests) : &rows;
  r.play.skip_compare = skip;
  r.play.log = log;
  r.usb_speed_byte = static_cast<int>(speed);
  r.packets = false;
  r.kept = &link_;
  r.open = false;  // the session's link, opened by the session
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  if (svf) {
    engine->Readback().Clear();
    // Two rows per counted clock: 100 clocks make 200 rows.
    r.play.rows = 2 * engine->PinTckCount();
  } else {
    // "test" rows take kTestRowChars characters of the stream, the others 4.
    const size_t chars = engine->Vectors().size();
    const size_t width = kind == RowKind::kTest ? kTestRowChars : 4;
    // An empty stream or a partial row is refused: at width 4, 400 characters give 100 rows, while
    // 402 stop here.
    if (chars == 0 || chars % width != 0) {
      ReportMessage(MSG_PRG, 9509);
      return false;
    }
    if (kind != RowKind::kJtag && kind != RowKind::kTest) return true;
    r.play.rows = chars / width;
  }
  // Rewinding makes a second play of the same file start at its first row again.
  r.before_play = [this](const BlockForm&, PlayOptions&) {
    if (input) rewind(input);
  };
  const PlayResult played = PlayOnCable(r, errors);
  // No link: its opening reported why (a stopped or stalled command adds nothing).
  if (played == PlayResult::kNoLink && HasServerHost() && !CableCommandEnding())
    ReportMessage(MSG_PRG, 8000, "transfer failed.");
  // Runs after a failed play too, but not before PlayOnCable returns, since the pin stream is what
  // it plays.
  if (svf) engine->ReleasePins();
  return played == PlayResult::kOk;
}

bool CableSession::Play() { return PlayAt(speed_byte, skip_compare != 0); }

int CableSession::Run(bool slow_down) {
  // A speed byte of 20 becomes 36 when slowing down; 40 stays 40.
  const uint32_t speed = (slow_down && speed_byte < 36) ? 36 : speed_byte;
  return PlayAt(speed, false) ? 0 : 1;
}

int CableSession::Close() {
  link_.Close();
  write_record.event = read_record.event = false;
  CloseFiles();
  // Released after the link is closed, so that another command cannot take the cable while this
  // link is still open.
  hold_.Release();
  return 1;
}
