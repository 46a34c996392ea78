#include "gui/gui_debug_modes.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QStringList>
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

// Caller holds the lock.  The file's rules: lines (at most 1023 characters,
// Latin-1, trimmed) are skipped up to one that begins with "[Debugmodes]" in
// any case; after it, a line that splits at its '=' signs into exactly two
// parts is a switch: the name is the first part trimmed, the value the second
// trimmed and stripped of one trailing ';', '.' or ','.  The switch is on
// unless that value is "0"; a later line of the same name wins.  Every other
// line, later section headers included, is ignored.
void Load(Store& s, const QString& path) {
  s.loaded = true;
  s.path = path.isEmpty() ? DefaultPath() : path;
  s.enabled.clear();
  QFile file(s.path);
  if (!file.open(QIODevice::ReadOnly)) return;
  bool in_section = false;
  while (!file.atEnd()) {
    QByteArray raw = file.readLine(1024);
    if (raw.isEmpty() && !file.atEnd()) break;  // a read error ends the list
    const QString line = QString::fromLatin1(raw).trimmed();
    if (!in_section) {
      in_section = line.startsWith(QLatin1String("[Debugmodes]"), Qt::CaseInsensitive);
      continue;
    }
    if (!line.contains(QLatin1Char('='))) continue;
    const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
    if (parts.size() != 2) continue;
    const QString key = parts[0].trimmed();
    QString value = parts[1].trimmed();
    if (value.endsWith(QLatin1Char(';')) || value.endsWith(QLatin1Char('.')) || value.endsWith(QLatin1Char(',')))
      value.chop(1);
    if (value == QLatin1String("0"))
      s.enabled.remove(key);
    else
      s.enabled.insert(key);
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
