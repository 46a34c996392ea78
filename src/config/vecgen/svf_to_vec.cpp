// SVF statements (one per line) converted into vector rows.
#include <cerrno>
#include <cstdlib>
#include <regex>

#include "bits/bit_text.h"
#include "config/vecgen/vecgen.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

constexpr const char* kTag = "SvfToVec:";

void Invalid(int line_no, const std::string& keyword, const std::string& line) {
  ReportMessage(MSG_PRG, 9010, kTag, line_no, keyword.c_str(), line.c_str());
}

// A plain decimal count that fits `max`; false for anything else.
bool ReadCount(const std::string& text, unsigned long long max, unsigned long long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && value <= max;
}

}  // namespace

bool SvfToVec(const std::vector<std::string>& lines) {
  using namespace BIT2VEC;
  vectorStream().clear();
  cfg::Svf2Vec::Instance()->ReadbackChars().clear();
  threePhaseFlag = 0;
  pinExtra = 'X';
  pinTdi = '0';
  pinTdo = 'X';
  pinTms = '1';
  for (int k = 0; k < 10; ++k) ClockTck();
  pinTms = '0';
  ClockTck();

  static const std::regex kStatement(R"((SIR|SDR|TIR|TDR|HIR|HDR)\s+(\d+))", std::regex::icase);
  static const std::regex kField(R"((TDI|TDO|MASK)\s+\(([0-9a-zA-Z]+)\))", std::regex::icase);
  std::string hir, hdr, tir, tdr;
  int line_no = 0;
  for (const std::string& raw : lines) {
    ++line_no;
    std::string line = TrimText(raw);
    if (line.empty()) continue;
    if (line.size() >= 2) {
      const size_t c = line.find("//");
      if (c != std::string::npos) line = line.substr(0, c);
    }
    std::smatch m;
    if (std::regex_search(line, m, kStatement)) {
      const std::string keyword = m[1].str();
      unsigned long long length = 0;
      // A scan longer than any stream can hold is refused, not wrapped.
      if (!ReadCount(m[2].str(), 0xFFFFFFFFull, length)) {
        Invalid(line_no, keyword, line);
        continue;
      }
      std::string tdi, tdo;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), kField); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1].str();
        std::string bits = HexToBin((*it)[2].str());
        if (bits.size() < length) {
          Invalid(line_no, keyword, line);
          continue;
        }
        bits = bits.substr(bits.size() - static_cast<size_t>(length));
        if (IsEqualNoCase(name, "tdi")) {
          tdi = bits;
        } else if (IsEqualNoCase(name, "tdo")) {
          tdo = bits;
        } else if (!tdo.empty()) {
          for (size_t i = 0; i < tdo.size() && i < bits.size(); ++i)
            if (bits[i] == '0') tdo[i] = 'X';
        }
      }
      if (IsEqualNoCase(keyword, "SIR") || IsEqualNoCase(keyword, "SDR")) {
        const bool ir = IsEqualNoCase(keyword, "SIR");
        const std::string& t = ir ? tir : tdr;
        const std::string& h = ir ? hir : hdr;
        const std::string full = t + tdi + h;
        std::string expect;
        if (!tdo.empty()) expect = std::string(t.size(), 'X') + tdo + std::string(h.size(), 'X');
        if (ir)
          SvfShiftIR(full, "TDI", expect);
        else
          SvfShiftDR(full, "TDI", expect);
      } else if (IsEqualNoCase(keyword, "HIR")) {
        hir = tdi;
      } else if (IsEqualNoCase(keyword, "HDR")) {
        hdr = tdi;
      } else if (IsEqualNoCase(keyword, "TIR")) {
        tir = tdi;
      } else {
        tdr = tdi;
      }
      continue;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ' ' || line[i] == ';') {
        pieces.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    auto begins = [&](const char* word) {
      const std::string_view w(word);
      return line.size() >= w.size() && IsEqualNoCase(std::string_view(line).substr(0, w.size()), w);
    };
    const char* keyword = begins("RUNTEST") ? "RUNTEST" : begins("TRSTN") ? "TRSTN" : begins("STATE") ? "STATE" : nullptr;
    if (!keyword) continue;
    if (pieces.size() < 2) {
      Invalid(line_no, keyword, line);
      continue;
    }
    const std::string& p1 = pieces[1];
    if (keyword[0] == 'R') {
      unsigned long long n = 0;
      if (!ReadCount(p1, 0x7FFFFFFFull, n)) {
        Invalid(line_no, keyword, line);
        continue;
      }
      RunTest(static_cast<int>(n));
    } else if (keyword[0] == 'T') {
      pinExtra = IsEqualNoCase(p1, "ON") ? '1' : '0';
    } else if (IsEqualNoCase(p1, "RESET")) {
      for (int k = 0; k < 10; ++k) TapStep(1);
    } else if (IsEqualNoCase(p1, "IDLE")) {
      TapStep(2);
    }
  }
  return true;
}
