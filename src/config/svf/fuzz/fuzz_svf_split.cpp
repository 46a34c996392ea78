// libFuzzer target: the two segment readers of program_svf (the cut at the
// read-back statement RSDR and the cut by TCK count) on text in memory.
//
// What must hold, for a text that each reader accepts:
//   - RSDR cut: taking from every segment after the first its header lines
//     and its write-back scan gives the file's trimmed lines in order, each
//     RSDR line turned into a capturing scan of the same length;
//   - TCK cut: taking from every segment after the first its header lines
//     gives the file's trimmed lines in order, and every segment but the
//     last ends with a RUNTEST line;
//   - every segment of either cut interprets (the interpreter is reached
//     with the lines as they are played).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "config/svf/program_svf.h"
#include "config/svf/svf2vec.h"
#include "config/svf/svf_interp.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"
#include "svf_limits.h"
#include "ui/text_compare.h"

namespace {

std::vector<std::string> Lines(const std::string& text, bool trim) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    if (trim) {
      lines.push_back(TrimText(raw));
    } else {
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      lines.push_back(raw);
    }
  }
  return lines;
}

bool Begins(const std::string& s, const char* p) { return StartsWithNoCase(s, p); }

void Interpret(const std::vector<SvfSegment>& segments) {
  cfg::Svf2Vec* engine = cfg::Svf2Vec::Instance();
  for (const auto& s : segments) {
    std::string all;
    for (const auto& l : s) all += l + "\n";
    if (qn_fuzz::SvfTooCostly(all)) continue;
    GenVector(engine, s, false);
  }
  engine->ReleasePins();
}

void CheckRsdrCut(const std::string& text) {
  std::istringstream in(text);
  std::vector<SvfSegment> segments;
  bool found = false;
  if (SplitSvfAtRsdr(in, segments, found) != 0 || !found) return;
  const std::vector<std::string> trimmed = Lines(text, true);
  size_t header = 0;
  for (const auto& l : trimmed) {
    if (l.empty() || l.rfind("//", 0) == 0) continue;
    if (Begins(l, "sdr") || Begins(l, "sir")) break;
    if (Begins(l, "hir") || Begins(l, "hdr") || Begins(l, "tir") || Begins(l, "tdr") || Begins(l, "state idle")) {
      ++header;
    }
  }
  std::vector<std::string> joined;
  for (size_t i = 0; i < segments.size(); ++i) {
    const size_t skip = i == 0 ? 0 : header + 1;
    FUZZ_CHECK(segments[i].size() >= skip, "segment shorter than its header");
    if (i > 0) {
      const std::string& w = segments[i][header];
      FUZZ_CHECK(w.rfind("SDR ", 0) == 0 && w.find(" TDI (") != std::string::npos, "no write-back scan");
    }
    joined.insert(joined.end(), segments[i].begin() + static_cast<long>(skip), segments[i].end());
  }
  FUZZ_CHECK(joined.size() == trimmed.size(), "the RSDR cut lost or added lines");
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == trimmed[i]) continue;
    FUZZ_CHECK(trimmed[i].rfind("RSDR", 0) == 0 && joined[i].rfind("SDR", 0) == 0 &&
                   joined[i].find("RMASK(") != std::string::npos,
               "the RSDR cut changed a line other than an RSDR line");
  }
  Interpret(segments);
}

void CheckTckCut(const std::string& text) {
  std::istringstream in(text);
  std::vector<SvfSegment> segments;
  uint64_t tcks = 0;
  if (!SeparateSvfFile(in, segments, tcks) || segments.size() < 2) return;
  size_t header = 0;
  for (const auto& l : Lines(text, false)) {
    if (Begins(l, "hir") || Begins(l, "hdr") || Begins(l, "tir") || Begins(l, "tdr") || Begins(l, "endir") ||
        Begins(l, "enddr") || Begins(l, "state idle")) {
      if (++header == 7) break;
    }
  }
  const std::vector<std::string> trimmed = Lines(text, true);
  std::vector<std::string> joined;
  for (size_t i = 0; i < segments.size(); ++i) {
    const size_t skip = i == 0 ? 0 : header;
    FUZZ_CHECK(segments[i].size() > skip, "segment without lines of its own");
    if (i + 1 < segments.size()) FUZZ_CHECK(segments[i].back().rfind("RUNTEST", 0) == 0, "cut not after RUNTEST");
    joined.insert(joined.end(), segments[i].begin() + static_cast<long>(skip), segments[i].end());
  }
  FUZZ_CHECK(joined == trimmed, "the TCK cut lost, added or changed lines");
  FUZZ_CHECK(tcks > kSvfSegmentTcks * (segments.size() - 1) - 1, "TCK count below the cut segments");
  Interpret(segments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  ErrorMessageKeeper keep;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckRsdrCut(text);
  CheckTckCut(text);
  return 0;
}
