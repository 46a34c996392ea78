#include "gui/widget_tree.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QApplication>
#include <QSaveFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMenuBar>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

namespace gui {

namespace {

// The rows of an item view's model as text (the first 200 rows of the top
// level, each row's cells joined by tabs, a tree's children indented), so
// a tree shows what its cells hold without writing megabytes for a large
// table.
constexpr int kRowsWritten = 200;

void AddRows(const QAbstractItemModel* model, const QModelIndex& parent, int depth, QJsonArray* rows) {
  const int count = model->rowCount(parent);
  for (int r = 0; r < count && rows->size() < kRowsWritten; ++r) {
    QStringList cells;
    for (int c = 0; c < model->columnCount(parent); ++c) {
      const QModelIndex i = model->index(r, c, parent);
      QString cell = i.data(Qt::DisplayRole).toString();
      const QVariant check = i.data(Qt::CheckStateRole);
      if (check.isValid()) cell += check.toInt() == Qt::Checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
      cells << cell;
    }
    rows->append(QString(depth * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('\t')));
    const QModelIndex first = model->index(r, 0, parent);
    if (model->hasChildren(first)) AddRows(model, first, depth + 1, rows);
  }
}

QJsonArray IndexPath(QModelIndex i) {
  QJsonArray path;
  while (i.isValid()) {
    path.prepend(QJsonArray{i.row(), i.column()});
    i = i.parent();
  }
  return path;
}

// The places of the first rows a view shows (the first cell of each, in
// the view's coordinates, a tree's expanded children in order) with the
// index path and the cell texts of each, so that a click can be aimed at a
// row.
constexpr int kPlacesWritten = 6;

void AddPlaces(const QAbstractItemView* view, const QModelIndex& parent, QJsonArray* places) {
  // A hidden view is not asked: its places would lay it out, which a view
  // that never showed has not done.
  if (!view->isVisible()) return;
  const QAbstractItemModel* model = view->model();
  auto* tree = qobject_cast<const QTreeView*>(view);
  auto* table = qobject_cast<const QTableView*>(view);
  for (int r = 0; r < model->rowCount(parent) && places->size() < kPlacesWritten; ++r) {
    if (table && table->isRowHidden(r)) continue;
    if (tree && tree->isRowHidden(r, parent)) continue;
    const QModelIndex i = model->index(r, 0, parent);
    const QRect at = view->visualRect(i).translated(view->viewport()->pos());
    if (!at.isValid() || !view->viewport()->rect().translated(view->viewport()->pos()).intersects(at)) continue;
    QStringList cells;
    for (int c = 0; c < model->columnCount(parent); ++c) cells << model->index(r, c, parent).data().toString();
    places->append(QJsonObject{{"at", QJsonArray{at.x(), at.y(), at.width(), at.height()}},
                               {"index", IndexPath(i)},
                               {"text", cells.join(QLatin1Char('\t'))}});
    if (tree && tree->isExpanded(i)) AddPlaces(view, i, places);
  }
}

// The tree of a window and a picture of it as the X server shows it
// (<base>.json, <base>.png; no picture without a screen to grab).  The
// tree goes last: whoever waits for it finds the picture written.
void WriteTreeAndPicture(QWidget* w, const QString& base) {
  if (QScreen* screen = w->windowHandle() ? w->windowHandle()->screen() : QGuiApplication::primaryScreen()) {
    const QPixmap shot = screen->grabWindow(w->winId());
    if (!shot.isNull()) shot.save(base + QStringLiteral(".png"), "PNG");
  }
  writeWidgetTree(w, base + QStringLiteral(".json"));
}

// Writes the tree of every top-level window a moment after it shows and
// when it is asked to close, and the trees of the visible ones as they
// are now twice a second.
class TreeDumps : public QObject {
 public:
  explicit TreeDumps(QObject* parent) : QObject(parent) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->objectName().isEmpty())
          writeWidgetTree(w, QStringLiteral("now-") + w->objectName() + QStringLiteral(".json"));
    });
    timer->start(500);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!o->isWidgetType() || !static_cast<QWidget*>(o)->isWindow()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (e->type() == QEvent::Show) {
      QPointer<QWidget> alive(w);
      QTimer::singleShot(300, this, [alive] {
        if (alive && alive->isVisible()) WriteTreeAndPicture(alive, QStringLiteral("shown-") + alive->objectName());
      });
    } else if (e->type() == QEvent::Close && w->isVisible()) {
      // A modal window gets its tree only: grabbing the screen while it
      // handles a close the window manager asked for loses that close.
      const QString base = QStringLiteral("closed-") + w->objectName();
      if (w->isModal()) writeWidgetTree(w, base + QStringLiteral(".json"));
      else WriteTreeAndPicture(w, base);
    }
    return false;
  }
};

}  // namespace

namespace {
// The entries of a menu or a menu bar (separators left out): text,
// enabled, for a checkable one its check, for one that opens a menu a
// mark; with `places`, each entry's rectangle in the menu or bar.
template <class Menu>
QJsonArray MenuEntries(const Menu* menu, bool places) {
  QJsonArray entries;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    QJsonObject entry;
    entry["text"] = a->text();
    entry["enabled"] = a->isEnabled();
    if (a->isCheckable()) entry["check"] = a->isChecked();
    if (a->menu()) entry["submenu"] = true;
    if (places) {
      const QRect r = menu->actionGeometry(a);
      entry["at"] = QJsonArray{r.x(), r.y(), r.width(), r.height()};
    }
    entries.append(entry);
  }
  return entries;
}
}  // namespace

QJsonObject widgetTree(const QWidget* w) {
  QJsonObject node;
  node["class"] = QString::fromUtf8(w->metaObject()->className());
  node["id"] = w->objectName();
  const QRect g = w->geometry();
  node["geometry"] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
  node["visible"] = w->isVisible();
  node["enabled"] = w->isEnabled();
  if (w->isWindow()) node["title"] = w->windowTitle();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    node["text"] = b->text();
    if (b->isCheckable()) node["check"] = b->isChecked();
    // A tool button's menu: its entries and their checks.
    if (auto* tool = qobject_cast<const QToolButton*>(w); tool && tool->menu())
      node["menu"] = MenuEntries(tool->menu(), false);
  } else if (auto* menu = qobject_cast<const QMenu*>(w)) {
    node["entries"] = MenuEntries(menu, true);
  } else if (auto* bar = qobject_cast<const QMenuBar*>(w)) {
    node["entries"] = MenuEntries(bar, true);
  } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    if (e->echoMode() == QLineEdit::Normal) node["text"] = e->text();
    else node["masked"] = true;
    if (e->isReadOnly()) node["readonly"] = true;
  } else if (auto* l = qobject_cast<const QLabel*>(w)) {
    node["text"] = l->text();
  } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
    node["text"] = c->currentText();
    node["value"] = c->currentIndex();
    node["count"] = c->count();
  } else if (auto* gb = qobject_cast<const QGroupBox*>(w)) {
    node["text"] = gb->title();
    if (gb->isCheckable()) node["check"] = gb->isChecked();
  } else if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
    node["text"] = p->toPlainText();
    if (p->isReadOnly()) node["readonly"] = true;
  } else if (auto* t = qobject_cast<const QTextEdit*>(w)) {
    node["text"] = t->toPlainText();
    if (t->isReadOnly()) node["readonly"] = true;
  } else if (auto* list = qobject_cast<const QListWidget*>(w)) {
    QJsonArray items;
    for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
    node["items"] = items;
    node["current"] = IndexPath(list->currentIndex());
    QJsonArray places;
    AddPlaces(list, list->rootIndex(), &places);
    node["places"] = places;
  } else if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && !qobject_cast<const QHeaderView*>(w)) {
    if (const QAbstractItemModel* model = view->model()) {
      QJsonArray rows;
      AddRows(model, view->rootIndex(), 0, &rows);
      node["rows"] = rows;
      // The current cell where it holds something (a cell of a widget
      // alone shows none).
      if (!view->currentIndex().data().toString().isEmpty()) node["current"] = IndexPath(view->currentIndex());
      QJsonArray places;
      AddPlaces(view, view->rootIndex(), &places);
      node["places"] = places;
    }
  } else if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
    node["value"] = tabs->currentIndex();
  } else if (auto* pb = qobject_cast<const QProgressBar*>(w)) {
    node["value"] = pb->value();
  } else if (auto* s = qobject_cast<const QAbstractSlider*>(w)) {
    node["value"] = s->value();
  } else if (auto* sb = qobject_cast<const QSpinBox*>(w)) {
    node["value"] = sb->value();
  }
  QJsonArray children;
  for (QObject* o : w->children())
    if (o->isWidgetType()) children.append(widgetTree(static_cast<QWidget*>(o)));
  if (!children.isEmpty()) node["children"] = children;
  return node;
}

bool writeWidgetTree(const QWidget* window, const QString& path) {
  // Whole or not at all: a reader never finds half a tree.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QByteArray json = QJsonDocument(widgetTree(window)).toJson();
  return f.write(json) == json.size() && f.commit();
}

void installTreeDumps(QCoreApplication* app, const QStringList& arguments) {
  if (!app || !arguments.contains(QStringLiteral("--trees-on-show"))) return;
  app->installEventFilter(new TreeDumps(app));
}

}  // namespace gui
