// transfer_crc: the transfer CRC of a .bit file's body, reported and, in
// "set" mode, written into an updated copy; or the HMAC comment of a .bid
// or .tlc XML file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bits/crc_text.h"
#include "bits/output_file.h"
#include "commands/bittools/bittool_util.h"
#include "commands/bittools/bittools_commands.h"
#include "commands/bittools/xml_hmac.h"
#include "ui/cmd_options.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

void Refuse(const char* text) { ReportMessage(MSG_PRG, 8000, text); }

// Reports the file's earlier transfer CRC line, if its header holds one.
bool NoteExistingTransferLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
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

int TransferCrcCmd(Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  std::string mode = "get";
  std::string value;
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
  if (has_bid || has_tlc) return TCL_OK;

  if (set && !NoteExistingTransferLine(bit)) {
    Refuse("Open file error");
    return TCL_ERROR;
  }
  // One pass over the file: the header up to the first pair of line feeds,
  // then the CRC of the body without its trailing line feeds.
  std::FILE* in = std::fopen(bit.c_str(), "rb");
  if (!in) {
    Refuse("Open file error");
    return TCL_ERROR;
  }
  std::string header_text;
  bool in_body = false;
  uint64_t body_begin = 0, body_len = 0, pos = 0, pending = 0;
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<char> chunk(1u << 20);
  static const uint8_t kLf = '\n';
  for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;) {
    size_t i = 0;
    if (!in_body) {
      for (; i < n; ++i) {
        const char c = chunk[i];
        if (c == '\n' && !header_text.empty() && header_text.back() == '\n') {
          in_body = true;
          body_begin = pos + i + 1;
          ++i;
          break;
        }
        header_text.push_back(c);
      }
    }
    if (in_body) {
      while (i < n) {
        if (chunk[i] == '\n') {
          ++pending;
          ++i;
          continue;
        }
        // A byte other than a line feed: the line feeds before it belong to the body.
        for (; pending > 0; --pending) crc = UpdateCrc32Value(crc, &kLf, 1);
        size_t j = i;
        while (j < n && chunk[j] != '\n') ++j;
        crc = UpdateCrc32Value(crc, reinterpret_cast<const uint8_t*>(chunk.data() + i), j - i);
        body_len = pos + j - body_begin;
        i = j;
      }
    }
    pos += n;
  }
  std::fclose(in);
  std::string_view header;
  if (!in_body) {
    // No pair of line feeds: the header is every byte but the last.
    if (!header_text.empty()) header_text.pop_back();
    body_begin = pos;
    body_len = 0;
  }
  header = header_text;
  const std::string crc_text = bittool::CrcValueText(crc);
  const std::string line = "# Transfer CRC: " + crc_text;
  ReportMessage(MSG_PRG, 1000, line.c_str());
  if (!set) return TCL_OK;

  std::string out;
  size_t hp = 0;
  while (hp < header.size()) {
    size_t nl = header.find('\n', hp);
    if (nl == std::string_view::npos) nl = header.size();
    std::string h = TrimText(header.substr(hp, nl - hp));
    hp = nl + 1;
    if (h.empty()) continue;
    if (h.size() >= 10 && h.compare(0, 10, "# Transfer") == 0) h = line;
    out += h;
    out += '\n';
  }
  out += '\n';
  const std::string target = bittool::AddNameSuffix(bit, ".bit", "_update");
  OutputFile file;
  if (!bittool::OpenOutput(file, target, bit)) return TCL_ERROR;
  bool ok = std::fwrite(out.data(), 1, out.size(), file.Stream()) == out.size();
  in = std::fopen(bit.c_str(), "rb");
  ok = ok && in && fseeko(in, static_cast<off_t>(body_begin), SEEK_SET) == 0;
  for (uint64_t left = body_len; ok && left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    const size_t got = std::fread(chunk.data(), 1, want, in);
    ok = got == want && std::fwrite(chunk.data(), 1, got, file.Stream()) == got;
    left -= got;
  }
  if (in) std::fclose(in);
  if (!ok) {
    file.Discard();
    ReportMessage(MSG_PRG, 8002, target.c_str());
    return TCL_ERROR;
  }
  return bittool::CommitOutput(file) ? TCL_OK : TCL_ERROR;
}
