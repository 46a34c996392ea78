// Tcl command hmac_bit: -input <bitstream> -output <file> -hkey_file <key file>.
#include "config/packet/packet_commands.h"
#include "config/packet/hmac_stream_writer.h"
#include "ui/cmd_options.h"
#include "ui/message.h"

// Checks that the three options are present and non-empty, then has one HmacStreamWriter load the
// key and build the authenticated stream, turning any failure into TCL_ERROR.
int HmacBitCmd(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  std::string input, output, key_file;
  if (!GetOptionString(objc, objv, "-input", input) || input.empty()) {
    ReportMessage(MSG_PRG, 8100, "please use \"-input\" option to specify the input file");
    return TCL_ERROR;
  }
  if (!GetOptionString(objc, objv, "-output", output) || output.empty()) {
    ReportMessage(MSG_PRG, 8100, "please use \"-output\" option to specify the output file");
    return TCL_ERROR;
  }
  if (!GetOptionString(objc, objv, "-hkey_file", key_file) || key_file.empty()) {
    ReportMessage(MSG_PRG, 8100, "please use \"-hkey_file\" option to specify the hmac file");
    return TCL_ERROR;
  }
  // The constructor returns no status: if either file fails to open, ReadKeyFile below returns
  // false.
  HmacStreamWriter writer(input, output);
  if (!writer.ReadKeyFile(key_file)) return TCL_ERROR;
  // Needs the 64-digit key accepted above; the output gets its final name only on success.
  if (!writer.CopyToSync()) return TCL_ERROR;
  return TCL_OK;
}
