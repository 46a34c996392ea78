/*
 * Builds the burn question's words from the message catalogue and asks it, so that a missing text
 * ends as a refusal: an uncatalogued row gives an empty string, and the empty string gives false
 * without a box.
 */
#include "download/efuse_burn_question.h"

#include <QStringList>

#include "gui/tcl_dialogs.h"
#include "ui/message.h"

namespace dl_gui {

QString BurnQuestionText(int row, const QString& what) {
  MsgInfo info;
  if (!LookupMessage(MSG_GUI, row, &info)) return QString();
  QString text = QString::fromStdString(info.format);
  const int at = text.indexOf(QStringLiteral("%s"));
  if (at >= 0) text.replace(at, 2, what);
  return text;
}

bool AskBeforeBurn(const QString& id, QWidget* parent, const QString& text) {
  if (text.isEmpty()) return false;
  return gui::TclMessageBox::warning(id, parent, QStringLiteral("WARNING"), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
}

QString BurnList(const QStringList& names) {
  // An empty list gives an empty text, and a single name stands alone.
  if (names.size() < 2) return names.join(QString());
  return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

}  // namespace dl_gui
