/*
 * Turns GCAP expressions into gcap command lines, and the expected bits of one location into
 * capture and read-back vectors. An expression names either one tile or a fuse matrix file; the
 * file is cut into cells by tile column and band, and each cell with something to check becomes a
 * command. Both vector generators find their frame address through the same column map, then part:
 * one records steps in the JTAG engine, the other drives cycles through the shared parallel vector
 * state. The parallel path also depends on the data mode and the capture count, which must be 0
 * for the start-up cycles to be written.
 */
#include "commands/bittools/gcap_vectors.h"

#include <cstdio>
#include <fstream>
#include <regex>

#include "bits/bit_text.h"
#include "bits/crc_text.h"
#include "config/frame/frame_address.h"
#include "config/packet/axis_packet.h"
#include "config/svf/svf2vec.h"
#include "config/vecgen/bit2vec.h"
#include "config/vecgen/gcap_maps.h"
#include "config/vecgen/pcm_vec.h"
#include "ui/message.h"
#include "ui/text_compare.h"

// The function-local static is one string shared by all callers, so an assignment through the
// reference changes the bus width GenGcapPcmVector uses on its next call.
std::string& GcapDataMode() {
  static std::string mode = "jtag";
  return mode;
}

// GenGcapPcmVector tests this before writing and adds 1 only after a complete capture, so a
// refused location leaves it as it was.
uint32_t& GcapCaptureCount() {
  static uint32_t count = 0;
  return count;
}

// Words are joined by single spaces without quoting, so a word that itself holds a space cannot be
// recovered from the text; evaluate `words` instead.
std::string GcapCommand::Text() const {
  std::string t;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) t.push_back(' ');
    t += words[i];
  }
  return t;
}

namespace {

void Refuse(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

GcapCommand MakeCommand(const std::string& location, const std::string& data, bool with_comment) {
  GcapCommand c;
  c.words = {"gcap", "-type", location, "-expected", data};
  if (with_comment) c.words.push_back("-comment");
  return c;
}

}  // namespace

bool ParseGcapLine(const std::string& line, std::vector<GcapCommand>& commands, bool with_comment) {
  static const std::regex kOne(R"(^GCAP\(\s*(pib|eram|dsp|pfb|pmb)_x(\d+)y(\d+)\s*,\s*(\w+)\s*\)\s*[;\s*]?$)",
                               std::regex::icase | std::regex::ECMAScript);
  static const std::regex kFile(R"(^GCAP\((.+)\)\s*[;\s*]?)", std::regex::icase | std::regex::ECMAScript);
  std::smatch m;
  // The single-tile form has to be tried first: the file pattern also matches "GCAP(pfb_x3y60,
  // 01)" and would take "pfb_x3y60, 01" as a path.
  if (std::regex_match(line, m, kOne)) {
    commands.push_back(MakeCommand(m[1].str() + "_x" + m[2].str() + "y" + m[3].str(), m[4].str(), with_comment));
    return false;
  }
  if (std::regex_match(line, m, kFile)) {
    std::vector<std::vector<std::string>> matrix;
    if (ReadGcapFuseMatrix(TrimText(m[1].str()), matrix)) return true;
    return GcapMatrixToCommands(matrix, commands, with_comment);
  }
  ReportMessage(MSG_PRG, 8001, "Please check gcap syntax", line.c_str());
  return true;
}

bool ReadGcapFuseMatrix(const std::string& path, std::vector<std::vector<std::string>>& matrix) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Refuse("Open file error");
    return true;
  }
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    // The '#' test runs before trimming, so only a '#' in the very first column marks a comment
    // row.
    if (line.empty() || line[0] == '#') continue;
    rows.push_back(TrimText(line));
  }
  if (rows.empty()) {
    Refuse("Get gcap fuse file error");
    return true;
  }
  // Comparing neighbours is enough to prove all rows equally long. Writing the bound as i + 1
  // keeps the unsigned arithmetic from wrapping.
  for (size_t i = 0; i + 1 < rows.size(); ++i)
    if (rows[i].size() != rows[i + 1].size()) {
      Refuse("Please check file: " + path + ", the input file is not a matrix");
      return true;
    }
  const size_t l = rows[0].size(), n = rows.size();
  // Each tile column takes 16 characters and the rows split evenly into five bands; the slicing
  // below relies on both divisions being exact.
  if (l % 16 != 0 || n % 5 != 0) {
    Refuse("Gcap matrix file: " + path + ", error format, row size is: " + std::to_string(n) +
           ", column size is: " + std::to_string(l));
    return true;
  }
  const size_t k = n / 5;
  matrix.assign(l / 16, std::vector<std::string>(5));
  // Bands count from the bottom of the file. With n = 20 rows, k is 4: band 0 takes rows 16 to 19
  // and band 4 takes rows 0 to 3. Within a cell the rows are appended top to bottom, giving 16 * k
  // characters.
  for (size_t band = 0; band < 5; ++band)
    for (size_t r = n - (band + 1) * k; r < n - band * k; ++r)
      for (size_t x = 0; x < l / 16; ++x) matrix[x][band].append(rows[r], 16 * x, 16);
  return false;
}

bool GcapMatrixToCommands(const std::vector<std::vector<std::string>>& matrix, std::vector<GcapCommand>& commands,
                          bool with_comment) {
  // The size test comes first so that matrix[0] is not touched when the matrix is empty. The
  // caller's list is cleared only after this check and survives a rejected matrix.
  if (matrix.size() != 148 || matrix[0].size() != 5) return true;
  commands.clear();
  for (int band = 0; band < 5; ++band)
    for (int x = 0; x < 148; ++x) {
      const std::string& cell = matrix[static_cast<size_t>(x)][static_cast<size_t>(band)];
      // A cell without an L or H in either case yields no command.
      if (cell.find_first_of("LHlh") == std::string::npos) continue;
      commands.push_back(MakeCommand(GcapBandKind(x, band) + "_x" + std::to_string(x) + "y" +
                                         std::to_string(60 * band),
                                     cell, with_comment));
    }
  return false;
}

// Even tile columns advance the frame column by 2 and odd ones by 1, so x = 0, 1, 2, 3 map to 0,
// 2, 3, 5. Outside row 2, x = 122 to 129 get no entry and use up no frame columns: x = 130 maps to
// 183 there, but to 195 in row 2.
std::map<int32_t, int32_t> BuildGcapColumnMap(int32_t r) {
  std::map<int32_t, int32_t> map;
  int32_t column = 0;
  for (int32_t x = 0; x < 148; ++x) {
    if (r != 2 && x >= 122 && x < 130) continue;
    map[x] = column;
    column += (x % 2 == 0) ? 2 : 1;
  }
  return map;
}

// Names within a list must stay equally long and even in number, because GcapReadCycleComment
// splits the text at its middle underscore.
std::string GcapSignalOrder(const std::string& kind) {
  if (ContainsNoCase(kind, "pib")) return "oqa0_oqa1_oqa2_oqa3_oqa4_oqa5_oqa6_oqa7_ofb0_ofb1_ofb2_ofb3_ofb4_ofb5_ofb6_ofb7";
  if (ContainsNoCase(kind, "pfb") || ContainsNoCase(kind, "pmb"))
    return "qa0_qa1_qa2_qa3_qb0_qb1_qb2_qb3_qa4_qa5_qa6_qa7_qb4_qb5_qb6_qb7";
  return "";
}

// The counter's step depends on the width: 2 per 32-bit cycle, 1 per 16-bit or 8-bit cycle. It
// must start at 0 for each frame and go through every cycle in order. Tiles are visited in pairs
// from the top of the 60-tile row downwards, the lower tile of a pair first.
std::string GcapReadCycleComment(int32_t x, int32_t y, int32_t bytes, int32_t& c) {
  const int32_t y0 = 60 * (y / 60);
  char buf[512];
  if (bytes == 4) {
    const int32_t t1 = y0 + 58 - c, t2 = t1 + 1;
    const std::string k1 = GcapTileKind(x, t1), k2 = GcapTileKind(x, t2);
    const std::string text = k1 + "_" + k2 + " " + GcapSignalOrder(k1) + "_" + GcapSignalOrder(k2);
    std::snprintf(buf, sizeof buf, "//x%dy%d_x%dy%d %s", x, t1, x, t2, text.c_str());
    c += 2;
    return buf;
  }
  if (bytes == 2) {
    // With y0 = 0, counts 0, 1, 2, 3 give tiles 58, 59, 56, 57.
    const int32_t t = (c % 2) ? y0 + 60 - c : y0 + 58 - c;
    const std::string k = GcapTileKind(x, t);
    const std::string text = k + " " + GcapSignalOrder(k);
    std::snprintf(buf, sizeof buf, "//x%dy%d %s", x, t, text.c_str());
    c += 1;
    return buf;
  }
  // Two 8-bit cycles share a tile, so an odd count is rounded down to its even partner. With y0 =
  // 0, counts 0 and 1 give tile 58, 2 and 3 give 59, 4 and 5 give 56.
  const int32_t e = (c % 2) ? c - 1 : c;
  const int32_t t = (e % 4 == 0) ? y0 + 58 - e / 2 : y0 + 60 - e / 2;
  const std::string s = GcapSignalOrder(GcapTileKind(x, t));
  const size_t half = s.size() / 2;
  // The pib list has 79 characters, so half is 39, the index of the middle underscore; half + 1
  // skips it. An empty list fails the size test and gives empty text.
  const std::string part = (c % 2) ? (half + 1 <= s.size() ? s.substr(std::min(s.size(), half + 1)) : "")
                                   : s.substr(0, half);
  std::snprintf(buf, sizeof buf, "//x%dy%d %s", x, t, part.c_str());
  c += 1;
  return buf;
}

namespace {

// The frame address word of a location; false after the message.
bool LocationWord(int32_t kind_class, int32_t x, int32_t y, uint32_t& word, cfg::FrameAddress& addr) {
  const int32_t r = y / 60;
  const auto map = BuildGcapColumnMap(r);
  const auto it = map.find(x);
  const int32_t column = it == map.end() ? 0 : it->second;
  // Column 0 is genuine only for x = 0; for any other x it means that the map has no entry.
  if (column == 0 && x != 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "x%dy%d not contain pfb/pmb/pib, please check", x, y);
    Refuse(buf);
    return false;
  }
  addr = cfg::FrameAddress(kind_class, r, column, 0, 1);
  word = addr.ToWord();
  return true;
}

std::string Reversed(std::string s) { return std::string(s.rbegin(), s.rend()); }

}  // namespace

int GenGcapJtagVector(int32_t kind_class, int32_t x, int32_t y, const std::string& frame_data) {
  cfg::Svf2Vec* e = cfg::Svf2Vec::Instance();
  e->Reset("GCAP JTAG vector");
  e->Trst(false);
  e->EndIr(TAP_IDLE);
  e->EndDr(TAP_IDLE);
  e->Comment("# tap reset");
  e->State(TAP_RESET);
  e->Comment("# tap idle");
  e->State(TAP_IDLE);
  e->Frequency(1000000);
  e->Tir(0, "", "", "");
  e->Tdr(0, "", "", "");
  e->Hir(0, "", "", "");
  e->Hdr(0, "", "", "");
  e->Comment("# shift in bypass");
  e->SirValue(8, 0xFF);
  e->Comment("# shift in bypass");
  e->SirValue(8, 0xFF);
  e->Comment("# shift in x_read_enable");
  e->SirValue(8, 0x31);
  e->RunTest(1000);
  uint32_t word = 0;
  cfg::FrameAddress addr;
  // The engine has already been reset and holds the opening steps here, so after a return of 1 its
  // content is an incomplete sequence.
  if (!LocationWord(kind_class, x, y, word, addr)) return 1;
  e->Comment("# shift in program address");
  e->SirValue(8, 0x21);
  e->Comment("# shift in address");
  e->SdrValue(25, word, false);
  e->Comment("# runtest");
  e->RunTest(15);
  e->Comment("# shift in read_dsr_frame");
  e->SirValue(8, 0x23);
  e->Comment("# runtest");
  e->RunTest(30);
  std::string tdo = frame_data, mask = frame_data;
  for (char& c : tdo)
    if (c == 'X' || c == 'x') c = '0';
  // The order of the two tests matters: if X became '0' first, the other test would turn it into
  // '1' and the bit would be compared. For "01X0" the expected text is "0100" and the mask "1101".
  for (char& c : mask) {
    if (c == '0') c = '1';
    if (c == 'X' || c == 'x') c = '0';
  }
  // One hex digit per four bits, rounded up: 10 bits need 3 digits.
  const std::string tdi(frame_data.size() / 4 + (frame_data.size() % 4 ? 1 : 0), '0');
  e->Comment("# shift out dsr");
  // SVF hex puts the first bit shifted at the right end, while frame_data has it at the left,
  // hence the reversal. "01X0" becomes expected 2 and mask B.
  e->Sdr(static_cast<uint32_t>(frame_data.size()), tdi, BinStrToHexStr(Reversed(tdo)), BinStrToHexStr(Reversed(mask)),
         "");
  e->Comment("# runtest");
  e->RunTest(15);
  e->Comment("# shift in isc_disable");
  e->SirValue(8, 0x32);
  e->Comment("# runtest");
  e->RunTest(15);
  e->Comment("# shift in bypass");
  e->SirValue(8, 0xFF);
  e->Comment("# runtest");
  e->RunTest(1000);
  e->FlushDelay();
  return 0;
}

int GenGcapPcmVector(int32_t kind_class, int32_t x, int32_t y, const std::string& frame_data, bool comment) {
  const std::string& mode = GcapDataMode();
  // Any mode other than the two named ones, "jtag" included, falls back to 4 bytes.
  const uint32_t bytes = IsEqualNoCase(mode, "pcmx8") ? 1 : IsEqualNoCase(mode, "pcmx16") ? 2 : 4;
  const uint32_t piece = 8 * bytes;
  PcmRowState& s = PcmState();
  const auto note = [comment](const std::string& text) {
    if (comment) PcmVecComment(text);
  };
  // Sends a word most significant bit first, cut into bus-wide pieces. On an 8-bit bus 0xCC55AA33
  // takes four cycles, starting with 11001100.
  const auto write_word = [&](uint32_t w) {
    std::string bits;
    for (int i = 31; i >= 0; --i) bits.push_back(((w >> i) & 1) ? '1' : '0');
    for (uint32_t k = 0; k < 32; k += piece) {
      // The cycle call has no data argument; the bits travel through the shared PcmState, so they
      // must be set before each call.
      s.data = bits.substr(k, piece);
      PcmVecDataCycle(false, false);
    }
  };
  if (GcapCaptureCount() != 0) {
    vectorStream().clear();
  } else {
    PcmVecBegin(piece);
    note("// run test");
    PcmVecPause(1);
    note("// switch write");
    PcmVecSwitchToWrite(0);
    note("// shift in sync data");
    for (uint32_t w : {0xFFFFFFFFu, 0x000000AAu, 0x11220044u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xCC55AA33u,
                       0x80000000u, 0x80000000u})
      write_word(w);
  }
  uint32_t word = 0;
  cfg::FrameAddress addr;
  if (!LocationWord(kind_class, x, y, word, addr)) {
    vectorStream().clear();
    return 1;
  }
  std::vector<uint32_t> cmd = cfg::MakeAxisWrite(2, 1).ToWords();
  cmd.push_back(0x80000000u);
  const std::vector<uint32_t> asr = cfg::AxisPacket(1, 1, 0, {word}, 0).ToWords();
  cmd.insert(cmd.end(), asr.begin(), asr.end());
  cmd.push_back(0x80000000u);
  cmd.push_back(cfg::AxisHeaderToWord(cfg::MakeAxisHeader(2, 2, 1, 1)));
  // 4 / bytes equals the number of bus cycles one 32-bit word takes: 4, 2 or 1.
  PcmVecSwitchToWrite(4 / bytes);
  note("// write cfg data");
  for (uint32_t w : cmd) write_word(w);
  const int32_t y0 = 60 * (y / 60);
  if (comment) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "//Switch read and Readback dsr: addr 0x%08x,  type %s, row %d, column %d, x%dy%d ... x%dy%d", word,
                  GcapTileKind(x, y).c_str(), addr.row, addr.column, x, y0, x, y0 + 59);
    PcmVecComment(buf);
  }
  PcmVecSwitchToRead(32, 30, false);
  int32_t counter = 0;
  // Only whole groups of 32 characters are read back; a shorter remainder produces no cycle. The
  // counter runs on across groups so that the comments keep moving down the tile row.
  for (size_t w = 0; w + 32 <= frame_data.size(); w += 32) {
    for (uint32_t k = 0; k < 32; k += piece) {
      if (comment) PcmVecComment(GcapReadCycleComment(x, y, static_cast<int32_t>(bytes), counter));
      s.data = frame_data.substr(w + k, piece);
      PcmVecDataCycle(true, false);
    }
  }
  ++GcapCaptureCount();
  return 0;
}
