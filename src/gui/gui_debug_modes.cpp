#include "gui/gui_debug_modes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <cstdlib>
#include <mutex>

#include "ui/product.h"

namespace gui {

namespace {

struct Store {
  std::mutex lock;
  bool loaded = false;
  QString path;
  QSet<QString> enabled;
};

Store& TheStore() {
  static Store store;
  return store;
}

QString DefaultPath() {
  const char* root = std::getenv("ZR_ROOT");
  if (root && *root) return QString::fromStdString(GetRootDir()) + QStringLiteral("bin/guidebug.ini");
  QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                             : QString::fromStdString(GetRootDir()) + QStringLiteral("bin");
  return dir + QStringLiteral("/guidebug.ini");
}

bool IsTrueText(const QString& value) {
  const QString v = value.trimmed().toLower();
  return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes") ||
         v == QLatin1String("on");
}

// Caller holds the lock.
void Load(Store& s, const QString& path) {
  s.loaded = true;
  s.path = path.isEmpty() ? DefaultPath() : path;
  s.enabled.clear();
  QFile file(s.path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QTextStream in(&file);
  bool in_section = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      in_section = line.mid(1, line.size() - 2).trimmed() == QLatin1String("Debugmodes");
      continue;
    }
    if (!in_section) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (IsTrueText(line.mid(eq + 1)))
      s.enabled.insert(key);
    else
      s.enabled.remove(key);
  }
}

}  // namespace

bool GuiDebugModes::isEnabled(const QString& name) {
  if (name.isEmpty()) return false;
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.loaded) Load(s, QString());
  return s.enabled.contains(name);
}

QString GuiDebugModes::filePath() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.loaded ? s.path : DefaultPath();
}

void GuiDebugModes::reload(const QString& path) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  Load(s, path);
}

}  // namespace gui
