// libFuzzer target: the SVF window's statement list and read-back report.
//
// The first byte picks the print mode and whether the read-back texts pair
// with the records; the rest is the SVF text.  What must hold: records end
// on ascending lines within the text, lengths are not negative, and the
// report ends in a verdict (success, the failed lines or a failed parse).
#include <cstdint>
#include <string>
#include <vector>

#include "download/debug/svf_report.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto records = dl_gui::ParseSvfScanList(text);
  int32_t lines = 0;
  for (char c : text) lines += c == '\n';
  lines += 1;
  int32_t last = 0;
  for (const auto& r : records) {
    FUZZ_CHECK(r.line >= last && r.line >= 1 && r.line <= lines, "record line out of order or range");
    FUZZ_CHECK(r.length >= 0, "negative length");
    last = r.line;
  }
  // Read-back texts as long as each record's TDO bits (at most 4096), from
  // the input's bytes; one short when asked.
  std::vector<std::string> texts;
  size_t at = 0;
  for (const auto& r : records) {
    const size_t n = std::min<size_t>(dl_gui::HexToBits(r.tdo).size() + (mode & 4 ? 3 : 0), 4096);
    std::string t(n, '0');
    for (size_t i = 0; i < n; ++i, ++at) t[i] = (text.empty() ? 0 : text[at % text.size()] >> (i % 8)) & 1 ? '1' : '0';
    texts.push_back(std::move(t));
  }
  if ((mode & 2) && !texts.empty()) texts.pop_back();
  std::vector<std::string> out;
  dl_gui::BuildReadbackReport(
      records, texts.size(), [&](size_t i) -> const std::string& { return texts[i]; }, mode & 1,
      [&](const std::string& t) { out.push_back(t); });
  FUZZ_CHECK(!out.empty(), "no report");
  const std::string& end = out.back();
  FUZZ_CHECK(end == ">> Program Success" || end == ">> Parse Svf file Failed" || end.rfind("   Line ", 0) == 0,
             "report without a verdict");
  return 0;
}
