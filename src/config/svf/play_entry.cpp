#include "config/svf/play_entry.h"

#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/play_settings.h"
#include "config/svf/stop_flag.h"
#include "ui/message.h"

namespace {

RowKind KindOf(const PlayRequest& r) { return r.source ? r.source->kind() : RowKind::kSvf; }

PlayResult FromOpen(LinkOpen opened) {
  switch (opened) {
    case LinkOpen::kOpen:
      return PlayResult::kOk;
    case LinkOpen::kServerUnreachable:
      return PlayResult::kServerUnreachable;
    case LinkOpen::kUsbUnavailable:
      return PlayResult::kUsbUnavailable;
    case LinkOpen::kCommandEnding:
      break;
  }
  return PlayResult::kCommandEnding;
}

std::string CurrentHost() { return HasServerHost() ? GetServerHost() : std::string(); }
uint16_t CurrentPort() { return HasServerHost() ? GetServerPort() : 0; }

}  // namespace

void KeptCableLink::Close() {
  if (link) link->Close();
  link.reset();
  speed = -1;
}

PlayRequest::PlayRequest() : play(CommandPlayOptions()) {}

LinkOpen OpenPlayLink(const PlayRequest& request, KeptCableLink& kept) {
  kept.Close();
  LinkRequest r;
  r.cable = request.cable;
  r.speed = request.speed;
  r.packets = request.packets;
  std::unique_ptr<CableLink> link;
  const LinkOpen opened = OpenCableLink(r, link);
  if (opened != LinkOpen::kOpen) return opened;
  kept.link = std::move(link);
  kept.host = CurrentHost();
  kept.port = CurrentPort();
  kept.cable = request.cable;
  kept.speed = -1;
  return opened;
}

namespace {

// A play that did not end well and said nothing of it says what ended it.
// The opening's failures (the server unreachable, no USB cable) and a kept
// link that is missing are the caller's to report in its own words; a stop
// is said once for the command (the one message may be out already).
void SayUnsaidFailure(PlayResult r, uint32_t errors) {
  switch (r) {
    case PlayResult::kOk:
    case PlayResult::kServerUnreachable:
    case PlayResult::kUsbUnavailable:
    case PlayResult::kNoLink:
      return;
    case PlayResult::kStopped:
      if (StopRequested()) {
        TakeStopRequest();
        return;
      }
      // The stream ran dry: it held fewer rows than were counted for the play.
      ReportMessage(MSG_PRG, 9509);
      return;
    case PlayResult::kCableBusy:
      ReportMessage(MSG_PRG, 9520);
      return;
    case PlayResult::kCommandEnding:
      if (StopRequested()) {
        TakeStopRequest();
        return;
      }
      if (ServerStalled()) return;  // said when the server stalled
      ReportMessage(MSG_PRG, 8000, "transfer failed.");
      return;
    case PlayResult::kCompareErrors:
      ReportMessage(MSG_PRG, 9512, static_cast<int>(errors));
      return;
    case PlayResult::kTooLong:
      ReportMessage(MSG_PRG, 9509);
      return;
    case PlayResult::kTransferFailed:
    case PlayResult::kSpeedRefused:
      ReportMessage(MSG_PRG, 8000, "transfer failed.");
      return;
  }
}

PlayResult PlayOnCableOnce(const PlayRequest& request, uint32_t& errors);

}  // namespace

PlayResult PlayOnCable(const PlayRequest& request, uint32_t& errors) {
  ErrorMessageKeeper said;
  const PlayResult r = PlayOnCableOnce(request, errors);
  if (r != PlayResult::kOk && said.errors().empty()) SayUnsaidFailure(r, errors);
  return r;
}

namespace {

PlayResult PlayOnCableOnce(const PlayRequest& request, uint32_t& errors) {
  if (!request.open && (!request.kept || !request.kept->link)) return PlayResult::kNoLink;
  // A play longer than one play carries is refused before the link opens
  // (one of open length, by the player when it gets there).
  if (request.source && !request.play.open_length && RefusePlayTooLong(KindOf(request), request.play.rows))
    return PlayResult::kTooLong;
  // The cable is the command's for the play (again, for the holder's thread).
  CableHold hold;
  if (!hold) return PlayResult::kCableBusy;
  KeptCableLink once;
  KeptCableLink& k = request.kept ? *request.kept : once;
  if (request.open && k.link && k.follow_server &&
      (k.host != CurrentHost() || k.port != CurrentPort() || k.cable != request.cable))
    k.Close();
  if (!k.link) {
    if (!request.open) return PlayResult::kNoLink;
    const PlayResult opened = FromOpen(OpenPlayLink(request, k));
    if (opened != PlayResult::kOk) return opened;
  }
  const RowKind kind = KindOf(request);
  if (!k.remember_speed || k.speed != request.speed) {
    if (!k.link->SetSpeed(kind, request.speed, request.usb_speed_byte)) {
      if (k.close_on_failure) k.Close();
      return PlayResult::kSpeedRefused;
    }
    k.speed = request.speed;
  }
  PlayOptions o = request.play;
  if (request.before_play) request.before_play(k.link->Form(kBlockCycles), o);
  if (!request.source) return PlayResult::kOk;
  const PlayResult r = PlayStream(*k.link, *request.source, o, errors);
  if (r != PlayResult::kOk && k.close_on_failure) k.Close();
  return r;
}

}  // namespace
