// transfer_crc: the transfer CRC of a .bit file's body, reported and, in
// "set" mode, written into an updated copy; or the HMAC comment of a .bid
// or .tlc XML file.
#include <fstream>
#include <string>
#include <vector>

#include "bits/crc_text.h"
#include "commands/bittool_util.h"
#include "commands/command_handlers.h"
#include "commands/xml_hmac.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

// Only reports the text; the caller still has to return TCL_ERROR itself.
void Refuse(const char* text) { ReportMessage(MSG_PRG, 8000, text); }

// Reports the file's earlier transfer CRC line, if its header holds one.
bool NoteExistingTransferLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // False means only that the file could not be opened. A file without a transfer CRC line still
  // gives true.
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Without this a blank line ending in CR LF would hold "\r" and end the scan below as if the
    // body had begun.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') break;
    if (ContainsNoCase(line, "Transfer CRC")) {
      ReportMessage(MSG_PRG, 1000, "Current file already contain transfer CRC, will update it");
      break;
    }
  }
  return true;
}

}  // namespace

// Handles the XML files first and returns if either was given. Otherwise it splits the .bit file
// into header and body, reports the CRC of the body and, in set mode, writes a copy with the
// header rebuilt.
int TransferCrcCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string mode = "get";
  std::string value;
  // A -mode without a value also replaces the default; if that leaves `value` empty, the check
  // below refuses it rather than falling back to "get".
  if (GetOptionString(objc, objv, "-mode", value) || HasOption(objc, objv, "-mode")) mode = value;
  const bool set = IsEqualNoCase(mode, "set");
  if (!set && !IsEqualNoCase(mode, "get")) {
    Refuse("-mode arguments error");
    return TCL_ERROR;
  }
  std::string bit, bid, tlc;
  GetOptionString(objc, objv, "-bit", bit);
  const bool has_bid = GetOptionString(objc, objv, "-bid", bid);
  const bool has_tlc = GetOptionString(objc, objv, "-tlc", tlc);
  // An empty name passes here because -bid and -tlc work without -bit.
  if (!bit.empty() && !EndsWithNoCase(bit, ".bit")) {
    Refuse("-bit parameters is end up with .bit");
    return TCL_ERROR;
  }
  if (has_bid) {
    if (!EndsWithNoCase(bid, ".bid")) {
      Refuse("-bid parameters is end up with .bid");
      return TCL_ERROR;
    }
    if (UpdateXmlHmacComment(bid)) return TCL_ERROR;
  }
  if (has_tlc) {
    if (!EndsWithNoCase(tlc, ".tlc")) {
      Refuse("-tlc parameters is end up with .tlc");
      return TCL_ERROR;
    }
    if (UpdateXmlHmacComment(tlc)) return TCL_ERROR;
  }
  // With either XML option the CRC part is not reached, even if -bit was given too. The .bid file
  // goes first, and its failure leaves the .tlc file untouched.
  if (has_bid || has_tlc) return TCL_OK;

  if (set && !NoteExistingTransferLine(bit)) {
    Refuse("Open file error");
    return TCL_ERROR;
  }
  std::string bytes;
  {
    std::ifstream in(bit, std::ios::binary);
    if (!in) {
      Refuse("Open file error");
      return TCL_ERROR;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The header ends at the first pair of line feeds.
  size_t header_end = std::string::npos;
  // For "# A\n\nXYZ\n\n" the pair is found at i = 3, so header_end is 4, the header is "# A\n" and
  // the body starts at 5.
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == '\n' && bytes[i + 1] == '\n') {
      header_end = i + 1;
      break;
    }
  }
  size_t body_begin = 0;
  // This is a view into `bytes`, which must not change until the header loop below has finished.
  std::string_view header;
  if (header_end == std::string::npos) {
    // Without a blank line all but the last byte counts as header and the body is empty. The test
    // for an empty file keeps size() - 1 from wrapping round.
    header = std::string_view(bytes).substr(0, bytes.empty() ? 0 : bytes.size() - 1);
    body_begin = bytes.size();
  } else {
    header = std::string_view(bytes).substr(0, header_end);
    body_begin = header_end + 1;
  }
  // Line feeds at the end are left out of both the CRC and the copy. The lower bound stops the
  // loop when the body holds nothing else.
  size_t body_end = bytes.size();
  while (body_end > body_begin && bytes[body_end - 1] == '\n') --body_end;
  const std::vector<uint8_t> body(bytes.begin() + static_cast<std::ptrdiff_t>(body_begin),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(body_end));
  const std::string line = "# Transfer CRC: " + GetCrc32BitString(body);
  ReportMessage(MSG_PRG, 1000, line.c_str());
  if (!set) return TCL_OK;

  std::string out;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t nl = header.find('\n', pos);
    if (nl == std::string_view::npos) nl = header.size();
    std::string h = TrimText(header.substr(pos, nl - pos));
    pos = nl + 1;
    if (h.empty()) continue;
    // The new line takes the place of the old one, so the order of the header lines is kept.
    if (h.size() >= 10 && h.compare(0, 10, "# Transfer") == 0) h = line;
    out += h;
    out += '\n';
  }
  // Together with the line feed of the last header line this forms the pair that separates header
  // and body.
  out += '\n';
  out.append(reinterpret_cast<const char*>(body.data()), body.size());
  const std::string target = bittool::AddNameSuffix(bit, ".bit", "_update");
  return bittool::WriteOutputFile(target, bit, out) ? TCL_OK : TCL_ERROR;
}
