// verify_spi: the SPI-flash verify page streams that the last bit_to_vec
// run prepared, played page by page on one cable session, so that the
// player compares the flash content read back with the expected data.
#include <cstdio>
#include <string>

#include "bits/output_file.h"
#include "commands/spiflash/spiflash_commands.h"
#include "commands/device/download_helpers.h"
#include "config/svf/cable_session.h"
#include "config/svf/svf2vec.h"
#include "config/svf/usb_cable.h"
#include "config/vecgen/bit2vec.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

namespace {

// Plays every prepared page; 0 when all played.
int PlayPages(CableSession& session) {
  if (session.Open() != 0) return 1;
  for (size_t i = 0; i < pageStreamList().size(); ++i) {
    vectorStream().clear();
    cfg::Svf2Vec::Instance()->tdoCaptureStream().clear();
    vectorStream().AppendSlice(pageStreamList()[i]);
    ReportMessage(MSG_PRG, 2020, "VerifySpi", static_cast<int>(i), static_cast<int>(vectorStream().size()));
    if (session.Run(SpiReadRiskDetected()) != 0) return 1;
  }
  return 0;
}

int VerifySpi(int objc, Tcl_Obj* const objv[]) {
  // The capture file is written under a temporary name and renamed when
  // the play is over.
  std::string output_name;
  OutputFile capture;
  if (GetOptionString(objc, objv, "-output", output_name)) {
    output_name += ".out";
    if (!capture.Open(output_name)) {
      ReportMessage(MSG_PRG, 8002, output_name.c_str());
      return TCL_ERROR;
    }
  }
  std::string mode = "jtag";
  GetOptionString(objc, objv, "-mode", mode);
  int spd = 0;
  // The older protocol's speed table whatever the cable; 8 without -spd.
  const uint32_t speed_byte = GetOptionInt(objc, objv, "-spd", spd) ? UsbSpeedByteOld(spd) : 8;
  int cable = 0;
  GetOptionInt(objc, objv, "-cable", cable);
  int played = 1;
  {
    CableSession session(mode, nullptr, capture.Stream(), 0, cable, speed_byte);
    if (!session.held()) {
      session.log = nullptr;
      ReportMessage(MSG_PRG, 9520);
      return TCL_ERROR;
    }
    played = PlayPages(session);
    session.log = nullptr;  // the capture file is closed by its owner
  }  // the session gives the cable back here
  if (capture.Stream() && !capture.Commit()) {
    ReportMessage(MSG_PRG, 8002, output_name.c_str());
    return TCL_ERROR;
  }
  return played == 0 ? TCL_OK : TCL_ERROR;
}

}  // namespace

int VerifySpiCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  try {
    return VerifySpi(objc, objv);
  } catch (const std::exception& e) {
    ReportMessage(MSG_PRG, 8000, (std::string("verify_spi: ") + e.what()).c_str());
    return TCL_ERROR;
  }
}
