/*
 * Turns values into Tcl words and joins them into one recordable command line. quoteValue asks the
 * check for the wanted enclosure whether a value may stand there unchanged, and hands it to
 * escapeTclWord when it may not. composeRecordLine sends the id and the option values through
 * quoteValue. The remaining functions are independent conversions for state and path texts;
 * nothing here keeps state between calls.
 */
#include "gui/record_line.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace gui {

namespace {

bool HasLineBreak(const QString& v) { return v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')); }

// Tcl still substitutes $, [ and backslashes inside double quotes, so a value with one of them is
// refused. Braces and spaces are plain characters there, and an empty value fits as "".
bool FitsQuotes(const QString& v) {
  for (QChar c : v)
    if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      return false;
  return !HasLineBreak(v);
}

// Braces hold a value whose braces balance (as Tcl counts them: a brace
// after a backslash does not count) and that does not end in a backslash.
bool FitsBraces(const QString& v) {
  if (HasLineBreak(v)) return false;
  int depth = 0;
  for (int i = 0; i < v.size(); ++i) {
    const QChar c = v[i];
    if (c == QLatin1Char('\\')) {
      if (i + 1 == v.size()) return false;
      ++i;
    } else if (c == QLatin1Char('{')) {
      ++depth;
    } else if (c == QLatin1Char('}')) {
      // An even total is not enough: in }{ the braces cancel out, but the first one would close
      // the word early.
      if (--depth < 0) return false;
    }
  }
  return depth == 0;
}

bool FitsBare(const QString& v) {
  // An empty bare word would vanish from the line and leave its option without a value.
  if (v.isEmpty()) return false;
  for (QChar c : v)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.') ||
          c == QLatin1Char(':') || c == QLatin1Char(',') || c == QLatin1Char('|')))
      return false;
  return true;
}

}  // namespace

QString escapeTclWord(const QString& value) {
  if (value.isEmpty()) return QStringLiteral("\"\"");
  QString out;
  out.reserve(value.size() * 2);
  for (QChar c : value) {
    switch (c.unicode()) {
      case '\n': out += QStringLiteral("\\n"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      case '\\': case '"': case '[': case ']': case '$': case '{': case '}': case ';': case ' ':
        out += QLatin1Char('\\');
        out += c;
        break;
      default:
        // The code is padded to two digits: character 1 becomes \x01, where a bare \x1 followed by
        // an "a" could be read as \x1a.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  return out;
}

QString quoteValue(const QString& value, Enclosure enclosure) {
  switch (enclosure) {
    case Enclosure::Quotes:
      if (FitsQuotes(value)) return QLatin1Char('"') + value + QLatin1Char('"');
      break;
    case Enclosure::Braces:
      if (FitsBraces(value)) return QLatin1Char('{') + value + QLatin1Char('}');
      break;
    case Enclosure::Bare:
      if (FitsBare(value)) return value;
      break;
  }
  // A value that does not fit loses its enclosure altogether: a"b meant for quotes comes out as
  // a\"b.
  return escapeTclWord(value);
}

QString composeRecordLine(const QString& command, const QString& id, const QList<RecordOption>& options) {
  // The command and the option words go in as they stand; only the id and the values are quoted.
  QString line = command + QStringLiteral(" -id ") + quoteValue(id, Enclosure::Quotes);
  for (const RecordOption& o : options) {
    line += QLatin1Char(' ') + o.word;
    if (o.has_value) line += QLatin1Char(' ') + quoteValue(o.value, o.enclosure);
  }
  return line;
}

QString makeItemStateText(bool show_enable, bool show_check, bool show_select, bool enabled, bool checked,
                          bool selected) {
  // With nothing to show the result is empty, not ":[]". Enable and select shown for an enabled,
  // unselected item give :["enabled","unselected"].
  if (!show_enable && !show_check && !show_select) return QString();
  QStringList items;
  if (show_enable) items << (enabled ? QStringLiteral("\"enabled\"") : QStringLiteral("\"disabled\""));
  if (show_check) items << (checked ? QStringLiteral("\"checked\"") : QStringLiteral("\"unchecked\""));
  if (show_select) items << (selected ? QStringLiteral("\"selected\"") : QStringLiteral("\"unselected\""));
  return QStringLiteral(":[") + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString makeStateText(bool show_enable, bool show_check, bool enabled, bool checked) {
  return makeItemStateText(show_enable, show_check, false, enabled, checked, false);
}

QString checkStateToText(Qt::CheckState state) {
  switch (state) {
    case Qt::Unchecked: return QStringLiteral("unchecked");
    case Qt::PartiallyChecked: return QStringLiteral("partiallychecked");
    case Qt::Checked: return QStringLiteral("checked");
  }
  return QString();
}

bool textToCheckState(const QString& text, Qt::CheckState& state) {
  // Case is ignored, and state keeps its old value when the text is none of the three names.
  const QString t = text.toLower();
  if (t == QLatin1String("checked")) state = Qt::Checked;
  else if (t == QLatin1String("unchecked")) state = Qt::Unchecked;
  else if (t == QLatin1String("partiallychecked")) state = Qt::PartiallyChecked;
  else return false;
  return true;
}

bool isFilePathText(const QString& text) {
  // The pattern may match anywhere, so "see /tmp/a" counts as a path while a lone "/" does not.
  static const QRegularExpression re(QStringLiteral("([/\\\\]|[A-Za-z]:[/\\\\])[^<>:\"|?*\\s]"));
  return re.match(text).hasMatch();
}

QString fileNameOf(const QString& text) { return QFileInfo(text).fileName(); }

}  // namespace gui
