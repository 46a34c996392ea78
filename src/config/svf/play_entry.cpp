#include "config/svf/play_entry.h"

#include "config/svf/cable_hold.h"
#include "config/svf/host_settings.h"
#include "config/svf/play_settings.h"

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

PlayResult PlayOnCable(const PlayRequest& request, uint32_t& errors) {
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
