// The per-user settings store of the windows: one text file, settings.ini,
// in "~/.<maker>/<product>/", with named sections of key/value entries:
//
//   ##<section>
//   \t<key>=<value>
//
// A store object is short-lived and opened for one section.  The file is
// read once per process: every store of a file shares one copy of its
// content, read again only when the file changed on disk since (another
// program saved it).  save() replaces only this object's section in that
// copy, so stores of other sections saved meanwhile are kept, and writes
// the file as UTF-8 through a temporary file that replaces it whole.
//
// Damage is kept, never spread: a line that is not text (a NUL byte, bytes
// that are not UTF-8) is written back unchanged with its section, and a
// section whose header line is not text is written back whole.  A key or
// value that the plain form cannot hold (a line break, a control
// character, blanks where the line is trimmed, "=" or a leading "##" in a
// key, a key starting with "\") is written as an escaped entry: "\" before
// the key, then key and value with "\\", "\n", "\r", "\t", "\xHH" and
// "\uHHHH" escapes.  Program keys never start with "\", so a file without
// such entries reads exactly as before.
//
// A settings file that is a folder or no plain file, that cannot be read,
// or that is larger than kMaxFileBytes is reported (GUI-8002, naming the
// file and the reason; from the event loop, so that the window being built
// shows it) and gives empty stores; it is never rewritten.  A save that
// fails is reported the same way, at once.  GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <climits>
#include <cstdint>

namespace gui {

class IniSettings {
 public:
  using Section = QMap<QString, QVariant>;

  // A settings file larger than this is refused (it is not read and not
  // rewritten).
  static constexpr int64_t kMaxFileBytes = 8 * 1024 * 1024;

  // What one file holds.
  struct Content {
    // Every readable section (with at least one entry), sorted by name.
    QMap<QString, Section> sections;
    // Lines of a section that are not text, in file order, written back
    // unchanged after the section's entries.
    QMap<QString, QList<QByteArray>> kept_lines;
    // Sections whose header line is not text, each the bytes of its lines
    // joined by "\n", written back unchanged before the readable sections.
    QList<QByteArray> kept_sections;
  };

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

  // The stored count under key, bounded: a value that is not a whole
  // number from 0 to 2^31-1 gives 0, and the count never exceeds the
  // number of entries of the section nor limit (the rows of the table it
  // fills, when it has a limit).  Loops over "<name>.size" counts use this.
  int count(const QString& key, int limit = INT_MAX) const;

  // Writes the file; false (reported) when it could not be written or was
  // refused when read.  Nothing is written (true) when no section has
  // entries.
  bool save();

  // "~/.<maker in lower case>/<product>" and its settings.ini.
  static QString defaultFolder();
  static QString defaultFilePath();

  // The content of a file's bytes (lines before the first "##" header are
  // ignored; a value is the text after the first "=").
  static Content parse(const QByteArray& bytes);
  // The bytes of a content; empty when no section has entries or kept
  // lines.
  static QByteArray format(const Content& content);
  // One entry line without its leading tab and line end: "key=value", or
  // the escaped form when the plain one would not read back as written.
  static QString formatEntry(const QString& key, const QString& value);

 private:
  QString section_;
  QString path_;
  QMap<QString, Section> sections_;
  Section current_;
};

}  // namespace gui
