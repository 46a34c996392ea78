// Shortcut schemas at size, offscreen, in a temporary HOME:
//   setupModelData of 20,000 records, spread over 200 menus and all under
//   one menu (each component looked up through the first-match index);
//   applyShortcuts of 2,000 registered actions over a schema of 20,000 rows
//   (reading the rows included).
// Prints the best of five runs of each and the peak RSS.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "gui/database_manager.h"
#include "gui/shortcut_names.h"
#include "gui/shortcuts_manager.h"
#include "gui/shortcuts_tree.h"

namespace {

// Keeps the smallest of five timings, so a run slowed by other load drops out. The callable runs
// five times on the same objects, so it must be repeatable.
double BestMs(const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    run();
    best = std::min(best, t.nsecsElapsed() / 1e6);
  }
  return best;
}

// Makes menus * per_menu records with distinct paths, but the keys cycle through F1 to F12, so
// many records share a shortcut: action 18 gets 18 % 12 + 1 = 7, Ctrl+Alt+F7.
QVariantList Records(int menus, int per_menu) {
  QVariantList out;
  out.reserve(menus * per_menu);
  for (int m = 0; m < menus; ++m)
    for (int a = 0; a < per_menu; ++a)
      out.append(QVariantMap{{gui::kCommandPathColumn, QString("Main Menu>Menu %1>Action %2").arg(m).arg(a)},
                             {gui::kShortcutColumn, QString("Ctrl+Alt+F%1").arg(a % 12 + 1)}});
  // The order is that of strings, not numbers: Action 10 comes before Action 2.
  std::sort(out.begin(), out.end(), [](const QVariant& x, const QVariant& y) {
    return x.toMap().value(gui::kCommandPathColumn).toString() < y.toMap().value(gui::kCommandPathColumn).toString();
  });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // HOME has to point here before the settings database is first opened, or the benchmark would
  // write into the user's own settings.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  gui::ShortcutsTreeModel model;
  const QVariantList spread = Records(200, 100), one_menu = Records(1, 20000);
  printf("setupModelData, 20000 records in 200 menus: %.1f ms\n", BestMs([&] { model.setupModelData(spread); }));
  printf("setupModelData, 20000 records in one menu:  %.1f ms\n", BestMs([&] { model.setupModelData(one_menu); }));

  gui::DatabaseManager& db = *gui::DatabaseManager::instance();
  gui::ShortcutsManager store;
  if (!store.copySchema(gui::kDefaultSchemaName, "Bench")) {
    fprintf(stderr, "no schema\n");
    return 1;
  }
  QList<QPair<QString, QString>> rows;
  for (const QVariant& r : spread) {
    const QVariantMap m = r.toMap();
    rows.append({m.value(gui::kCommandPathColumn).toString(), m.value(gui::kShortcutColumn).toString()});
  }
  if (!store.storeShortcuts("Bench", rows) || !store.setActiveSchema("Bench")) {
    fprintf(stderr, "schema not written\n");
    return 1;
  }
  // Registration passes raw pointers, so these owners must outlive the applyShortcuts runs.
  std::vector<std::unique_ptr<QAction>> actions;
  for (int i = 0; i < 2000; ++i) {
    actions.push_back(std::make_unique<QAction>(QString("Action %1").arg(i)));
    // Every tenth row, up to index 19990 of 20000. The path ties an action to its row, not its
    // text: i = 1 takes rows[10], which is Menu 0>Action 18.
    gui::ActionManager::registerAction(actions.back().get(), rows[i * 10].first);
  }
  printf("applyShortcuts, 2000 actions over 20000 rows: %.1f ms\n",
         BestMs([] { gui::ActionManager::applyShortcuts(); }));
  int bound = 0;
  for (const auto& a : actions) bound += !a->shortcut().isEmpty();
  printf("actions with a shortcut: %d\n", bound);
  (void)db;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Linux reports ru_maxrss in KiB. It is the peak of the whole process, setup included.
  printf("peak RSS %.1f MB\n", ru.ru_maxrss / 1024.0);
  // Only the bound count decides the exit status; the times are just printed.
  return bound == 2000 ? 0 : 1;
}
