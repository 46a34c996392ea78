// libFuzzer target: the readers of eram_operate's side files.  The first
// byte chooses the reader: the URAM description file (a CR LF copy must
// read the same maps), or an ERAM read-back report (its key map, the
// mismatching WIDs and the summary must agree on whether it can be read).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/bittools/eram_report.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

std::string TempDir() {
  static const std::string path = [] {
    char dir[] = "/tmp/qn_fuzz_eram_XXXXXX";
    const char* d = mkdtemp(dir);
    return std::string(d ? d : "/tmp");
  }();
  return path;
}

void Write(const std::string& path, const std::string& text) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string dir = TempDir();
  if (data[0] & 1) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    Write(dir + "/a.txt", text);
    Write(dir + "/b.txt", crlf);
    std::map<uint32_t, std::string> la, lb;
    std::map<uint32_t, std::vector<std::string>> na, nb;
    const bool a = ReadUramAdcFile(la, na, dir + "/a.txt");
    const bool b = ReadUramAdcFile(lb, nb, dir + "/b.txt");
    FUZZ_CHECK(a == b && la == lb && na == nb, "a CR LF copy reads the same maps");
    FUZZ_CHECK(a == (!la.empty() && !na.empty()), "usable exactly when both maps hold something");
    return 0;
  }
  const std::string report = dir + "/r.json";
  Write(report, text);
  std::map<std::string, std::string> bits;
  std::set<uint32_t> wids;
  const int read = ReadEramReportBits(report, bits);
  const int mismatching = ReadMismatchingWids(report, wids);
  FUZZ_CHECK(read == mismatching, "both readers take or refuse the same report");
  for (const auto& [key, value] : bits) {
    FUZZ_CHECK(key.find('_') == std::string::npos, "keys carry no '_'");
    FUZZ_CHECK(value.find_first_not_of("01") == std::string::npos, "read-back bits are 0 and 1");
  }
  const int summary = SummarizeEramReport(report);
  FUZZ_CHECK(read != 0 ? summary != 0 : true, "a report that cannot be read has no summary");
  return 0;
}
