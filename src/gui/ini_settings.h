// The per-user settings store of the windows: one text file, settings.ini,
// in "~/.<maker>/<product>/", with named sections of key/value entries:
//
//   ##<section>
//   \t<key>=<value>
//
// A store object is short-lived and opened for one section: it reads the
// whole file when constructed; save() re-reads the file and replaces only
// this object's section, so stores of other sections saved meanwhile are
// kept.  The file is written as UTF-8 through a temporary file that replaces
// it whole.  GUI thread only.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

namespace gui {

class IniSettings {
 public:
  using Section = QMap<QString, QVariant>;

  // An empty path selects the default file (its folder is created when the
  // file does not exist yet).
  explicit IniSettings(const QString& section, const QString& file_path = QString());

  QVariant value(const QString& key, const QVariant& default_value = QVariant()) const;
  void setValue(const QString& key, const QVariant& value);
  // The working copy of the section: callers may read, clear and fill it.
  Section& values() { return current_; }
  const Section& values() const { return current_; }
  // Every section read from the file (sorted by name).
  const QMap<QString, Section>& sections() const { return sections_; }
  const QString& filePath() const { return path_; }

  // Writes the file; false when it could not be written.  Nothing is
  // written (true) when no section has entries.
  bool save();

  // "~/.<maker in lower case>/<product>" and its settings.ini.
  static QString defaultFolder();
  static QString defaultFilePath();

  // The sections of a file's text (lines before the first "##" header are
  // ignored; a value is the text after the first "=").
  static QMap<QString, Section> parse(const QString& text);
  static QString format(const QMap<QString, Section>& sections);

 private:
  QString section_;
  QString path_;
  QMap<QString, Section> sections_;
  Section current_;
};

}  // namespace gui
