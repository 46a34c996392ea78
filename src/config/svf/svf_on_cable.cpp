#include "config/svf/svf_on_cable.h"

#include <cstdint>
#include <memory>
#include <string>

#include "config/svf/cable_link.h"
#include "config/svf/host_settings.h"
#include "config/svf/player.h"
#include "config/svf/svf2vec.h"
#include "ui/message.h"

namespace {

struct KeptLink {
  std::unique_ptr<CableLink> link;
  std::string host;
  uint16_t port = 0;
  int cable = -1;
  int speed = -1;
};

KeptLink& Kept() {
  static KeptLink kept;
  return kept;
}

}  // namespace

void CloseKeptCableLink() {
  KeptLink& k = Kept();
  if (k.link) k.link->Close();
  k.link.reset();
  k.speed = -1;
}

bool HasKeptCableLink() { return Kept().link != nullptr; }

int RunSvfOnCable(int speed, int cable) {
  KeptLink& k = Kept();
  const std::string host = HasServerHost() ? GetServerHost() : std::string();
  const uint16_t port = HasServerHost() ? GetServerPort() : 0;
  if (k.link && (k.host != host || k.port != port || k.cable != cable)) CloseKeptCableLink();
  if (!k.link) {
    LinkRequest request;
    request.cable = cable;
    request.speed = speed;
    std::unique_ptr<CableLink> link;
    switch (OpenCableLink(request, link)) {
      case LinkOpen::kServerUnreachable:
        ReportMessage(MSG_PRG, 8000, "Connect server failed.");
        return 1;
      case LinkOpen::kUsbUnavailable:
        ReportMessage(MSG_PRG, 9505);
        return 1;
      case LinkOpen::kCommandEnding:
        return 1;
      case LinkOpen::kOpen:
        break;
    }
    k.link = std::move(link);
    SetBeforeLinkOpenHook(CloseKeptCableLink);
    k.host = host;
    k.port = port;
    k.cable = cable;
    k.speed = -1;
  }
  if (k.speed != speed) {
    if (!k.link->SetSpeed(RowKind::kSvf, speed)) {
      CloseKeptCableLink();
      return 1;
    }
    k.speed = speed;
  }
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  engine->Readback().Clear();
  PlayOptions o;
  o.rows = 2 * static_cast<uint64_t>(engine->PinTckCount());
  PinStreamSource pins;
  uint32_t errors = 0;
  const PlayResult r = PlayStream(*k.link, pins, o, errors);
  engine->ReleasePins();
  if (r == PlayResult::kOk) return 0;
  CloseKeptCableLink();
  return 1;
}
