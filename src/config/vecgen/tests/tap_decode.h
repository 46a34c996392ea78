// Test-side reader of vector rows: follows the TAP through the rising TCK
// edges and gives back the scans and waits the rows make, so tests state
// what a sequence does on the wire instead of its characters.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tapdec {

struct Event {
  char kind = 0;     // 'I' IR scan, 'D' DR scan, 'W' clocks in Run-Test/Idle
  std::string tdi;   // scans: TDI in shift order (first shifted first)
  std::string tdo;   // scans: the TDO columns of each shift edge, in order
  size_t waits = 0;  // 'W': the count of clocks
  bool operator==(const Event& o) const {
    return kind == o.kind && tdi == o.tdi && tdo == o.tdo && waits == o.waits;
  }
};

inline void PrintTo(const Event& e, std::ostream* os) {
  if (e.kind == 'W') {
    *os << "W" << e.waits;
    return;
  }
  *os << e.kind << e.tdi.size() << "{" << e.tdi.substr(0, 40) << (e.tdi.size() > 40 ? "..." : "") << "}";
  if (!e.tdo.empty()) *os << "/" << e.tdo.substr(0, 40) << (e.tdo.size() > 40 ? "..." : "");
}

inline Event Ir(std::string tdi, std::string tdo = "") { return {'I', std::move(tdi), std::move(tdo), 0}; }
inline Event Dr(std::string tdi, std::string tdo = "") { return {'D', std::move(tdi), std::move(tdo), 0}; }
inline Event Wait(size_t n) { return {'W', "", "", n}; }

// An 8-bit instruction as shifted: least significant bit first.
inline std::string IrBits(unsigned code) {
  std::string s;
  for (int b = 0; b < 8; ++b) s += (code >> b) & 1 ? '1' : '0';
  return s;
}

// Rows of `width` characters (TCK, TDI, TMS, then TDO columns).  With
// `keep_tdo` false the TDO text of the events stays empty.
inline std::vector<Event> Decode(const std::string& rows, size_t width, bool keep_tdo = true) {
  enum S {
    kReset, kIdle, kDrSel, kDrCap, kDrShift, kDrEx1, kDrPause, kDrEx2, kDrUpd,
    kIrSel, kIrCap, kIrShift, kIrEx1, kIrPause, kIrEx2, kIrUpd
  };
  static const S next[16][2] = {
      {kIdle, kReset},    {kIdle, kDrSel},    {kDrCap, kIrSel},   {kDrShift, kDrEx1}, {kDrShift, kDrEx1},
      {kDrPause, kDrUpd}, {kDrPause, kDrEx2}, {kDrShift, kDrUpd}, {kIdle, kDrSel},    {kIrCap, kReset},
      {kIrShift, kIrEx1}, {kIrShift, kIrEx1}, {kIrPause, kIrUpd}, {kIrPause, kIrEx2}, {kIrShift, kIrUpd},
      {kIdle, kDrSel}};
  std::vector<Event> out;
  S st = kReset;
  char prev = '0';
  Event scan;
  for (size_t i = 0; i + width <= rows.size(); i += width) {
    const char tck = rows[i];
    const bool edge = tck == '1' && prev == '0';
    prev = tck;
    if (!edge) continue;
    const bool tms = rows[i + 2] == '1';
    if (st == kIdle && !tms) {
      if (out.empty() || out.back().kind != 'W') out.push_back(Wait(0));
      ++out.back().waits;
    }
    if (st == kDrShift || st == kIrShift) {
      scan.kind = st == kDrShift ? 'D' : 'I';
      scan.tdi += rows[i + 1];
      if (keep_tdo) scan.tdo.append(rows, i + 3, width - 3);
    }
    st = next[st][tms ? 1 : 0];
    if (st == kDrUpd || st == kIrUpd) {
      if (scan.kind) out.push_back(scan);
      scan = Event{};
    }
  }
  return out;
}

}  // namespace tapdec
