#include "config/svfgen/svf_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <memory>
#include <string_view>
#include <vector>

#include "arch/chip_type.h"
#include "bits/output_file.h"
#include "arch/chip_idcode.h"
#include "ui/message.h"
#include "ui/text_compare.h"

namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Reads one line (without its end, CR LF taken as LF); false at the end.
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : f_(f) {}
  ~LineReader() { std::free(buf_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  bool Next(std::string& line) {
    const ssize_t n = getline(&buf_, &cap_, f_);
    if (n < 0) return false;
    size_t len = static_cast<size_t>(n);
    if (len && buf_[len - 1] == '\n') --len;
    if (len && buf_[len - 1] == '\r') --len;
    line.assign(buf_, len);
    return true;
  }

 private:
  std::FILE* f_;
  char* buf_ = nullptr;
  size_t cap_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::string ReplaceSvfExtension(const std::string& name, const std::string& with) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (i + 4 <= name.size() && IsEqualNoCase(name.substr(i, 4), ".svf")) {
      out += with;
      i += 4;
    } else {
      out += name[i++];
    }
  }
  return out;
}

namespace {

bool IsMaskAt(std::string_view t, size_t i) {
  static constexpr char kMask[] = "mask";
  for (size_t k = 0; k < 4; ++k)
    if (std::tolower(static_cast<unsigned char>(t[i + k])) != kMask[k]) return false;
  return (i == 0 || !IsWordChar(t[i - 1])) && (i + 4 == t.size() || !IsWordChar(t[i + 4]));
}

}  // namespace

// A line is walked once for the MASK words and once for its words; long
// scan values are copied in one piece, never character by character.
std::string SplitTdoLine(const std::string& raw, std::string& tdo, bool& took) {
  took = false;
  const std::string_view trimmed = TrimView(raw);
  std::string line;
  line.reserve(trimmed.size() + 8);
  size_t copied = 0;
  for (size_t i = 0; i + 4 <= trimmed.size();) {
    const char c = trimmed[i];
    if ((c == 'M' || c == 'm') && IsMaskAt(trimmed, i)) {
      line.append(trimmed, copied, i - copied);
      line += 'R';
      line.append(trimmed, i, 4);
      i += 4;
      copied = i;
    } else {
      ++i;
    }
  }
  line.append(trimmed, copied, std::string_view::npos);
  if (!ContainsNoCase(line, "TDO")) return line;
  // Words are cut at every single space (two spaces make an empty word);
  // each kept word is written with one space after it.
  std::string out;
  out.reserve(line.size() + 1);
  const std::string_view all(line);
  bool value_next = false;
  for (size_t at = 0;;) {
    const size_t space = all.find(' ', at);
    const std::string_view word = all.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
    if (value_next) {
      size_t b = 0, e = word.size();
      while (b < e && (word[b] == '(' || word[b] == ')')) ++b;
      while (e > b && (word[e - 1] == '(' || word[e - 1] == ')')) --e;
      tdo.append(word, b, e - b);
      tdo += '\n';
      took = true;
      value_next = false;
    } else if (word == "TDO") {
      value_next = true;
    } else {
      out.append(word);
      out += ' ';
    }
    if (space == std::string_view::npos) break;
    at = space + 1;
  }
  return out;
}

void ReportWriteFailed(const std::string& file, int err) {
  const std::string text = file + ": " + (err != 0 ? std::strerror(err) : "write error");
  ReportMessage(MSG_PRG, 9017, text.c_str());
}

bool SplitTdoFiles(const std::string& in, const std::string& tdo, const std::string& outsvf) {
  File input(std::fopen(in.c_str(), "rb"));
  if (OutputNamesInput(in, {tdo, outsvf}) || OutputNamesInput(tdo, {outsvf})) {
    const std::string text = "split_tdo: an output file names the input " + in + ".";
    ReportMessage(MSG_PRG, 8000, text.c_str());
    return false;
  }
  OutputFile tdo_out, svf_out;
  if (!tdo_out.Open(tdo, in)) {
    ReportMessage(MSG_PRG, 8002, tdo.c_str());
    return false;
  }
  if (!svf_out.Open(outsvf, in)) {
    ReportMessage(MSG_PRG, 8002, outsvf.c_str());
    tdo_out.Commit();  // the TDO file exists even when nothing goes into it
    return false;
  }
  if (!input) ReportMessage(MSG_PRG, 8002, in.c_str());
  bool any_tdo = false, any_line = false;
  std::string line, values;
  if (input) {
    LineReader reader(input.get());
    while (reader.Next(line)) {
      bool took = false;
      const std::string out = SplitTdoLine(line, values, took);
      any_tdo = any_tdo || took;
      any_line = true;
      std::fwrite(out.data(), 1, out.size(), svf_out.Stream());
      std::fputc('\n', svf_out.Stream());
      if (!values.empty()) {
        std::fwrite(values.data(), 1, values.size(), tdo_out.Stream());
        values.clear();
      }
    }
  }
  if (!any_tdo || !any_line) {
    svf_out.Discard();
    if (!tdo_out.Commit()) ReportMessage(MSG_PRG, 8002, tdo.c_str());
    if (input) {
      const std::string text = "split_tdo: " + in + " holds no TDO value to split.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
    }
    return false;
  }
  // Both files are complete, or neither replaces its target.
  const bool tdo_ok = tdo_out.Close();
  const bool svf_ok = svf_out.Close();
  if (!tdo_ok || !svf_ok || !CommitAll({&tdo_out, &svf_out})) {
    const OutputFile& failed = tdo_ok ? svf_out : tdo_out;
    ReportWriteFailed(tdo_ok ? outsvf : tdo, failed.error());
    tdo_out.Discard();
    svf_out.Discard();
    return false;
  }
  return true;
}

namespace {

// The chain padding of one SVF file: the bypass bits its header and trailer
// statements (TDR, TIR, HDR, HIR) shift around its device.  Each is kept
// only while it is a plain bypass: IR all ones, DR all zeros, no TDO.
struct PadLine {
  char kind[4] = {};  // "TDR", "TIR", "HDR" or "HIR"
  long bits = 0;
};

// A padding statement of the form the generators write ("HIR 13 TDI (1fff) ;",
// "HDR 0 ;"): false for any other line, `plain` false when it pads with
// something else than the bypass bits.
bool ParsePadLine(const std::string& line, PadLine& pad, bool& plain) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.size() < i + 4) return false;
  const std::string word = line.substr(i, 3);
  if (word != "TDR" && word != "TIR" && word != "HDR" && word != "HIR") return false;
  if (!std::isspace(static_cast<unsigned char>(line[i + 3]))) return false;
  std::memcpy(pad.kind, word.c_str(), 4);
  char* end = nullptr;
  pad.bits = std::strtol(line.c_str() + i + 3, &end, 10);
  std::string rest(end);
  rest.erase(std::remove_if(rest.begin(), rest.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
             rest.end());
  plain = false;
  if (pad.bits < 0) return true;
  if (rest == ";") {
    plain = pad.bits == 0;
    return true;
  }
  if (rest.rfind("TDI(", 0) != 0 || rest.size() < 7 || rest.compare(rest.size() - 2, 2, ");") != 0) return true;
  const std::string hex = rest.substr(4, rest.size() - 6);
  const bool ir = word[1] == 'I';
  // All ones over the statement's bits (IR), or zero (DR).
  if (!ir) {
    plain = hex.find_first_not_of('0') == std::string::npos;
    return true;
  }
  long ones = 0;
  for (size_t k = 0; k < hex.size(); ++k) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[k])));
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (v < 0) return true;
    if (k == 0) {
      if (v != 0 && ((v + 1) & v) != 0) return true;  // 1, 3, 7 or f
      ones += v == 0 ? 0 : v == 1 ? 1 : v == 3 ? 2 : v == 7 ? 3 : 4;
    } else {
      if (v != 15) return true;
      ones += 4;
    }
  }
  plain = ones == pad.bits;
  return true;
}

std::string PadText(const char* kind, long bits) {
  if (bits == 0) return std::string(kind) + " 0 ;";
  std::string hex = "0";
  if (kind[1] == 'I') {
    hex.assign(static_cast<size_t>(bits / 4), 'f');
    if (bits % 4) hex.insert(hex.begin(), "137"[bits % 4 - 1]);
  }
  return std::string(kind) + " " + std::to_string(bits) + " TDI (" + hex + ") ;";
}

// The IDCODE the file's IDCODE check expects (the TDO of the first data
// scan after an instruction scan of 0x06), looked for among its first
// statements only, where the generators write it: 0 when there is none.
uint32_t IdcodeReadOf(const std::string& file) {
  File in(std::fopen(file.c_str(), "rb"));
  if (!in) return 0;
  LineReader reader(in.get());
  std::string line;
  bool idcode_ir = false;
  for (int k = 0; k < 400 && reader.Next(line); ++k) {
    const size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) continue;
    auto value = [&](const char* key) -> std::string {
      const size_t at = line.find(key, i);
      if (at == std::string::npos) return {};
      const size_t open = line.find('(', at), close = line.find(')', at);
      return open == std::string::npos || close == std::string::npos || close < open
                 ? std::string()
                 : line.substr(open + 1, close - open - 1);
    };
    if (line.compare(i, 3, "SIR") == 0) {
      const std::string tdi = value("TDI");
      idcode_ir = !tdi.empty() && std::strtoul(tdi.c_str(), nullptr, 16) == 6;
    } else if (line.compare(i, 3, "SDR") == 0) {
      const std::string tdo = value("TDO");
      if (idcode_ir && !tdo.empty() && tdo.size() <= 8) return static_cast<uint32_t>(std::strtoul(tdo.c_str(), nullptr, 16));
      idcode_ir = false;
    }
  }
  return 0;
}

// One input of the join: its device's place as its padding tells it, the
// TAPs its die brings beside the configuration TAP (from the device the
// file's IDCODE read names), and the bits added to its padding.
struct JoinPart {
  bool placed = false;
  long level = 0, total = 0;
  long extra_taps = 0, extra_ir = 0;
  long add[4] = {};  // TDR, TIR, HDR, HIR
};

int PadIndex(const char* kind) {
  return kind[0] == 'T' ? (kind[1] == 'D' ? 0 : 1) : (kind[1] == 'D' ? 2 : 3);
}

// The padding of each file as written for a device at its place with the
// other devices of one TAP each (what the generators write given no
// -bypass; a KV9000/KV9100 target pads its own three other TAPs after it,
// an NW2P35/NW2P55 target given its processor TAP its one other TAP),
// and what each file must add for the other files' dies of several TAPs.
// A set of files whose padding does not read as one chain is left as it is.
void PlanJoin(const std::vector<std::string>& files, std::vector<JoinPart>& parts) {
  parts.assign(files.size(), JoinPart{});
  for (size_t n = 0; n < files.size(); ++n) {
    JoinPart& p = parts[n];
    const std::string name = cfg::ConfigChipIDCode::Instance()->GetNameByIdcode(IdcodeReadOf(files[n]));
    // A KV9000/KV9100 die's processing-system, debug and MCU TAPs stand
    // after its configuration TAP (4, 4 and 5 bits of instruction); an
    // NW2P35/NW2P55 die's processor TAP (5 bits) does while a bitstream has
    // it on: its own file, written for the chain with it or without it,
    // says which by its padding.
    const ChipType chip(name);
    const FamilyRow& row = FamilyRowOf(chip);
    const bool processor = row.processor_tap;
    if (row.ps_tap) {
      p.extra_taps = 3;
      p.extra_ir = 13;
    }
    File in(std::fopen(files[n].c_str(), "rb"));
    if (!in) return;
    LineReader reader(in.get());
    std::string line;
    long pad[4] = {-1, -1, -1, -1};
    while (reader.Next(line)) {
      PadLine l;
      bool plain = false;
      if (ParsePadLine(line, l, plain)) {
        if (!plain) return;
        long& slot = pad[PadIndex(l.kind)];
        if (slot < 0) slot = l.bits;
        continue;
      }
      const size_t i = line.find_first_not_of(" \t");
      if (i != std::string::npos && (line.compare(i, 3, "SIR") == 0 || line.compare(i, 3, "SDR") == 0)) break;
    }
    if (pad[0] < 0 || pad[1] < 0 || pad[2] < 0 || pad[3] < 0) return;
    // Devices of one TAP before it (1 DR bit, 8 IR bits each), its own
    // other TAPs and the one-TAP devices after it.
    if (processor && pad[2] >= 1 && pad[3] == 8 * (pad[2] - 1) + 5) {
      p.extra_taps = 1;
      p.extra_ir = 5;
    }
    const long after = pad[2] - p.extra_taps;
    if (pad[1] != 8 * pad[0] || after < 0 || pad[3] != 8 * after + p.extra_ir) return;
    p.placed = true;
    p.level = pad[0] + 1;
    p.total = pad[0] + 1 + after;
  }
  for (size_t a = 0; a < parts.size(); ++a)
    for (size_t b = 0; b < parts.size(); ++b)
      if (a != b && (parts[a].total != parts[b].total || parts[a].level == parts[b].level)) return;
  for (JoinPart& p : parts)
    for (const JoinPart& q : parts) {
      if (&p == &q || q.extra_taps == 0) continue;
      const int dr = q.level < p.level ? 0 : 2;
      p.add[dr] += q.extra_taps;
      p.add[dr + 1] += q.extra_ir;
    }
}

}  // namespace

bool MergeSvf(const std::vector<std::string>& files, const std::string& output) {
  for (const std::string& f : files) {
    if (!EndsWithNoCase(f, ".svf")) {
      ReportMessage(MSG_PRG, 8003, "MergeSvf", "svf", f.c_str());
      return false;
    }
    File probe(std::fopen(f.c_str(), "rb"));
    if (!probe) {
      ReportMessage(MSG_PRG, 8002, f.c_str());
      return false;
    }
    if (IsSameFile(f, output)) {
      const std::string text = "MergeSvf: the output file " + output + " is one of the input files.";
      ReportMessage(MSG_PRG, 8000, text.c_str());
      return false;
    }
  }
  OutputFile out;
  if (!out.Open(output)) {
    ReportMessage(MSG_PRG, 8002, output.c_str());
    return false;
  }
  // Each file was written for its own device's place; a die of several
  // TAPs at another place is known to the other files only from the device
  // its own file names, so their padding grows by its other TAPs.
  std::vector<JoinPart> parts;
  PlanJoin(files, parts);
  std::string line;
  for (size_t n = 0; n < files.size(); ++n) {
    const std::string& f = files[n];
    File in(std::fopen(f.c_str(), "rb"));
    if (!in) {
      ReportMessage(MSG_PRG, 8002, f.c_str());
      return false;
    }
    LineReader reader(in.get());
    while (reader.Next(line)) {
      PadLine l;
      bool plain = false;
      if (parts[n].placed && ParsePadLine(line, l, plain) && plain) {
        const long add = parts[n].add[PadIndex(l.kind)];
        if (add != 0) line = PadText(l.kind, l.bits + add);
      }
      std::fwrite(line.data(), 1, line.size(), out.Stream());
      std::fputc('\n', out.Stream());
    }
    std::fputs("\n\n", out.Stream());
  }
  if (!out.Commit()) {
    ReportWriteFailed(output, out.error());
    return false;
  }
  return true;
}
