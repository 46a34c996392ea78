// Cost of field assignment in the register model: 10^5 SetFieldValue calls
// of option texts (translated), bit texts (raw) and a family rule, on a
// private NW5 model.  Prints the time per call of each kind.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "config/cfgreg/config_regs.h"
#include "ui/message.h"

namespace {

template <class F>
double NanosPerCall(int calls, F&& body) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) body(i);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMessageCatalogue();
  const int calls = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::unique_ptr<cfg::ConfigReg> reg = cfg::MakeConfigReg(cfg::ConfigRegFamily::NW5);
  const char* clocks[] = {"2MHz", "3MHz", "5MHz", "11MHz", "22MHz", "33MHz"};
  const char* bits[] = {"0", "1"};
  int failures = 0;

  const double option = NanosPerCall(calls, [&](int i) {
    failures += !reg->ConfigReg::SetFieldValue(cfg::REG_CTRL0, "osc_freq_div", clocks[i % 6], false);
  });
  const double raw = NanosPerCall(calls, [&](int i) {
    failures += !reg->ConfigReg::SetFieldValue(cfg::REG_CTRL0, "security", bits[i & 1], true);
  });
  const double rule = NanosPerCall(calls, [&](int i) {
    failures += !reg->SetFieldValue(cfg::REG_CTRL0, "mclk_freq", clocks[i % 6], false);
  });

  std::printf("SetFieldValue x %d\n", calls);
  std::printf("  option text (translated): %8.1f ns/call\n", option);
  std::printf("  bit text (raw):           %8.1f ns/call\n", raw);
  std::printf("  family rule (mclk_freq):  %8.1f ns/call\n", rule);
  std::printf("  refused: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
