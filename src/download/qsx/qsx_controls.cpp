/*
 * Lets a script set and read the margin-analysis window's own controls, and records the user's
 * spin-box changes as script lines. An edit raises a flag that the next record call clears, so one
 * change gives one line. The plot answers a query with its items as text and, when asked, draws
 * its plot region off screen into a PNG.
 */
#include "download/qsx/qsx_controls.h"

#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>

#include "gui/record_line.h"
#include "gui/tcl_windows.h"

namespace dl_gui {

void QsxBankComboBox::applyValue(const QString& value) {
  const int index = findText(value);
  if (index < 0) return;
  if (auto* m = qobject_cast<QStandardItemModel*>(model()))
    if (QStandardItem* item = m->item(index); item && !(item->flags() & Qt::ItemIsEnabled)) return;
  setCurrentIndex(index);
}

QsxSpinBox::QsxSpinBox(const QString& id, QWidget* parent) : QSpinBox(parent) {
  gui::initScriptable(this, id, false);
  // Only what the user typed or stepped is recorded, as one line.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { edited_ = true; });
  // editingFinished also fires on a mere loss of focus; recordValue drops that case because
  // edited_ is still false.
  connect(this, &QSpinBox::editingFinished, this, &QsxSpinBox::recordValue);
}

// Stepping does not emit textEdited, so the flag is set here. Recording at once clears it again,
// and a later editingFinished adds no second line.
void QsxSpinBox::stepBy(int steps) {
  QSpinBox::stepBy(steps);
  edited_ = true;
  recordValue();
}

void QsxSpinBox::recordValue() {
  if (!edited_) return;
  // Cleared even when nothing is being recorded, so that an earlier edit is not written once
  // recording starts.
  edited_ = false;
  if (!gui::GuiCmdManager::isRecording()) return;
  gui::GuiCmdManager::recordLine(gui::composeRecordLine(
      QStringLiteral("set_spinbox_value"), objectName(),
      {{QStringLiteral("-value"), QString::number(value()), gui::Enclosure::Bare, true}}));
}

void QsxSpinBox::setCurrentValue(ArgsHash args) {
  if (!args.contains(QStringLiteral("-value")) || !isEnabled()) return;
  bool ok = false;
  const int v = args.value(QStringLiteral("-value")).toInt(&ok);
  if (!ok) return;
  // setValue clamps to the range and leaves edited_ alone, so a played value is not recorded
  // again.
  setValue(v);
}

void QsxSpinBox::getCurrentValue(ArgsHash args) { gui::answer(args, QString::number(value())); }
void QsxSpinBox::getMinValue(ArgsHash args) { gui::answer(args, QString::number(minimum())); }
void QsxSpinBox::getMaxValue(ArgsHash args) { gui::answer(args, QString::number(maximum())); }

QsxPlot::QsxPlot(const QString& id, QWidget* parent) : QCustomPlot(parent) { gui::initScriptable(this, id, false); }

QString QsxPlot::itemsText() {
  QString text;
  for (int p = 0; p < plottableCount(); ++p) {
    auto* map = qobject_cast<QCPColorMap*>(plottable(p));
    if (!map || !map->visible()) continue;
    QCPColorMapData* d = map->data();
    text += QStringLiteral("map %1 %2 %3 %4 %5 %6\n")
                .arg(d->keySize())
                .arg(d->valueSize())
                .arg(d->keyRange().lower, 0, 'g', 17)
                .arg(d->keyRange().upper, 0, 'g', 17)
                .arg(d->valueRange().lower, 0, 'g', 17)
                .arg(d->valueRange().upper, 0, 'g', 17);
    for (int i = 0; i < d->valueSize(); ++i) {
      QString row;
      for (int j = 0; j < d->keySize(); ++j) row += QString::number(d->cell(j, i), 'g', 17) + QLatin1Char(' ');
      text += row + QLatin1Char('\n');
    }
  }
  for (int g = 0; g < graphCount(); ++g) {
    QString line = QStringLiteral("graph %1:").arg(g);
    for (auto it = graph(g)->data()->constBegin(); it != graph(g)->data()->constEnd(); ++it)
      line += QStringLiteral(" %1,%2").arg(it->key, 0, 'g', 17).arg(it->value, 0, 'g', 17);
    text += line + QLatin1Char('\n');
  }
  return text;
}

QImage QsxPlot::plotRegionImage() {
  const QRect old = viewport();
  setViewport(QRect(0, 0, 800, 600));
  updateLayout();
  QPixmap full(800, 600);
  full.fill(Qt::white);
  {
    QCPPainter painter(&full);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.fillRect(viewport(), mBackgroundBrush);
    draw(&painter);
  }
  // Taken before the old viewport returns, because the rect's position belongs to the 800 x 600
  // layout.
  const QRect region = axisRect()->rect();
  setViewport(old);
  updateLayout();
  replot();
  return full.toImage().copy(region);
}

void QsxPlot::getGraphicsviewItems(ArgsHash args) {
  const QString image = args.value(QStringLiteral("-image"));
  if (!image.isEmpty()) {
    // Written whole under a temporary name, then renamed.
    const QString part = image + QStringLiteral(".part");
    QFile::remove(part);
    if (plotRegionImage().save(part, "PNG")) {
      // QFile::rename does not overwrite, so the old picture goes first; after a failed save it
      // stays.
      QFile::remove(image);
      QFile::rename(part, image);
    }
  }
  gui::answer(args, itemsText());
}

}  // namespace dl_gui
