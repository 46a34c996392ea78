// The question asked before an eFuse burn (key, lock or raised bits): a
// scripted message box titled "WARNING" with the buttons Yes and No, No the
// default button, so a stray Enter burns nothing; only Yes lets the burn go.
// Scripts answer it with confirm_message, as any box.  The texts are rows
// of the GUI message catalogue.
#pragma once

#include <QString>

class QWidget;

namespace dl_gui {

// GUI catalogue rows of the burn questions.
enum BurnQuestionRow : int {
  kBurnKeyQuestion = 5101,         // the encrypt key
  kBurnKeyAndLockQuestion = 5102,  // the encrypt key and the encryption lock
  kBurnBitsQuestion = 5103,        // the bits of the named fields ("%s")
};

// The row's text with its "%s" replaced by `what`; empty when the row is not
// catalogued.
QString BurnQuestionText(int row, const QString& what = QString());

// Asks `text` (automation id `id`); true only when the answer is Yes.  An
// empty text asks nothing and gives false.
bool AskBeforeBurn(const QString& id, QWidget* parent, const QString& text);

// The names joined as the questions list them: "A", "A and B", "A, B and C".
QString BurnList(const QStringList& names);

}  // namespace dl_gui
