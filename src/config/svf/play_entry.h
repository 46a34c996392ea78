// The one entry of every play on the cable.  A request names what is
// played (the source and its rows), on which cable and at what speed, and
// how (error limit and report switch, keep-rows, chain padding, log,
// progress: the PlayOptions the player reads, nothing else); PlayOnCable
// takes the cable hold, opens the link (or takes the one kept open), sets
// the speed, plays and gives back the end.  The caller reports a failure
// to open in its own words.
//
//   PinStreamSource pins;
//   PlayRequest r;                    // r.play: the command's settings
//   r.source = &pins;  r.play.rows = 2 * engine->PinTckCount();
//   r.cable = 0;  r.speed = 6;
//   uint32_t errors = 0;
//   switch (PlayOnCable(r, errors)) { case PlayResult::kOk: ... }
//
// `OpenPlayLink` is the one place that opens a cable link (through
// OpenCableLink, cable_link.h); a link kept between plays belongs to its
// KeptCableLink and to the thread that holds the cable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "config/svf/cable_link.h"
#include "config/svf/player.h"

// A link kept open from one play to the next, with what it was opened for.
struct KeptCableLink {
  std::unique_ptr<CableLink> link;
  // Policies of the keeper.
  bool follow_server = false;     // a change of server host, port or cable opens a fresh link
  bool remember_speed = false;    // the speed is set again only when it changes
  bool close_on_failure = false;  // a failed play (or speed) closes the link
  // What the link was opened for.
  std::string host;
  uint16_t port = 0;
  int cable = -1;
  int speed = -1;  // the speed set last, -1 none (remember_speed)

  // Gives the link back, if any.
  void Close();
};

struct PlayRequest {
  // The command's play settings (play_settings.h) in `play`.
  PlayRequest();

  PlaySource* source = nullptr;  // what is played
  PlayOptions play;              // rows and how they are played
  // The cable.
  int32_t cable = 0;         // USB device number
  int speed = -1;            // speed setting (-spd), -1 when none was given
  int usb_speed_byte = -1;   // on the cable, a speed byte as it is (the server takes its setting)
  bool packets = true;       // the newer cable's packet protocol may be chosen
  // Null: a link opened for this play and closed after it.  Else the link
  // kept there is played on (and, with `open`, opened there when none is).
  KeptCableLink* kept = nullptr;
  bool open = true;
  // Called once the link is open and its speed set, before the first block:
  // the form of a full block, and the options to adjust to it.
  std::function<void(const BlockForm&, PlayOptions&)> before_play;
};

// Opens the link of a request into `kept` (closed first): the server when
// a server host is set, else the USB cable.
LinkOpen OpenPlayLink(const PlayRequest& request, KeptCableLink& kept);

// Takes the cable hold, opens the link, sets the speed and plays; compare
// errors are added to `errors`.  Besides the player's ends: kCableBusy
// (another thread's command holds the cable), kServerUnreachable,
// kUsbUnavailable, kCommandEnding (the opening's ends, cable_link.h),
// kNoLink (a kept link was asked for and none is open), kSpeedRefused.
// Every other end than kOk has said why by an error message when it
// returns (a stream that ran dry "Content size error!", a failed transfer
// "transfer failed.", a stop the stop message once for the command), but
// kServerUnreachable, kUsbUnavailable and kNoLink, which the caller reports.
PlayResult PlayOnCable(const PlayRequest& request, uint32_t& errors);
