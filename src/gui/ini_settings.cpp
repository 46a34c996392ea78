#include "gui/ini_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "ui/message.h"
#include "ui/product.h"

namespace gui {

namespace {

// ---- text checks and escapes -------------------------------------------------------

// True when the bytes are UTF-8 without a NUL byte.
bool IsText(const char* p, qsizetype n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The bytes start, after blanks, with the header marker "##".
bool StartsAsHeader(const QByteArray& line) {
  int i = 0;
  while (i < line.size() && IsBlankByte(line.at(i))) ++i;
  return i + 1 < line.size() && line.at(i) == '#' && line.at(i + 1) == '#';
}

bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// The plain form "key=value" reads back as written.
bool PlainFormHolds(const QString& key, const QString& value) {
  if (key.startsWith(QLatin1Char('\\')) || key.startsWith(QLatin1String("##")) || key.contains(QLatin1Char('=')))
    return false;
  // The line is trimmed at both ends when read.
  if (!key.isEmpty() && key.front().isSpace()) return false;
  if (!value.isEmpty() && value.back().isSpace()) return false;
  for (const QChar c : key)
    if (IsControl(c)) return false;
  for (const QChar c : value)
    if (IsControl(c) && c != QLatin1Char('\t')) return false;
  return true;
}

QString Hex(uint value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

// Escapes a key or value of an escaped entry: backslash, line ends, tabs,
// other control characters, "=" and blanks at either end.
QString Escape(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool at_end = i == 0 || i == text.size() - 1;
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); continue;
      case '\n': out += QLatin1String("\\n"); continue;
      case '\r': out += QLatin1String("\\r"); continue;
      case '\t': out += QLatin1String("\\t"); continue;
      case '=': out += QLatin1String("\\x3d"); continue;
      default: break;
    }
    if (IsControl(c))
      out += QLatin1String("\\x") + Hex(c.unicode(), 2);
    else if (at_end && c.isSpace())
      out += QLatin1String("\\u") + Hex(c.unicode(), 4);
    else
      out += c;
  }
  return out;
}

int HexValue(const QString& text, int from, int digits) {
  if (from + digits > text.size()) return -1;
  bool ok = false;
  const int v = text.mid(from, digits).toInt(&ok, 16);
  return ok ? v : -1;
}

// The inverse of Escape; an unknown or broken escape stays as it stands.
QString Unescape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\\') || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const QChar n = text[i + 1];
    int v = -1;
    int used = 1;
    if (n == QLatin1Char('\\')) v = '\\';
    else if (n == QLatin1Char('n')) v = '\n';
    else if (n == QLatin1Char('r')) v = '\r';
    else if (n == QLatin1Char('t')) v = '\t';
    else if (n == QLatin1Char('x')) v = HexValue(text, i + 2, 2), used = 3;
    else if (n == QLatin1Char('u')) v = HexValue(text, i + 2, 4), used = 5;
    if (v < 0) {
      out += c;
      continue;
    }
    out += QChar(static_cast<ushort>(v));
    i += used;
  }
  return out;
}

// ---- the process's copy of each settings file ----------------------------------------

// What the disk showed of a file when it was last read or written.
struct Stamp {
  bool exists = false;
  int kind = 0;  // 1 plain file, 2 folder, 3 anything else
  int64_t size = -1;
  int64_t mtime = 0;
  bool operator==(const Stamp& o) const {
    return exists == o.exists && kind == o.kind && size == o.size && mtime == o.mtime;
  }
};

Stamp StampOf(const QString& path) {
  namespace fs = std::filesystem;
  const fs::path p(QFile::encodeName(path).toStdString());
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  Stamp s;
  if (ec || !fs::exists(st)) return s;
  s.exists = true;
  s.kind = fs::is_regular_file(st) ? 1 : fs::is_directory(st) ? 2 : 3;
  if (s.kind == 1) {
    const auto size = fs::file_size(p, ec);
    s.size = ec ? -1 : static_cast<int64_t>(size);
  }
  const auto time = fs::last_write_time(p, ec);
  if (!ec) s.mtime = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return s;
}

void ReportFile(const QString& path, const QString& reason) {
  const QByteArray p = path.toUtf8();
  const QByteArray r = reason.toUtf8();
  ReportMessage(MSG_GUI, 8002, p.constData(), r.constData());
}

// A file changed less than this before it was read may change again within
// the clock's step without a new stamp: its copy is not trusted.
constexpr int64_t kRacyNs = 2'000'000'000;

int64_t FileClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::filesystem::file_time_type::clock::now().time_since_epoch())
      .count();
}

// A file refused when read is first read while a window is being built,
// before it is connected to the log: the report waits for the event loop
// (at once without an application).
void ReportSoon(const QString& path, const QString& reason) {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QTimer::singleShot(0, app, [path, reason] { ReportFile(path, reason); });
    return;
  }
  ReportFile(path, reason);
}

struct FileState {
  bool known = false;
  // The stamp is older than kRacyNs at the read: an equal stamp means the
  // same bytes.
  bool trusted = false;
  Stamp stamp;
  // Set when the file exists but was not read: it is never rewritten.
  QString refused;
  IniSettings::Content content;
};

// The one owner of the settings files' contents in this process.
class SettingsFiles {
 public:
  static SettingsFiles& instance() {
    static SettingsFiles files;
    return files;
  }

  // The file's content, read on first use and again only when the file
  // changed on disk since it was last read or written.
  FileState state(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return refresh(path);
  }

  // Puts section (when it has entries) into the file and writes it.
  bool save(const QString& path, const QString& section, const IniSettings::Section& values,
            QMap<QString, IniSettings::Section>* sections_out) {
    std::lock_guard<std::mutex> lock(mutex_);
    FileState& state = refresh(path);
    if (!state.refused.isEmpty()) {
      ReportFile(path, state.refused + QStringLiteral("; the settings are not saved"));
      return false;
    }
    IniSettings::Content content = state.content;
    if (!section.isEmpty() && !values.isEmpty()) content.sections.insert(section, values);
    *sections_out = content.sections;
    const QByteArray bytes = IniSettings::format(content);
    if (bytes.isEmpty()) return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      // The save file names no cause for a file it may not replace: opening
      // the file itself for appending (which changes nothing) names it.
      QString reason = file.errorString();
      QFile probe(path);
      if (probe.exists() && !probe.open(QIODevice::WriteOnly | QIODevice::Append)) reason = probe.errorString();
      ReportFile(path, reason + QStringLiteral("; the settings are not saved"));
      return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
      ReportFile(path, file.errorString() + QStringLiteral("; the settings are not saved"));
      return false;
    }
    state.content = std::move(content);
    state.stamp = StampOf(path);
    state.trusted = false;
    return true;
  }

  // Reports a folder that could not be made, once.
  void makeFolder(const QString& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (QDir().mkpath(folder) || !failed_folders_.insert(folder).second) return;
    const QByteArray f = folder.toUtf8();
    ReportMessage(MSG_GUI, 8005, f.constData());
  }

 private:
  FileState& refresh(const QString& path) {
    FileState& state = files_[path];
    const Stamp now = StampOf(path);
    if (state.known && state.stamp == now && state.trusted) return state;
    const bool same_file = state.known && state.stamp == now;
    const QString refused_before = state.refused;
    state = FileState{};
    state.known = true;
    state.stamp = now;
    state.trusted = FileClockNow() - now.mtime >= kRacyNs;
    if (!now.exists) return state;
    if (now.kind == 2) {
      state.refused = QStringLiteral("It is a folder, not a settings file");
    } else if (now.kind != 1) {
      state.refused = QStringLiteral("It is not a plain file");
    } else if (now.size > IniSettings::kMaxFileBytes) {
      state.refused = QStringLiteral("It holds %1 bytes, more than the %2 a settings file may hold")
                          .arg(now.size)
                          .arg(IniSettings::kMaxFileBytes);
    } else {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        state.refused = file.errorString();
      } else {
        // The size is checked again on the bytes read: the file may grow.
        const QByteArray bytes = file.read(IniSettings::kMaxFileBytes + 1);
        if (file.error() != QFileDevice::NoError)
          state.refused = file.errorString();
        else if (bytes.size() > IniSettings::kMaxFileBytes)
          state.refused = QStringLiteral("It holds more than the %1 bytes a settings file may hold")
                              .arg(IniSettings::kMaxFileBytes);
        else
          state.content = IniSettings::parse(bytes);
      }
    }
    if (!state.refused.isEmpty()) {
      state.content = IniSettings::Content{};
      // A refused file read again unchanged is not reported again.
      if (!same_file || state.refused != refused_before)
        ReportSoon(path, state.refused + QStringLiteral("; its settings are not used"));
    }
    return state;
  }

  std::mutex mutex_;
  std::map<QString, FileState> files_;
  std::set<QString> failed_folders_;
};

}  // namespace

QString IniSettings::defaultFolder() {
  return QDir::homePath() + QStringLiteral("/.%1/%2").arg(QString::fromStdString(GetCompanyName()).toLower(),
                                                          QString::fromStdString(GetProductName()));
}

QString IniSettings::defaultFilePath() { return defaultFolder() + QStringLiteral("/settings.ini"); }

IniSettings::IniSettings(const QString& section, const QString& file_path) : section_(section), path_(file_path) {
  if (path_.isEmpty()) {
    path_ = defaultFilePath();
    if (!QFileInfo::exists(path_)) SettingsFiles::instance().makeFolder(defaultFolder());
  }
  sections_ = SettingsFiles::instance().state(path_).content.sections;
  current_ = sections_.value(section_);
}

QVariant IniSettings::value(const QString& key, const QVariant& default_value) const {
  auto it = current_.constFind(key);
  return it == current_.constEnd() ? default_value : it.value();
}

void IniSettings::setValue(const QString& key, const QVariant& value) { current_.insert(key, value); }

int IniSettings::count(const QString& key, int limit) const {
  bool ok = false;
  const qlonglong n = value(key).toString().trimmed().toLongLong(&ok);
  if (!ok || n < 0 || n > INT_MAX) return 0;
  return static_cast<int>(std::min<qlonglong>({n, static_cast<qlonglong>(current_.size()), qlonglong{limit}}));
}

IniSettings::Content IniSettings::parse(const QByteArray& bytes) {
  Content content;
  QString name;
  Section entries;
  enum { kNone, kSection, kKeptSection } where = kNone;
  QByteArray kept_section;
  auto finish = [&] {
    if (where == kSection && !entries.isEmpty()) content.sections.insert(name, entries);
    if (where == kKeptSection) content.kept_sections.append(kept_section);
    entries.clear();
    kept_section.clear();
  };
  const char* data = bytes.constData();
  const qsizetype size = bytes.size();
  for (qsizetype start = 0; start < size;) {
    qsizetype end = start;
    while (end < size && data[end] != '\n') ++end;
    const qsizetype length = end - start;
    const char* p = data + start;
    start = end + 1;
    if (length == 0) continue;
    if (!IsText(p, length)) {
      const QByteArray raw(p, static_cast<int>(length));
      if (StartsAsHeader(raw)) {
        finish();
        where = kKeptSection;
        kept_section = raw;
      } else if (where == kKeptSection) {
        kept_section += '\n' + raw;
      } else if (where == kSection) {
        content.kept_lines[name].append(raw);
      }
      continue;
    }
    const QString line = QString::fromUtf8(p, static_cast<int>(length)).trimmed();
    if (line.startsWith(QLatin1String("##"))) {
      finish();
      name = line;
      name.remove(QStringLiteral("##"));
      where = kSection;
      continue;
    }
    if (where == kKeptSection) {
      kept_section += '\n' + QByteArray(p, static_cast<int>(length));
      continue;
    }
    if (where != kSection || line.isEmpty()) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
      entries.insert(line, line);
    else if (line.startsWith(QLatin1Char('\\')))
      entries.insert(Unescape(line.mid(1, eq - 1)), Unescape(line.mid(eq + 1)));
    else
      entries.insert(line.left(eq), line.mid(eq + 1));
  }
  finish();
  return content;
}

QString IniSettings::formatEntry(const QString& key, const QString& value) {
  if (PlainFormHolds(key, value)) return key + QLatin1Char('=') + value;
  return QLatin1Char('\\') + Escape(key) + QLatin1Char('=') + Escape(value);
}

QByteArray IniSettings::format(const Content& content) {
  QByteArray out;
  for (const QByteArray& kept : content.kept_sections) out += kept + '\n';
  QStringList names = content.sections.keys();
  for (auto it = content.kept_lines.constBegin(); it != content.kept_lines.constEnd(); ++it)
    if (!content.sections.contains(it.key()) && !it.value().isEmpty()) names << it.key();
  std::sort(names.begin(), names.end());
  bool any = false;
  for (const QString& name : names) {
    const Section entries = content.sections.value(name);
    const QList<QByteArray> kept = content.kept_lines.value(name);
    if (entries.isEmpty() && kept.isEmpty()) continue;
    if (!entries.isEmpty()) any = true;
    QString text = QStringLiteral("##%1\n").arg(name);
    for (auto e = entries.constBegin(); e != entries.constEnd(); ++e)
      text += QLatin1Char('\t') + formatEntry(e.key(), e.value().toString()) + QLatin1Char('\n');
    out += text.toUtf8();
    for (const QByteArray& line : kept) out += line + '\n';
  }
  // Only damage and no entry: there is nothing of this program's to write.
  if (!any) return QByteArray();
  return out;
}

bool IniSettings::save() { return SettingsFiles::instance().save(path_, section_, current_, &sections_); }

}  // namespace gui
