/*
 * Records and replays the selection of graphics items by their position, and reports item
 * positions and the view's scale as text. The view brackets its input handlers with a counter kept
 * in the scene; a selection change is recorded only while that counter is above zero, so changes
 * made by the program or by a replay on their own leave no line. The recorded centres are parsed
 * back by selectSpecifiedNodes(), so the two must keep the same format.
 */
#include "gui/tcl_graphics.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "gui/tcl_windows.h"
#include "gui/tcl_wrapper_common.h"

namespace gui {

namespace {

// Recording, replay and the answers share this one definition of a position. An item moved or
// resized since the recording no longer matches its recorded centre.
QPointF Centre(const QGraphicsItem* item) { return item->sceneBoundingRect().center(); }

}  // namespace

// ---- scene --------------------------------------------------------------------

TclGraphicsScene::TclGraphicsScene(const QString& id, QObject* parent) : QGraphicsScene(parent) {
  initScriptable(this, id, false);
  connect(this, &QGraphicsScene::selectionChanged, this, [this] {
    if (user_input_ > 0) recordSelectNode();
  });
}

// A counter and not a flag, because the calls nest: a press in a TclGraphicsView raises it to 1,
// the scene event inside to 2, and the return to 1 still marks the rest of the view's handling as
// user input.
bool TclGraphicsScene::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
    case QEvent::KeyPress: {
      ++user_input_;
      const bool r = QGraphicsScene::event(e);
      --user_input_;
      return r;
    }
    default:
      return QGraphicsScene::event(e);
  }
}

void TclGraphicsScene::recordSelectNode() {
  if (!GuiCmdManager::isRecording()) return;
  const QList<QGraphicsItem*> now = selectedItems();
  // One input can signal several changes, so an unchanged list is not recorded twice. The stored
  // pointers are only compared, never followed, so they may outlive their items.
  if (now == last_recorded_) return;
  last_recorded_ = now;
  QStringList names;
  for (const QGraphicsItem* item : now) {
    if (!item) continue;
    const QPointF c = Centre(item);
    // A centre at (10.5, 20) becomes "center_coordinates:|10.5|20"; several items are joined by
    // commas.
    names << QStringLiteral("center_coordinates:|%1|%2").arg(QString::number(c.x(), 'g', 17),
                                                             QString::number(c.y(), 'g', 17));
  }
  recordWrapperLine(this, QStringLiteral("select_specified_nodes"), {bracedOption(opt::kIndex, names.join(QLatin1Char(',')))});
}

void TclGraphicsScene::selectSpecifiedNodes(ArgsHash args) {
  if (!args.contains(opt::kIndex)) return;
  // The names replace the selection instead of adding to it. An empty list thus just clears it,
  // since its single part has fewer than three fields and is skipped.
  clearSelection();
  const QList<QGraphicsItem*> all = items();
  for (const QString& part : args.value(opt::kIndex).split(QLatin1Char(','), Qt::KeepEmptyParts)) {
    const QStringList f = part.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (f.size() < 3) continue;
    const double x = f[1].trimmed().toDouble();
    const double y = f[2].trimmed().toDouble();
    for (QGraphicsItem* item : all) {
      const QPointF c = Centre(item);
      // There is no break, so items sharing a centre are all selected. Qt ignores
      // setSelected(true) on an item that is not selectable.
      if (qFuzzyCompare(c.x(), x) && qFuzzyCompare(c.y(), y)) item->setSelected(true);
    }
  }
}

// ---- view ---------------------------------------------------------------------

TclGraphicsView::TclGraphicsView(const QString& id, QWidget* parent) : QGraphicsView(parent) {
  initScriptable(this, id, false);
}

template <typename F>
void TclGraphicsView::asUserInput(F&& handle) {
  // The scene's own event handler does not cover everything: a rubber band selects straight from
  // the view's handlers, so the count must be raised around them. With another kind of scene the
  // handler simply runs.
  auto* tcl_scene = qobject_cast<TclGraphicsScene*>(scene());
  if (tcl_scene) tcl_scene->beginUserInput();
  handle();
  // The handler may delete the scene; scene() is then null and the old pointer is not followed.
  if (tcl_scene && tcl_scene == scene()) tcl_scene->endUserInput();
}

void TclGraphicsView::mousePressEvent(QMouseEvent* e) {
  asUserInput([&] { QGraphicsView::mousePressEvent(e); });
}
void TclGraphicsView::mouseMoveEvent(QMouseEvent* e) {
  asUserInput([&] { QGraphicsView::mouseMoveEvent(e); });
}
void TclGraphicsView::mouseReleaseEvent(QMouseEvent* e) {
  asUserInput([&] { QGraphicsView::mouseReleaseEvent(e); });
}
void TclGraphicsView::keyPressEvent(QKeyEvent* e) {
  asUserInput([&] { QGraphicsView::keyPressEvent(e); });
}

void TclGraphicsView::getGraphicsviewItems(ArgsHash args) {
  const bool show_enable = args.contains(opt::kEnable);
  const bool show_select = args.contains(opt::kSelect);
  QList<QGraphicsItem*> all = items();
  std::stable_sort(all.begin(), all.end(), [](const QGraphicsItem* a, const QGraphicsItem* b) {
    const QPointF ca = Centre(a), cb = Centre(b);
    // Exact comparison keeps the order consistent for the sort; items with equal centres stay in
    // the order items() gave.
    return ca.x() != cb.x() ? ca.x() < cb.x() : ca.y() < cb.y();
  });
  QStringList entries;
  for (const QGraphicsItem* item : all) {
    const QPointF c = Centre(item);
    // Six digits are for reading: 1234.5678 is shown as 1234.57, which selectSpecifiedNodes()
    // would not match.
    entries << QString::number(c.x(), 'g', 6) + QLatin1Char('|') + QString::number(c.y(), 'g', 6) +
                   makeItemStateText(show_enable, false, show_select, item->isEnabled(), false, item->isSelected());
  }
  answer(args, QStringLiteral("The center coordinates of all item in %1(%2 items in total):\n")
                       .arg(objectName(), QString::number(all.size())) +
                   entries.join(QLatin1Char(';')));
}

void TclGraphicsView::getGraphicsviewScale(ArgsHash args) {
  // m11 and m22 are the horizontal and vertical scale as long as the view is neither rotated nor
  // sheared; after scale(2, 0.5) on a fresh view the answer ends in "X: 2, Y: 0.5".
  const QTransform t = transform();
  answer(args, QStringLiteral("The current scale of %1 - X: %2, Y: %3")
                   .arg(objectName(), QString::number(t.m11(), 'g', 6), QString::number(t.m22(), 'g', 6)));
}

}  // namespace gui
