// Cost of one ReportMessage: distinct and repeated messages, with and
// without a log file, and a long text that takes the heap path.
//
//   report_message_bench [count]     (default 100000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "log/log.h"
#include "ui/message.h"

namespace {

// The mean includes one std::function call per report, the same overhead in every row. `count`
// must be above zero, which main ensures.
double NsPerCall(int count, const std::function<void(int)>& body) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) body(i);
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / count;
}

void Row(const char* name, int count, const std::function<void(int)>& body) {
  // Forgets the last message, so a row does not start as a repeat of the row before it.
  ResetMessageRepeat();
  std::printf("%-44s %10.1f ns/report\n", name, NsPerCall(count, body));
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count <= 0) count = 1;
  RegisterMessageCatalogue();
  std::string file = (std::filesystem::temp_directory_path() / "report_message_bench.log").string();
  std::string long_text(20000, 'x');

  std::printf("%d reports per row\n", count);
  Row("filtered (verbose row, nothing written)", count, [](int) { ReportMessage(MSG_PRG, 0, "v"); });
  Row("info, no log file", count, [](int) { ReportMessage(MSG_PRG, 1000, "info text"); });
  Row("repeated warning, suppressed, no log file", count, [](int) { ReportMessage(MSG_PRG, 5000, "again"); });

  // The row order matters: those above run with no log file open, those below with one.
  OpenLogFile(file);
  Row("info to log file (flushed)", count, [](int) { ReportMessage(MSG_PRG, 1000, "info text"); });
  // The two message numbers take turns, so no report repeats the one just before it.
  Row("alternating errors to log + warning log", count,
      [](int i) { ReportMessage(MSG_PRG, i % 2 ? 8002 : 9014, "a.bit"); });
  Row("repeated warning, warning log only", count, [](int) { ReportMessage(MSG_PRG, 5000, "again"); });
  // A tenth of the reports, as each is long; the + 1 keeps the count above zero.
  Row("20000-character info to log file", count / 10 + 1,
      [&](int) { ReportMessage(MSG_PRG, 1000, long_text.c_str()); });
  CloseLogFile();
  // The log is closed first. The warning log has the same name with a "w" added, and remove does
  // not throw if a file is absent.
  std::filesystem::remove(file);
  std::filesystem::remove(file + "w");
  return 0;
}
