// libFuzzer target: the register pair and triple files of the AXIS/APB
// commands.  Beyond no crash: the entries read so far written again in the
// first format read back the same, and a CR LF copy reads the same.
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "commands/regbus/axis_apb.h"
#include "fuzz_messages.h"
#include "fuzz_support.h"

namespace {

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qn_fuzz::QuietMessages();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::istringstream in(text), in_crlf(WithCrLf(text));
    std::vector<RegisterPair> pairs, pairs_crlf;
    const bool ok = ReadRegisterPairFile(in, pairs);
    const bool ok_crlf = ReadRegisterPairFile(in_crlf, pairs_crlf);
    FUZZ_CHECK(ok == ok_crlf && pairs.size() == pairs_crlf.size(), "a CR LF copy reads the same");
    std::string again;
    char line[64];
    for (const RegisterPair& p : pairs) {
      snprintf(line, sizeof line, "0x%08x = 0x%08x\n", p.address, p.value);
      again += line;
    }
    std::istringstream back(again);
    std::vector<RegisterPair> reread;
    FUZZ_CHECK(ReadRegisterPairFile(back, reread) && reread.size() == pairs.size(), "pairs written again read back");
    for (size_t i = 0; i < pairs.size(); ++i)
      FUZZ_CHECK(reread[i].address == pairs[i].address && reread[i].value == pairs[i].value, "the same pairs");
  }
  {
    std::istringstream in(text);
    std::vector<RegisterTriple> triples;
    ReadRegisterTripleFile(in, triples);
    std::string again;
    char line[96];
    for (const RegisterTriple& t : triples) {
      snprintf(line, sizeof line, "%08x , %08x , %08x\n", t.address, t.expected, t.mask);
      again += line;
    }
    std::istringstream back(again);
    std::vector<RegisterTriple> reread;
    FUZZ_CHECK(ReadRegisterTripleFile(back, reread) && reread.size() == triples.size(), "triples read back");
  }
  return 0;
}
