/*
 * Appends an SVF sequence that shifts in a frame address, reads that frame back and compares it
 * with the bitstream's own words. Both entry points run one template and differ in parser, address
 * layout and scan widths. The compare mask comes from the mask file when it matches the bitstream,
 * otherwise from a built-in text. The opening statements are appended before the frame is looked
 * up, so after a false result the list holds an incomplete sequence.
 */
#include "config/svfgen/global_crc.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "bits/bit_text.h"
#include "bits/int_hex.h"
#include "config/frame/frame_address.h"
#include "config/packet/generation_parsers.h"
#include "ui/message.h"

namespace {

// Searches only the first map of the address's row. The pointer returned points into the grid, so
// it is valid only while the grid lives unchanged.
const std::vector<uint32_t>* FindFrame(const cfg::FrameGrid& grid, const cfg::FrameAddress& a) {
  if (a.row < 0 || static_cast<size_t>(a.row) >= grid.size() || grid[static_cast<size_t>(a.row)].empty())
    return nullptr;
  const cfg::FrameMap& m = grid[static_cast<size_t>(a.row)][0];
  const auto it = m.find(a);
  return it == m.end() ? nullptr : &it->second.words;
}

std::string Bits32(uint32_t v) {
  std::string s(32, '0');
  for (int i = 0; i < 32; ++i)
    if ((v >> i) & 1u) s[static_cast<size_t>(31 - i)] = '1';
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The frame words as the scan's bit text, most significant bit first.
std::string ScanBits(const std::vector<uint32_t>& w, bool nw3) {
  std::string bits;
  if (!nw3) {
    for (size_t i = w.size(); i-- > 0;) bits += Bits32(w[i]);
    return bits;
  }
  // The two leading zeros only fill up the first hex digit: 2 + 90 * 32 + 1 + 32 + 9 is 2924 bits,
  // or 731 digits, while the scan length given is 2922.
  bits = "00";
  for (size_t i = w.size(); i-- > 1;) bits += Bits32(w[i]);
  // This bit and the nine at the end carry no frame data. A mask built here has zeros in the same
  // places, so they are not compared.
  bits += "0";
  if (!w.empty()) bits += Bits32(w[0]);
  bits += std::string(9, '0');
  return bits;
}

template <typename Parser>
bool Generate(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf, uint32_t frame, bool nw3) {
  const int layout = nw3 ? 1 : 0;
  const size_t words = nw3 ? 91 : 81;
  const int addr_bits = nw3 ? 25 : 23;
  Parser bit(bit_file);
  std::unique_ptr<Parser> mask;
  cfg::FrameGrid mask_grid;
  std::error_code ec;
  if (!mask_file.empty() && std::filesystem::exists(mask_file, ec)) {
    auto m = std::make_unique<Parser>(mask_file);
    cfg::BitHeaderMap hb, hm;
    std::string vb, vm;
    if (bit.ReadHeader(hb) && hb.count("Global CRC")) vb = hb["Global CRC"];
    if (m->ReadHeader(hm) && hm.count("Global CRC")) vm = hm["Global CRC"];
    // The mask file counts only if both headers carry the same non-empty Global CRC and its frames
    // can be read; otherwise the built-in mask is used without a message. Later code tests mask,
    // not mask_grid, to tell the two cases apart.
    if (!vm.empty() && vm == vb && m->GetFrameData(mask_grid)) {
      mask = std::move(m);
      ReportMessage(MSG_PRG, 2508, mask_file.c_str());
    }
  }
  for (const char* code : {"FF", "FF"}) {
    svf.push_back(SirLine(code));
    svf.push_back(RuntestLine(15));
  }
  svf.push_back(SirLine("31"));
  svf.push_back(RuntestLine(1000));
  cfg::FrameGrid grid;
  if (!bit.GetFrameData(grid)) return false;
  const cfg::FrameAddress a = cfg::FrameAddress::Decode(frame, layout);
  const std::vector<uint32_t>* w = FindFrame(grid, a);
  if (!w || w->size() < words) {
    // Without the frame's data the scan would compare nothing that was loaded.
    const std::string text = "GenGlobalCrcSvf: the bitstream " + bit_file + " holds no frame at address 0x" +
                             IntToHexStr(a.ToWord(), 8) + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  const std::vector<uint32_t> data(w->begin(), w->begin() + static_cast<long>(words));
  std::string mask_text;
  if (mask) {
    const std::vector<uint32_t>* mw = FindFrame(mask_grid, a);
    // A frame that is absent from the mask file or too short there gets all ones, so every data
    // bit is compared.
    std::vector<uint32_t> md = mw && mw->size() >= words
                                   ? std::vector<uint32_t>(mw->begin(), mw->begin() + static_cast<long>(words))
                                   : std::vector<uint32_t>(words, 0xFFFFFFFFu);
    mask_text = Upper(BinStrToHexStr(ScanBits(md, nw3)));
  } else if (nw3) {
    // Equals ScanBits of 91 all-ones words: 3 holds the two filler zeros, D the zero before word
    // 0, and E00 ends in the nine trailing zeros.
    mask_text = "3" + std::string(719, 'F') + "DFFFFFFFE00";
  } else {
    mask_text = std::string(648, 'F');
  }
  const std::string tdo = Upper(BinStrToHexStr(ScanBits(data, nw3)));
  svf.push_back(SirLine("21"));
  svf.push_back(RuntestLine(15));
  // The address has to be shifted in before the data scan below. Its digits round the width up: 23
  // bits take 6 and 25 bits take 7.
  svf.push_back("SDR " + std::to_string(addr_bits) + " TDI (" + IntToHexStr(a.ToWord(), nw3 ? 7 : 6) + ") ;");
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("23"));
  svf.push_back(RuntestLine(30));
  const size_t scan = nw3 ? 2922 : 2592;
  svf.push_back("SDR " + std::to_string(scan) + " TDI (" + std::string(nw3 ? 731 : 648, '0') + ") TDO (" + tdo +
                ") MASK (" + mask_text + ") ;");
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("32"));
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}

}  // namespace

bool GenGlobalCrcSvf(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf, uint32_t frame) {
  return Generate<cfg::NW2A400ParseBit>(bit_file, mask_file, svf, frame, false);
}

bool GenGlobalCrcSvfNw3(const std::string& bit_file, const std::string& mask_file, SvfLineList& svf,
                        uint32_t frame) {
  return Generate<cfg::NW3ParseBit>(bit_file, mask_file, svf, frame, true);
}
