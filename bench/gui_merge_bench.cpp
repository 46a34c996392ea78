// The "PROM File" merge tool's Generate against the console command of the
// same words: a TR6 .bit target with two added files (a .bin and a .bit),
// each converted once.  Generate runs create_flash_file on the GUI thread's
// interpreter after the sizes it already holds; the console's run is the
// same command evaluated from its words, the two taking turns.  Prints
// both times (best and median of the runs), their ratios (target: within
// 1.2x), the conversions the tool made and whether the outputs are equal.
//
//   gui_merge_bench [target MiB (30)] [runs (5)]
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/command_handlers.h"
#include "download/merge_file_dialog.h"
#include "gui/path_search.h"
#include "log/log.h"
#include "ui/interp.h"
#include "ui/message.h"
#include "ui/product.h"

namespace fs = std::filesystem;

namespace {

std::string Pattern(size_t n, uint32_t seed) {
  std::string v(n, '\0');
  uint32_t x = seed;
  for (char& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 16);
  }
  return v;
}

void Write(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// A TR6 bitstream: header lines, an empty line, records of a bit count and
// its bytes.
std::string RecordBit(const std::string& data) {
  std::string s = "# Architecture: tr6_4\n# Package: TR6L45BG256B\n";
  s += "# Bitstream CRC: 00000000000000000000000000000000\n# Transfer CRC: 00000000000000000000000000000000\n\n";
  s.reserve(s.size() + data.size() + data.size() / 2048 + 2);
  for (size_t pos = 0; pos < data.size(); pos += 4096) {
    const size_t n = std::min<size_t>(4096, data.size() - pos);
    const uint32_t bits = static_cast<uint32_t>(n * 8);
    s.push_back(static_cast<char>(bits >> 8));
    s.push_back(static_cast<char>(bits));
    s.append(data, pos, n);
  }
  return s;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class F>
double Seconds(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double mib = argc > 1 ? std::atof(argv[1]) : 30.0;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  char name[] = "gui_merge_bench";
  char* qargv[] = {name, nullptr};
  QApplication app(qargc, qargv);
  const fs::path stage = fs::canonical("/proc/self/exe").parent_path().parent_path() / "stage";
  setenv("ZR_ROOT", stage.c_str(), 1);
  InitRootDir((stage / "bin/qn_commands_prompt").c_str());
  RegisterMessageCatalogue();
  RegisterCommandTable();
  consoleEcho = false;

  const fs::path dir = fs::temp_directory_path() / ("qn_gui_merge_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const size_t target_bytes = static_cast<size_t>(mib * 1024 * 1024);
  Write(dir / "t.bit", RecordBit(Pattern(target_bytes, 1)));
  Write(dir / "d1.bin", Pattern(1 << 20, 2));
  Write(dir / "d2.bit", RecordBit(Pattern(1 << 20, 3)));

  dl_gui::MergeFile tool(QString::fromStdString(dir.string()));
  tool.findChild<QComboBox*>(QStringLiteral("rom_size_combo"))->setCurrentText(QStringLiteral("512M"));
  const double select = Seconds([&] { tool.setTargetFile("t.bit"); });
  const uint32_t end = tool.endAddress();
  const uint32_t second = (end + 0x10000u) & ~0xFFFFu;
  tool.ReceiveDatasFromHexdata(QStringLiteral("0x%1").arg(second, 0, 16), true, QStringLiteral("d1.bin"));
  tool.ReceiveDatasFromHexdata(QStringLiteral("0x10000"), false, QStringLiteral("d2.bit"));
  tool.setOutputFile(QStringLiteral("gui.bin"));
  const int before = tool.sizes().conversions();

  std::vector<double> gui_times, console_times;
  std::vector<std::string> words;
  tool.On_GenerateClicked();  // the words, and the page cache warm for both
  for (QString w : tool.lastCommandWords()) words.push_back(gui::toStdString(w));
  words[6] = "console.bin";
  for (int i = 0; i < 2 * runs; ++i) {
    // The two take turns going first.
    if ((i & 1) == (i / 2 & 1)) {
      gui_times.push_back(Seconds([&] { tool.On_GenerateClicked(); }));
      continue;
    }
    int rc = 0;
    console_times.push_back(Seconds([&] { rc = EvalTclWords(words); }));
    if (rc != 0) {
      std::fprintf(stderr, "the console command failed\n");
      return 1;
    }
  }
  const int after = tool.sizes().conversions();
  const bool same = fs::exists(dir / "gui.bin") && ReadAll(dir / "gui.bin") == ReadAll(dir / "console.bin");

  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  std::printf("command          %s\n", line.c_str());
  std::printf("target           %.1f MiB .bit (bin image %u bytes), added 1 MiB .bin and 1 MiB .bit\n", mib, end);
  std::printf("choose target    %7.3f s (its conversion)\n", select);
  std::printf("conversions      %d while adding, %d during %d Generate runs\n", before, after - before, runs + 1);
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double gui_best = *std::min_element(gui_times.begin(), gui_times.end());
  const double console_best = *std::min_element(console_times.begin(), console_times.end());
  std::printf("Generate         %7.3f s best, %7.3f s median of %d\n", gui_best, median(gui_times), runs);
  std::printf("console command  %7.3f s best, %7.3f s median of %d\n", console_best, median(console_times), runs);
  std::printf("ratio            %7.3f best, %7.3f median (target <= 1.2)\n", gui_best / console_best,
              median(gui_times) / median(console_times));
  std::printf("outputs          %s (%ju bytes)\n", same ? "equal" : "DIFFER",
              static_cast<uintmax_t>(fs::exists(dir / "gui.bin") ? fs::file_size(dir / "gui.bin") : 0));
  fs::current_path("/");
  fs::remove_all(dir);
  return same && after == before ? 0 : 1;
}
