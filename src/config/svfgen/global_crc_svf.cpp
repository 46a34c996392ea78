/*
 * Produces the SVF statements that read one frame from a configured device and compare it with the
 * bitstream's copy. Both entry points call Generate, whose nw3 flag picks the parser, address
 * layout, word count and scan length. The parsed frames form a grid; FrameWords takes one frame
 * from it and ScanBits puts its words in shift order. Data and mask go through the same ScanBits,
 * which keeps each mask bit over the data bit it governs. Statements reach the caller's list as
 * they are made, so a false return can leave the opening ones there.
 */
#include "config/svfgen/global_crc_svf.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "config/frame/frame_address.h"
#include "config/packet/generation_parsers.h"
#include "ui/message.h"

namespace {

// The words of the frame at `a` (its row; its sector in layout 0, where a
// row has two), empty when absent.
std::vector<uint32_t> FrameWords(const cfg::FrameGrid& grid, const cfg::FrameAddress& a) {
  // A negative sector in layout 0 counts as 0, and layout 1 uses the first cell of the row.
  const size_t sec = a.layout == 0 && a.sector > 0 ? static_cast<size_t>(a.sector) : 0;
  // The sign is tested before the cast, since a negative row would turn into a huge index.
  if (a.row < 0 || static_cast<size_t>(a.row) >= grid.size() || sec >= grid[static_cast<size_t>(a.row)].size())
    return {};
  const cfg::FrameMap& cell = grid[static_cast<size_t>(a.row)][sec];
  const auto it = cell.find(a);
  return it == cell.end() ? std::vector<uint32_t>() : it->second.words;
}

// Bit 31 comes first, so 0x80000001 gives "1", thirty "0" and "1".
std::string WordBits(uint32_t w) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((w >> (31 - i)) & 1u) s[static_cast<size_t>(i)] = '1';
  return s;
}

// The scan text of a frame, most significant bit first: layout 0 the words
// last first; KV7000 "00", words 91..2, "0", word 1, nine "0".
std::string ScanBits(const std::vector<uint32_t>& w, bool nw3) {
  std::string bits;
  if (!nw3) {
    for (size_t k = w.size(); k-- > 0;) bits += WordBits(w[k]);
    return bits;
  }
  // The scan has 2922 bits, but hex text needs whole digits: 2 + 90*32 + 1 + 32 + 9 = 2924 bits,
  // or 731 digits. The two leading zeros fill up the top digit.
  bits = "00";
  for (size_t k = w.size(); k-- > 1;) bits += WordBits(w[k]);
  bits += "0";
  if (!w.empty()) bits += WordBits(w[0]);
  bits += std::string(9, '0');
  return bits;
}

void Statement(SvfLineList& svf, const std::string& line, int runtest) {
  svf.push_back(line);
  svf.push_back("RUNTEST " + IntToDecStr(runtest) + " TCK ;");
}

std::string Sir(uint32_t code) { return "SIR 8 TDI (" + IntToHexStr(code, 2) + ") ;"; }

bool Generate(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf, uint32_t frame_word,
              bool nw3) {
  const auto open = [nw3](const std::string& f) -> std::unique_ptr<cfg::ParseBit> {
    if (nw3) return std::make_unique<cfg::NW3ParseBit>(f);
    return std::make_unique<cfg::NW2A400ParseBit>(f);
  };
  // The mask counts only when it was made for this very bitstream.
  cfg::FrameGrid mask;
  bool use_mask = false;
  std::error_code ec;
  // The error_code overload makes a file system error count as a missing mask instead of throwing.
  if (!mask_file.empty() && std::filesystem::exists(mask_file, ec)) {
    cfg::BitHeaderMap bit_header, mask_header;
    std::string bit_crc, mask_crc;
    if (open(bit_file)->ReadHeader(bit_header)) bit_crc = bit_header["Global CRC"];
    if (open(mask_file)->ReadHeader(mask_header)) mask_crc = mask_header["Global CRC"];
    // An empty value is refused first, or two files without the header entry would pass as a pair.
    if (!mask_crc.empty() && mask_crc == bit_crc && open(mask_file)->GetFrameData(mask)) {
      use_mask = true;
      ReportMessage(MSG_PRG, 2508, mask_file.c_str());
    }
  }
  Statement(svf, Sir(0xFF), 15);
  Statement(svf, Sir(0xFF), 15);
  Statement(svf, Sir(0x31), 1000);
  cfg::FrameGrid grid;
  if (!open(bit_file)->GetFrameData(grid)) return false;
  const cfg::FrameAddress a = cfg::FrameAddress::Decode(frame_word, nw3 ? 1 : 0);
  const std::vector<uint32_t> words = FrameWords(grid, a);
  const size_t frame_words = nw3 ? 91 : 81;
  // An absent frame arrives here as zero words. The exact count matters because the scan lengths
  // below are fixed.
  if (words.size() != frame_words) {
    const std::string text = "Frame " + IntToHexStr(a.ToWord(), 8) + " has no frame data in " + bit_file;
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  const uint32_t scan = nw3 ? 2922 : 2592;
  Statement(svf, Sir(0x21), 15);
  Statement(svf, "SDR " + IntToDecStr(nw3 ? 25 : 23) + " TDI (" + IntToHexStr(a.ToWord(), nw3 ? 7 : 6) + ") ;", 15);
  Statement(svf, Sir(0x23), 30);
  std::string mask_hex;
  if (use_mask) {
    std::vector<uint32_t> m = FrameWords(mask, a);
    // Gives the mask the frame's word count, so that MASK has as many digits as TDO.
    m.resize(frame_words, 0);
    mask_hex = BinStrToHexStr(ScanBits(m, nw3));
  } else {
    // The KV7000 constant follows ScanBits: 1 + 719 + 11 = 731 digits, with zeros at the two fill
    // bits, the single bit before word 1 (the 0 in D = 1101) and the last nine bits.
    mask_hex = nw3 ? "3" + std::string(719, 'F') + "DFFFFFFFE00" : std::string(648, 'F');
  }
  for (char& c : mask_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string tdo = BinStrToHexStr(ScanBits(words, nw3));
  for (char& c : tdo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The zeros shifted in are rounded up to whole digits: 2922 bits give 731, 2592 give 648.
  Statement(svf,
            "SDR " + IntToDecStr(scan) + " TDI (" + std::string((scan + 3) / 4, '0') + ") TDO (" + tdo + ") MASK (" +
                mask_hex + ") ;",
            15);
  Statement(svf, Sir(0x32), 15);
  Statement(svf, Sir(0xFF), 15);
  return true;
}

}  // namespace

bool GenGlobalCrcSvf(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf,
                     uint32_t frame_word) {
  return Generate(bit_file, mask_file, svf, frame_word, false);
}

bool GenGlobalCrcSvfNw3(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf,
                        uint32_t frame_word) {
  return Generate(bit_file, mask_file, svf, frame_word, true);
}
