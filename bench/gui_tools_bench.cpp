// The download window's tools on large inputs, one case each.
//
//   gui_tools_bench [--mib N] [--dir FOLDER] [case ...]
//
// Cases (all by default):
//   dualboot_bin        the dual-boot bin merge of the window's
//                       DualBootModeMergeBinFiles (its checks and writer,
//                       no window): a default of 0xC0000 bytes, the golden
//                       image at 0x100000, an image of N MiB (default 64)
//   dualboot_bin_slot   the same through the slot's body on a window
//                       (offscreen without an X display), the save dialog
//                       and the result box answered at once
//
// Prints per case: wall time, the image's size and its MB/s, and the peak
// resident memory above the resident memory before the case (the peak is
// reset through /proc/self/clear_refs first).  Inputs are written in blocks
// into the folder (default: a temporary folder, removed at the end).
//
// A case is a name and a function in kCases; it gets the options and the
// folder and fills a Figures.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "download/dualboot_bin_merge.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  uint64_t mib = 64;
  fs::path dir;
};

struct Figures {
  bool ok = false;
  double seconds = 0;
  uint64_t bytes = 0;   // bytes written
  std::string note;
};

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  while (in >> k) {
    if (k == key) {
      long kb = 0;
      in >> kb;
      return kb;
    }
    std::getline(in, k);
  }
  return 0;
}

// Resets the peak resident memory to the current one; false when the
// kernel does not offer it.
bool ResetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return static_cast<bool>(f);
}

// A file of `n` bytes of a pattern, written in blocks.
bool WritePattern(const fs::path& p, uint64_t n, uint8_t seed) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return false;
  std::vector<uint8_t> block(1 << 20);
  uint64_t done = 0;
  while (done < n) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(block.size(), n - done));
    for (size_t i = 0; i < k; ++i) block[i] = static_cast<uint8_t>(seed + (done + i) * 13 + ((done + i) >> 10));
    if (std::fwrite(block.data(), 1, k, f) != k) {
      std::fclose(f);
      return false;
    }
    done += k;
  }
  return std::fclose(f) == 0;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr uint32_t kGoldenAddr = 0x100000;
constexpr uint64_t kDefaultSize = 0xC0000;

bool DualBootInputs(const Options& o, fs::path& def, fs::path& gold, uint64_t& image) {
  image = o.mib << 20;
  if (image <= kGoldenAddr) return false;
  def = o.dir / "default.bin";
  gold = o.dir / "golden.bin";
  if (!fs::exists(def) && !WritePattern(def, kDefaultSize, 3)) return false;
  if ((!fs::exists(gold) || fs::file_size(gold) != image - kGoldenAddr) && !WritePattern(gold, image - kGoldenAddr, 9))
    return false;
  return true;
}

Figures DualBootBin(const Options& o) {
  Figures r;
  fs::path def, gold;
  uint64_t image = 0;
  if (!DualBootInputs(o, def, gold, image)) {
    r.note = "inputs not written";
    return r;
  }
  const fs::path out = o.dir / "image.bin";
  const auto t0 = Clock::now();
  dl_gui::DualBootBinPlan plan;
  dl_gui::DualBootBinError e = dl_gui::PlanDualBootBinImage(def.string(), gold.string(), kGoldenAddr, plan);
  if (e == dl_gui::DualBootBinError::kNone) e = dl_gui::WriteDualBootBinImage(plan, def.string(), gold.string(), out.string());
  r.seconds = Since(t0);
  r.ok = e == dl_gui::DualBootBinError::kNone && fs::file_size(out) == image;
  r.bytes = r.ok ? image : 0;
  if (!r.ok) r.note = "merge failed (" + std::to_string(static_cast<int>(e)) + ")";
  fs::remove(out);
  return r;
}

QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_tools_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = nullptr;
  if (!app) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(argc, argv);
  }
  return *app;
}

Figures DualBootBinSlot(const Options& o) {
  Figures r;
  fs::path def, gold;
  uint64_t image = 0;
  if (!DualBootInputs(o, def, gold, image)) {
    r.note = "inputs not written";
    return r;
  }
  App();
  const fs::path out = o.dir / "slot image.bin";
  QWidget window;
  window.resize(400, 200);
  window.show();
  QString box_text;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* d = qobject_cast<QFileDialog*>(w)) {
        d->setOption(QFileDialog::DontConfirmOverwrite);
        d->setDirectory(QString::fromStdString(o.dir.string()));
        if (auto* e = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          e->setText(QString::fromStdString(out.filename().string()));
        static_cast<QDialog*>(d)->accept();
      } else if (auto* b = qobject_cast<QMessageBox*>(w)) {
        box_text = b->text();
        if (QAbstractButton* ok = b->button(QMessageBox::Ok)) ok->click();
      }
    }
  });
  answer.start();
  const auto t0 = Clock::now();
  const dl_gui::DualBootBinError e = dl_gui::RunDualBootBinMerge(
      &window, QStringLiteral("0x100000"), QString::fromStdString(def.string()), QString::fromStdString(gold.string()));
  r.seconds = Since(t0);
  r.ok = e == dl_gui::DualBootBinError::kNone && fs::exists(out) && fs::file_size(out) == image;
  r.bytes = r.ok ? image : 0;
  r.note = box_text.toStdString();
  fs::remove(out);
  return r;
}

struct Case {
  const char* name;
  std::function<Figures(const Options&)> run;
  bool needs_app;  // the QApplication is made before the baseline is taken
};

const Case kCases[] = {
    {"dualboot_bin", DualBootBin, false},
    {"dualboot_bin_slot", DualBootBinSlot, true},
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> wanted;
  bool own_dir = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mib" && i + 1 < argc) {
      o.mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
      own_dir = false;
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: gui_tools_bench [--mib N] [--dir FOLDER] [case ...]\ncases:");
      for (const Case& c : kCases) std::printf(" %s", c.name);
      std::printf("\n");
      return 0;
    } else {
      wanted.push_back(a);
    }
  }
  if (own_dir) {
    char tmpl[] = "/tmp/gui_tools_bench_XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      return 1;
    }
    o.dir = tmpl;
  }
  fs::create_directories(o.dir);
  int failures = 0;
  for (const Case& c : kCases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    if (c.needs_app) App();
    const long base_kb = StatusKb("VmRSS:");
    const bool reset = ResetPeak();
    const Figures f = c.run(o);
    const long peak_kb = StatusKb("VmHWM:");
    const double over_mb = reset ? (peak_kb - base_kb) / 1024.0 : -1;
    std::printf("%-20s %s  %7.3f s  %8.1f MiB  %8.1f MB/s  peak over baseline %6.1f MB%s%s\n", c.name,
                f.ok ? "ok  " : "FAIL", f.seconds, f.bytes / 1048576.0,
                f.seconds > 0 ? f.bytes / 1e6 / f.seconds : 0.0, over_mb, f.note.empty() ? "" : "  ",
                f.note.c_str());
    failures += !f.ok;
  }
  if (own_dir) fs::remove_all(o.dir);
  return failures ? 1 : 0;
}
