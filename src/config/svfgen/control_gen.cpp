// Status check, ISC erase, refresh and I/O refresh statements.
#include "arch/chip_type.h"
#include "arch/open_constants.h"
#include "bits/bit_text.h"
#include "config/svfgen/svf_file_gen.h"
#include "config/spiport/spi_flash_port.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {
void Comment(bool on, SvfLineList& svf, const char* text) {
  if (on) svf.emplace_back(text);
}
}  // namespace

// Writes one 32-bit status scan that the player compares, so a bad status shows when the file is
// played, not here.
bool GenReadStatusSvf(const ChipType& chip, bool comments, SvfLineList& svf) {
  const bool flash = FamilyRowOf(chip).flash_based;
  const char* code = flash ? "20" : "46";
  const std::string word = flash ? "04000000" : "80000000";
  Comment(comments, svf, "//Loading device with 'read_status' instruction.");
  svf.push_back(SirLine(code));
  // The same word is TDO and MASK, so a single bit is compared and must read 1: bit 26 (04000000)
  // on flash families, bit 31 (80000000) elsewhere.
  svf.push_back("SDR 32 TDI (00000000) TDO (" + word + ") MASK (" + word + ") ;");
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}

bool GenIscEraseSvf(const ChipType& chip, bool comments, SvfLineList& svf) {
  const FamilyRow& row = FamilyRowOf(chip);
  const bool long_wait = row.isc_erase_long;
  Comment(comments, svf, "//isc enable");
  svf.push_back(SirLine("30"));
  svf.push_back(RuntestLine(long_wait ? 100 : 15));
  Comment(comments, svf, "//erase");
  svf.push_back(SirLine("3C"));
  svf.push_back(RuntestLine(long_wait ? 10000 : 2800));
  if (row.isc_erase_done) {
    Comment(comments, svf, "//erase done");
    svf.push_back(SirLine("33"));
    svf.push_back(RuntestLine(15));
  }
  Comment(comments, svf, "//disable");
  // Leaving the mode differs by family: 32 with a wait of 100 for nw_series rows, 3D with 15
  // otherwise.
  if (row.nw_series) {
    svf.push_back(SirLine("32"));
    svf.push_back(RuntestLine(100));
  } else {
    svf.push_back(SirLine("3D"));
    svf.push_back(RuntestLine(15));
  }
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}

bool GenRefreshSvf(const ChipType& chip, bool comments, bool programn_low, SvfLineList& svf) {
  if (!programn_low) {
    svf.push_back(SirLine("FF"));
    Comment(comments, svf, "//Loading device with 'refresh' instruction.");
    svf.push_back(SirLine("01"));
    svf.push_back(RuntestLine(FamilyRowOf(chip).refresh_wait));
    svf.push_back(SirLine(FamilyRowOf(chip).after_refresh_a7 ? "A7" : "FF"));
    svf.push_back(RuntestLine(200000));
    return true;
  }
  if (!FamilyRowOf(chip).programn_low_refresh) {
    ReportMessage(MSG_PRG, 8001, "GenRefreshSvf", "the option \"Programn pin to low\" do not support current Series");
    return false;
  }
  Comment(comments, svf, "// ! Program Bscan register");
  Comment(comments, svf, "// ! Shift in Preload(0x05) instruction");
  Comment(comments, svf, "//Control Reset PINs(P2, N2, L3, H5, F4) to High, Control PROGRAMN pin to Low");
  svf.emplace_back("SIR 8 TDI (05);");
  // 426 bits are 106 whole hex digits and two bits more, hence the leading 3. The literal fits
  // just a boundary register of this length and pin order, so programn_low_refresh above has to
  // gate it.
  svf.emplace_back(
      "SDR 426 TDI "
      "(3fffffCfffffffffffffffffffffBffffffBfffEBEfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff);");
  Comment(comments, svf, "// ! Shift in EXTEST(0x0f) instruction");
  // Preload has to come first: EXTEST puts the boundary register on the pins, so without it they
  // would take whatever the register held.
  svf.emplace_back("SIR 8 TDI (0f);");
  Comment(comments, svf, "//Loading device with 'refresh' instruction.");
  svf.emplace_back("SIR 8 TDI (01) SMASK (ff) ;");
  svf.push_back(RuntestLine(15));
  svf.emplace_back("SIR 8 TDI (1f) ;");
  svf.push_back(RuntestLine(200000));
  return true;
}

bool GenRefreshIO(const std::string& boundary, int32_t bits, bool comments, bool refresh, const std::string& mode,
                  SvfLineList& svf, const std::string& device) {
  bool ok = !boundary.empty() && bits > 0;
  for (char ch : boundary) ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
  // Spare bits are allowed, missing ones are not: 426 bits need at least 107 digits, which hold
  // 428.
  if (ok) ok = boundary.size() * 4 >= static_cast<size_t>(bits);
  if (!ok) {
    ReportMessage(MSG_PRG, 9032, "GenRefreshIO:");
    return false;
  }
  const bool sample = IsEqualNoCase(mode, "sample");
  Comment(comments, svf, "// ! Program Bscan register");
  Comment(comments, svf, sample ? "// ! Shift in Sample(0x05) instruction" : "// ! Shift in Preload(0x05) instruction");
  const std::string b = HexToBin(boundary);
  const size_t n = static_cast<size_t>(bits);
  svf.push_back(SirLine("05"));
  if (!sample) {
    svf.push_back("SDR " + std::to_string(n) + " TDI (" + BinStrToHexStr(b) + ") ;");
  } else {
    std::string mask;
    // Bits are taken in pairs: the first is compared when the second is 0, the second itself never
    // is. The pairs 10 and 11 give the mask 10 and 00. A second bit past the end of b counts as 0.
    for (size_t i = 0; i < n; i += 2) mask += (i + 1 < b.size() && b[i + 1] == '1') ? "00" : "10";
    svf.push_back("SDR " + std::to_string(n) + " TDI (" + BinStrToHexStr(std::string(n, '1')) + ") TDO (" +
                  BinStrToHexStr(b) + ") MASK (" + BinStrToHexStr(mask) + ") ;");
  }
  Comment(comments, svf, "// ! Shift in EXTEST(0x0f) instruction");
  svf.push_back(SirLine("0f"));
  svf.push_back(RuntestLine(100));
  if (refresh) {
    Comment(comments, svf, "//Loading device with 'refresh' instruction.");
    // The device name matters for this tail alone. The wait after 01 is a fixed 100 here, not the
    // row's refresh_wait as in GenRefreshSvf.
    const ChipType chip(device);
    svf.push_back(SirLine("01"));
    svf.push_back(RuntestLine(100));
    svf.push_back(SirLine(FamilyRowOf(chip).after_refresh_a7 ? "A7" : "FF"));
    svf.push_back(RuntestLine(200000));
  }
  return true;
}

// Bits are given in shift order, first character first; ReversedHex puts that end at the right of
// the hex, where SVF starts shifting. An empty tdo gives a scan without a compare, and a tdo of
// another length than tdi gives an empty string.
std::string GenSpiBridgeSdr(const std::string& tdi, const std::string& tdo, const std::string& mask) {
  if (!tdo.empty() && tdo.size() != tdi.size()) {
    ReportMessage(MSG_PRG, 9021, "SDR:");
    return {};
  }
  const std::string guard = spiport::GuardBits();
  const std::string data = guard + tdi;
  const std::string n = std::to_string(data.size());
  if (tdo.empty()) return "SDR " + n + " TDI (" + ReversedHex(data) + ") ;";
  // The eight zeros hold the place of the guard in front of the data, and as mask bits they keep
  // it out of the compare.
  return "SDR " + n + " TDI (" + ReversedHex(data) + ") TDO (" + ReversedHex("00000000" + tdo) + ") MASK (" +
         ReversedHex("00000000" + mask) + ") ;";
}

bool GenGoldenLockCheckSvf(const ChipType& chip, uint32_t devices, bool comments, SvfLineList& svf) {
  // Each further device in the chain adds one bit of delay in bypass: 3 devices give k = 2. The
  // test for 0 keeps the unsigned subtraction from wrapping.
  const size_t k = (devices == 0 ? 0 : devices - 1) % 256;
  svf.push_back(RuntestLine(15));
  Comment(comments, svf, "// Loading device with 'bypass' & 'spi_program' instruction.");
  svf.push_back(SirLine("FF"));
  svf.push_back(SirLine("39"));
  svf.push_back(RuntestLine(100000));
  Comment(comments, svf, "// Verify whether golden image had been lock protected.");
  std::string tdi = spiport::CommandBits(spiport::kReadStatus) + std::string(12, '0');
  // The mask picks characters 10 to 14 of the reply, counted from 0. There the direct read expects
  // 01011 and the bridge read 01100.
  std::string mask = "00000000001111100000";
  const GoldenLockRead read = FamilyRowOf(chip).golden_lock_read;
  if (read == GoldenLockRead::kDirect) {
    const std::string tdo = "00000000000101100000";
    tdi = k < tdi.size() ? tdi.substr(k) : std::string();
    svf.push_back("SDR " + std::to_string(tdi.size()) + " TDI (" + ReversedHex(tdi) + ") TDO (" + ReversedHex(tdo) +
                  ") MASK (" + ReversedHex(mask) + ") ;");
  } else if (read == GoldenLockRead::kBridge) {
    std::string tdo = "00000000000110000000";
    // The zeros go behind the command but in front of reply and mask, since the answer comes k
    // bits late; tdi and tdo grow alike, as GenSpiBridgeSdr requires.
    tdi += std::string(k, '0');
    tdo = std::string(k, '0') + tdo;
    mask = std::string(k, '0') + mask;
    svf.push_back(GenSpiBridgeSdr(tdi, tdo, mask));
  }
  svf.push_back(RuntestLine(15000));
  Comment(comments, svf, "// Loading device with 'read_status' instruction.");
  svf.push_back(RuntestLine(15));
  svf.push_back(SirLine("FF"));
  svf.push_back(RuntestLine(15));
  return true;
}
