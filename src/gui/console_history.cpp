/*
 * Loads the stored lines when a history is built, lets the user step through them and complete a
 * first word, and writes them back on destruction. The cursor index_ runs from 0, the oldest line,
 * to entries_.size(), the place behind the newest, where loading and add leave it. previous and
 * next move it by one and give an empty string at the ends.
 */
#include "gui/console_history.h"

#include <set>

#include "gui/ini_settings.h"
#include "log/log.h"
#include "ui/cmd_registry.h"
#include "ui/shell/console_shell.h"

namespace gui {

const char* const ConsoleHistory::kSection = "CmdHistory";

namespace {
bool HoldsSecret(const QString& line) { return HasSecretOptions(line.toStdString()); }
}  // namespace

ConsoleHistory::ConsoleHistory() {
  for (const std::string& name : GetListedCommandNames()) words_ << QString::fromStdString(name);
  for (const std::string& name : TclBuiltinWords()) words_ << QString::fromStdString(name);
  words_ << QStringLiteral("clr") << QStringLiteral("clear") << QStringLiteral("clh") << QStringLiteral("clrh")
         << QStringLiteral("H") << QStringLiteral("h");
  IniSettings store(QString::fromUtf8(kSection));
  // The keys run from key_0 without a gap, so the entries read bound the walk;
  // a set finds repeated lines of a long stored history in one pass.
  QSet<QString> seen;
  const int present = store.values().size();
  for (int i = 0; i < present; ++i) {
    const QVariant v = store.value(QStringLiteral("key_%1").arg(i));
    if (!v.isValid() || v.toString() == QLatin1String("--")) break;
    const QString line = v.toString();
    // A skipped line does not end the walk; of repeated lines the oldest place is kept.
    if (line.trimmed().isEmpty() || seen.contains(line) || HoldsSecret(line)) continue;
    seen.insert(line);
    entries_ << line;
  }
  while (entries_.size() > kMaxEntries) entries_.removeFirst();
  index_ = entries_.size();
}

ConsoleHistory::~ConsoleHistory() { save(); }

void ConsoleHistory::add(const QString& command) {
  if (command.trimmed().isEmpty()) return;
  // A line entered again moves to the end: a, b, c plus a gives b, c, a.
  entries_.removeOne(command);
  entries_ << command;
  if (entries_.size() > kMaxEntries) entries_.removeFirst();
  index_ = entries_.size();
}

QString ConsoleHistory::previous() {
  if (!entries_.isEmpty() && index_ > 0 && index_ <= entries_.size()) return entries_.at(--index_);
  return QString();
}

QString ConsoleHistory::next() {
  if (!entries_.isEmpty() && index_ >= 0 && index_ < entries_.size()) {
    ++index_;
    // With three entries, stepping from 2 to 3 returns an empty string, and previous then gives
    // the newest line again.
    return index_ == entries_.size() ? QString() : entries_.at(index_);
  }
  return QString();
}

QStringList ConsoleHistory::candidates(const QString& line) const {
  if (line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 2) return {};
  std::set<QString> found;
  for (const QString& w : words_)
    if (w.startsWith(line)) found.insert(w);
  return QStringList(found.begin(), found.end());
}

void ConsoleHistory::save() const {
  IniSettings store(QString::fromUtf8(kSection));
  store.values().clear();
  // Counts only the lines written, so a line left out makes no gap in the keys.
  int n = 0;
  for (const QString& line : entries_)
    if (!HoldsSecret(line)) store.setValue(QStringLiteral("key_%1").arg(n++), line);
  store.setValue(QStringLiteral("key_%1").arg(n), QStringLiteral("--"));
  store.save();
}

}  // namespace gui
