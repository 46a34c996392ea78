// libFuzzer target of the tester-log and PCM vector readers: every reader
// on the same bytes, as LF text and as its CR LF copy (which must read the
// same), with the strict cycle pattern never matching where the loose one
// does not.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/analysis/tester_logs.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

using namespace analysis;

namespace {

std::string Crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

struct Results {
  std::vector<std::string> errors;
  std::vector<FailLineEntry> jtag8;
  PcmVecWords pcm{8};
  int pcm_rc = 0;
  std::vector<PcmPatternLog> patterns;
  CycleFailMap dump;
  int dump_rc = 0;
};

void ReadAll(std::string_view text, Results& r) {
  ReadErrorLinesFromText(text, r.errors);
  ReadJtag8FailText(text, r.jtag8);
  r.pcm_rc = ReadPcmVecText(text, r.pcm, 8);
  ReadFullPcmText(text, r.patterns);
  r.dump_rc = ReadPcmDumpText(text, r.dump);
}

}  // namespace

// The readers leave their side files (full_log_out.txt, dump.log) in the
// working folder of the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Results a;
  ReadAll(text, a);
  for (const std::string& e : a.errors) {
    FUZZ_CHECK(!e.empty(), "an error line number has digits");
    for (char c : e) FUZZ_CHECK(c >= '0' && c <= '9', "an error line number is digits only");
  }
  for (size_t i = 0; i < a.pcm.size(); ++i) {
    FUZZ_CHECK(a.pcm.Control(i) < 16, "a control value has four bits");
    FUZZ_CHECK(a.pcm.Data(i) >= 0 && a.pcm.Data(i) < 256, "an 8-bit bus word fits a byte");
  }
  for (const PcmPatternLog& p : a.patterns) {
    CycleFailMap m;
    ParsePcmPatternData(p.data, m);
  }
  if (text.find('\r') == std::string_view::npos) {
    const std::string crlf = Crlf(text);
    Results b;
    ReadAll(crlf, b);
    FUZZ_CHECK(a.errors == b.errors, "CR LF reads the same error lines");
    FUZZ_CHECK(a.jtag8.size() == b.jtag8.size(), "CR LF reads the same fail entries");
    FUZZ_CHECK(a.pcm_rc == b.pcm_rc && a.pcm.size() == b.pcm.size(), "CR LF reads the same PCM words");
    FUZZ_CHECK(a.patterns.size() == b.patterns.size(), "CR LF reads the same patterns");
    FUZZ_CHECK(a.dump_rc == b.dump_rc && a.dump == b.dump, "CR LF reads the same failing cycles");
  }
  // Line by line: the strict cycle pattern is a case of the loose one.
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(at, nl - at);
    const auto strict = match::CycleLine(line, true);
    if (strict) {
      const auto loose = match::CycleLine(line, false);
      FUZZ_CHECK(loose && loose->first == strict->first && loose->second == strict->second,
                 "a strict cycle line is a loose one");
    }
    at = nl + 1;
  }
  return 0;
}
