#include "gui/ini_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "ui/product.h"

namespace gui {

namespace {

QMap<QString, IniSettings::Section> ReadSections(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
  return IniSettings::parse(QString::fromUtf8(file.readAll()));
}

}  // namespace

QString IniSettings::defaultFolder() {
  return QDir::homePath() + QStringLiteral("/.%1/%2").arg(QString::fromStdString(GetCompanyName()).toLower(),
                                                          QString::fromStdString(GetProductName()));
}

QString IniSettings::defaultFilePath() { return defaultFolder() + QStringLiteral("/settings.ini"); }

IniSettings::IniSettings(const QString& section, const QString& file_path) : section_(section), path_(file_path) {
  if (path_.isEmpty()) {
    path_ = defaultFilePath();
    if (!QFileInfo::exists(path_)) QDir().mkpath(defaultFolder());
  }
  sections_ = ReadSections(path_);
  current_ = sections_.value(section_);
}

QVariant IniSettings::value(const QString& key, const QVariant& default_value) const {
  auto it = current_.constFind(key);
  return it == current_.constEnd() ? default_value : it.value();
}

void IniSettings::setValue(const QString& key, const QVariant& value) { current_.insert(key, value); }

QMap<QString, IniSettings::Section> IniSettings::parse(const QString& text) {
  QMap<QString, Section> sections;
  QString name;
  Section entries;
  bool in_section = false;
  auto finish = [&] {
    if (in_section && !entries.isEmpty()) sections.insert(name, entries);
    entries.clear();
  };
  const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("##"))) {
      finish();
      name = line;
      name.remove(QStringLiteral("##"));
      in_section = true;
      continue;
    }
    if (!in_section || line.isEmpty()) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      entries.insert(line, line);
    else
      entries.insert(line.left(eq), line.mid(eq + 1));
  }
  finish();
  return sections;
}

QString IniSettings::format(const QMap<QString, Section>& sections) {
  QString text;
  for (auto s = sections.constBegin(); s != sections.constEnd(); ++s) {
    if (s.value().isEmpty()) continue;
    text += QStringLiteral("##%1\n").arg(s.key());
    for (auto e = s.value().constBegin(); e != s.value().constEnd(); ++e)
      text += QStringLiteral("\t%1=%2\n").arg(e.key(), e.value().toString());
  }
  return text;
}

bool IniSettings::save() {
  // Another store may have saved its own section since this one was read.
  QMap<QString, Section> sections = ReadSections(path_);
  if (!section_.isEmpty() && !current_.isEmpty()) sections.insert(section_, current_);
  sections_ = sections;
  const QString text = format(sections);
  if (text.isEmpty()) return true;
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}

}  // namespace gui
