// Composing automation lines and the small texts of the getters.
//
// A recorded line is the command word, "-id" and the automation id in
// double quotes, then option words each with its value.  A value is written
// in its usual enclosure (double quotes, braces, or bare) when it stands
// there unchanged; any other value is written in Tcl's backslash list
// quoting, so that evaluating the line gives every value back exactly (no
// substitution, no command run) and the line stays one physical line.
#pragma once

#include <QList>
#include <QString>
#include <Qt>

namespace gui {

enum class Enclosure { Quotes, Braces, Bare };

struct RecordOption {
  QString word;           // "-text"
  QString value;          // the value as the control holds it
  Enclosure enclosure = Enclosure::Quotes;
  bool has_value = true;  // false: the option word alone
};

// One value as a Tcl word (see above).
QString quoteValue(const QString& value, Enclosure enclosure);
// The backslash-quoted form of any text: a single Tcl word whose value is
// the text, with no braces, quotes or real line breaks.
QString escapeTclWord(const QString& value);

// "<command> -id "<id>" <options...>".
QString composeRecordLine(const QString& command, const QString& id, const QList<RecordOption>& options = {});

// ":[" "enabled"/"disabled", "checked"/"unchecked" "]", or empty.
QString makeStateText(bool show_enable, bool show_check, bool enabled, bool checked);
QString makeItemStateText(bool show_enable, bool show_check, bool show_select, bool enabled, bool checked,
                          bool selected);

QString checkStateToText(Qt::CheckState state);
bool textToCheckState(const QString& text, Qt::CheckState& state);

// True when the text holds a path ("/", "\" or a drive, then a file-name
// character); fileNameOf gives its file-name part.
bool isFilePathText(const QString& text);
QString fileNameOf(const QString& text);

}  // namespace gui
