/*
 * Turns one included table of provider, kind and path rows into icon lookups. Each provider getter
 * holds a function-local static set built from its own rows, so returned references last until
 * static destruction. The resources are registered before an icon is built.
 */
#include "gui/icons.h"

#include <map>

// The compiled pictures; a static library's resources must be pulled in.
static void InitIconResources() {
  // Q_INIT_RESOURCE must be used outside a namespace, so this function stays at global scope; the
  // static runs it once.
  static const bool done = [] {
    Q_INIT_RESOURCE(qn_gui_icons);
    return true;
  }();
  (void)done;
}

namespace gui {

namespace {

enum Provider { Tool, File, Edit, Run, Flow };

struct Row {
  Provider provider;
  int kind;
  const char* path;
};

const Row kRows[] = {
#define QN_ICON_ROW(provider, kind, path) {provider, kind, path},
#include "gui/icon_table.inc"
#undef QN_ICON_ROW
};

constexpr const char* kWindowIconPath = ":/icons/logo/ico_window.png";

struct IconSet {
  QIcon null_icon;
  std::map<QString, QIcon> by_path;
  // Points into by_path, whose nodes stay put as entries are added; a copied set would still point
  // into its source.
  std::map<int, const QIcon*> by_kind;

  explicit IconSet(Provider p) {
    InitIconResources();
    for (const Row& r : kRows) {
      if (r.provider != p) continue;
      const QString path = QString::fromUtf8(r.path);
      auto it = by_path.find(path);
      if (it == by_path.end()) it = by_path.emplace(path, QIcon(path)).first;
      // If a provider's rows repeat a kind, the last row wins.
      by_kind[r.kind] = &it->second;
    }
  }
  const QIcon& get(int kind) const {
    auto it = by_kind.find(kind);
    return it == by_kind.end() ? null_icon : *it->second;
  }
};

}  // namespace

const QIcon& getToolIcon(int kind) {
  static const IconSet set(Tool);
  return set.get(kind);
}
const QIcon& getFileIcon(int kind) {
  static const IconSet set(File);
  return set.get(kind);
}
const QIcon& getEditIcon(int kind) {
  static const IconSet set(Edit);
  return set.get(kind);
}
const QIcon& getRunIcon(int kind) {
  static const IconSet set(Run);
  return set.get(kind);
}
const QIcon& getFlowIcon(int kind) {
  static const IconSet set(Flow);
  return set.get(kind);
}
const QIcon& getWindowIcon() {
  InitIconResources();
  static const QIcon icon(QString::fromUtf8(kWindowIconPath));
  return icon;
}

void loadIconResources() { InitIconResources(); }

QStringList iconResourcePaths() {
  QStringList paths;
  // A path shared by several rows is listed once, where it first appears.
  for (const Row& r : kRows)
    if (!paths.contains(QString::fromUtf8(r.path))) paths << QString::fromUtf8(r.path);
  paths << QString::fromUtf8(kWindowIconPath);
  return paths;
}

}  // namespace gui
