// The item-view pages of the wrappers window: a tree view "tv", a tree
// widget "tw", a table view "tb" and a list view "lv", each with items whose
// texts a recorded line must carry back exactly, and under each view a
// label ("<id>_state") that shows what the view holds: its selection, its
// check boxes and the click signals it emitted, so that a widget-tree dump
// compares them.
//
// For tests that drive the views from outside:
//   QN_VIEW_ITEM_RECTS=file  writes, whenever a page shows, the screen
//                            rectangle of every item of its view
//                            ({"tv": {"<path>": [x, y, w, h]}});
//   QN_VIEW_SCREENS=name     saves a screen of every page (name_<id>) when
//                            the window is about to close.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/tcl_item_views.h"
#include "harness_windows.h"
#include "screen_support.h"

namespace harness {

namespace {

// Builds the four item-view pages, each by the same path: a Make…View function returns a view with
// its model already set, MakePage puts it above a label and connects its signals, and
// AddViewWrapperPages adds the result as a tab. The Page record is the shared state: click,
// selection and data signals lead to ShowState, which rebuilds the whole label from the model and
// the record's counters. The model must be set before MakePage runs, because the connections go to
// the model and selection model of that moment. A PageWatcher made last holds the same records and
// serves the two environment hooks.
const QStringList kOddTexts = {"a{b", "\"q\"", "$x", "c\\", "[exec touch x]", "two\nlines"};

// Writes a line break as the two characters \n, so an item keeps to one line of the label and of a
// rectangle's key. Other characters, a backslash included, stay as they are.
QString Shown(const QString& text) { return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")); }

QString CheckWord(const QVariant& v) {
  // An item without a check box has no value in this role. The empty word tells ShowState to leave
  // it out, which differs from a box that is there but unchecked.
  if (!v.isValid()) return QString();
  switch (v.toInt()) {
    case Qt::Checked: return QStringLiteral("checked");
    case Qt::PartiallyChecked: return QStringLiteral("partially");
    default: return QStringLiteral("unchecked");
  }
}

// One page: the view above its state label.
struct Page {
  // The tab page, parent of the view and the label. This record is deleted when it is destroyed.
  QWidget* widget;
  QAbstractItemView* view;
  QLabel* state;
  int clicks = 0;
  int double_clicks = 0;
};

// The label's text: selected cells (row and column under their parent's
// text), the check boxes that show, and the counts of click signals.
void ShowState(Page* page) {
  QAbstractItemModel* m = page->view->model();
  QStringList selected;
  for (const QModelIndex& i : page->view->selectionModel()->selectedIndexes()) {
    // Only the direct parent is named, not the whole path: "Open" below Main Menu and File reads
    // "File/Open@0,0".
    const QString parent = i.parent().isValid() ? Shown(i.parent().data().toString()) + QLatin1Char('/') : QString();
    selected << QStringLiteral("%1%2@%3,%4").arg(parent, Shown(i.data().toString())).arg(i.row()).arg(i.column());
  }
  // The selection model gives cells in an order that depends on how they were selected. Sorting
  // makes equal selections give equal labels, which a dump comparison needs.
  selected.sort();
  QStringList checks;
  // A std::function rather than auto, because the lambda calls itself by name.
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < m->rowCount(parent); ++r)
      for (int c = 0; c < m->columnCount(parent); ++c) {
        const QModelIndex i = m->index(r, c, parent);
        const QString word = CheckWord(i.data(Qt::CheckStateRole));
        if (!word.isEmpty()) checks << Shown(i.data().toString()) + QLatin1Char('=') + word;
        // Children hang on the item in column 0 of their row, so going down from that column alone
        // visits each subtree once. The walk reads the model, not the view, so hidden and
        // collapsed rows count too.
        if (c == 0 && m->hasChildren(i)) walk(i);
      }
  };
  walk(QModelIndex());
  page->state->setText(QStringLiteral("selected: %1\nchecks: %2\nclicked %3, double-clicked %4")
                           .arg(selected.join(QStringLiteral("; ")), checks.join(QStringLiteral("; ")))
                           .arg(page->clicks)
                           .arg(page->double_clicks));
}

// Takes a view whose model is set; a later setModel would leave the label tied to the old model
// and selection. The caller gets a pointer it must not delete and must not use after the page's
// widget is gone.
Page* MakePage(QAbstractItemView* view) {
  auto* page = new Page;
  page->widget = new QWidget;
  page->view = view;
  view->setParent(page->widget);
  auto* layout = new QVBoxLayout(page->widget);
  layout->addWidget(view, 1);
  page->state = new QLabel(page->widget);
  page->state->setObjectName(view->objectName() + QStringLiteral("_state"));
  page->state->setWordWrap(true);
  layout->addWidget(page->state);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A double click must only count, not open an editor that could change the item's text.
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A right click then emits customContextMenuRequested instead of going to the view's own context
  // menu handler.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  auto click = [page] {
    ++page->clicks;
    ShowState(page);
  };
  auto double_click = [page] {
    ++page->double_clicks;
    ShowState(page);
  };
  // A tree widget's scripts report the item signals.
  if (auto* tree = qobject_cast<QTreeWidget*>(view)) {
    // The signal's item and column arguments are dropped, since the lambda takes none. With the
    // page's widget as context, the connection ends when that widget does.
    QObject::connect(tree, &QTreeWidget::itemClicked, page->widget, click);
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, page->widget, double_click);
  } else {
    QObject::connect(view, &QAbstractItemView::clicked, page->widget, click);
    QObject::connect(view, &QAbstractItemView::doubleClicked, page->widget, double_click);
  }
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, page->widget,
                   [page] { ShowState(page); });
  // Ticking a check box changes the item's data and so arrives here. ShowState only sets the label
  // and never writes to the model, so the refresh cannot trigger itself.
  QObject::connect(view->model(), &QAbstractItemModel::dataChanged, page->widget, [page] { ShowState(page); });
  QObject::connect(page->widget, &QObject::destroyed, [page] { delete page; });
  // Fills the label before any signal comes. For the list view it starts with nothing selected,
  // "checks: one=unchecked" and both counts 0.
  ShowState(page);
  return page;
}

// Makes one item per column. The items have no owner until the row is appended to a model or a
// parent item, so each result must be appended.
QList<QStandardItem*> Row(const QStringList& texts) {
  QList<QStandardItem*> row;
  for (const QString& t : texts) row << new QStandardItem(t);
  return row;
}

// Setting the state explicitly gives the check role a value, so the box appears in the label as
// "unchecked" from the start. Returns its argument so that the call can be nested in appendRow.
QStandardItem* Checkable(QStandardItem* item) {
  item->setCheckable(true);
  item->setCheckState(Qt::Unchecked);
  return item;
}

QAbstractItemView* MakeTreeView() {
  auto* view = new gui::TclTreeView(QStringLiteral("tv"));
  // setModel does not take ownership; the view as parent is what frees the model.
  auto* m = new QStandardItemModel(view);
  m->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Shortcut")});
  QList<QStandardItem*> main = Row({QStringLiteral("Main Menu"), QString()});
  QList<QStandardItem*> file = Row({QStringLiteral("File"), QString()});
  QList<QStandardItem*> open = Row({QStringLiteral("Open"), QStringLiteral("Ctrl+O")});
  Checkable(open[0]);
  file[0]->appendRow(open);
  file[0]->appendRow(Row({QStringLiteral("Save"), QStringLiteral("Ctrl+S")}));
  main[0]->appendRow(file);
  main[0]->appendRow(Row({QStringLiteral("Edit"), QString()}));
  m->appendRow(main);
  QList<QStandardItem*> odd = Row({QStringLiteral("Odd names"), QString()});
  for (const QString& t : kOddTexts) odd[0]->appendRow(Row({t, QStringLiteral("-")}));
  m->appendRow(odd);
  QList<QStandardItem*> hidden = Row({QStringLiteral("Hidden"), QString()});
  hidden[0]->appendRow(Row({QStringLiteral("Inside"), QString()}));
  m->appendRow(hidden);
  view->setModel(m);
  // Row 2 is "Hidden", after "Main Menu" (0) and "Odd names" (1), so a row added before it must
  // change this number. The row stays in the model but has no rectangle on screen.
  view->setRowHidden(2, QModelIndex(), true);
  // Items below a collapsed parent have no rectangle, so everything is opened for ItemRects and
  // for clicks.
  view->expandAll();
  view->header()->resizeSection(0, 260);
  return view;
}

QAbstractItemView* MakeTreeWidget() {
  auto* tree = new gui::TclTreeWidget(QStringLiteral("tw"));
  tree->setColumnCount(2);
  tree->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("Value")});
  // An item built with a parent attaches itself and is owned by it, which is why some results of
  // new below are not kept.
  auto* root = new QTreeWidgetItem(tree, {QStringLiteral("Settings"), QString()});
  auto* open = new QTreeWidgetItem(root, {QStringLiteral("Open"), QStringLiteral("on")});
  // Only an item with a check state set shows a box, so "Open" is the one entry of this page's
  // checks.
  open->setCheckState(0, Qt::Unchecked);
  new QTreeWidgetItem(root, {QStringLiteral("Close"), QStringLiteral("off")});
  auto* odd = new QTreeWidgetItem(tree, {QStringLiteral("Odd names"), QString()});
  for (const QString& t : kOddTexts) new QTreeWidgetItem(odd, {t, QStringLiteral("-")});
  tree->expandAll();
  tree->header()->resizeSection(0, 260);
  return tree;
}

QAbstractItemView* MakeTableView() {
  auto* view = new gui::TclTableView(QStringLiteral("tb"));
  auto* m = new QStandardItemModel(0, 3, view);
  m->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Note")});
  m->appendRow(Row({QStringLiteral("alpha"), QStringLiteral("10"), QStringLiteral("first")}));
  Checkable(m->item(0, 0));
  m->appendRow(Row({QStringLiteral("/work/designs/top.bit"), QStringLiteral("20"), QStringLiteral(" padded ")}));
  // The odd texts follow the two rows above: "a{b" is row 2 with size 30, and the two-line text is
  // row 7 with size 35.
  for (int i = 0; i < kOddTexts.size(); ++i)
    m->appendRow(Row({kOddTexts[i], QString::number(30 + i), QStringLiteral("odd")}));
  view->setModel(m);
  view->setColumnWidth(0, 220);
  // Needs the model and the column width in place; it gives the two-line text a row tall enough to
  // show both lines.
  view->resizeRowsToContents();
  return view;
}

QAbstractItemView* MakeListView() {
  auto* view = new gui::TclListView(QStringLiteral("lv"));
  auto* m = new QStandardItemModel(view);
  m->appendRow(Checkable(new QStandardItem(QStringLiteral("one"))));
  m->appendRow(new QStandardItem(QStringLiteral("/work/designs/top.bit")));
  for (const QString& t : kOddTexts) m->appendRow(new QStandardItem(t));
  view->setModel(m);
  return view;
}

// "<parent text>/<text>@row,column" names of every item of a view with its
// screen rectangle.
QJsonObject ItemRects(QAbstractItemView* view) {
  QJsonObject rects;
  QAbstractItemModel* m = view->model();
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < m->rowCount(parent); ++r)
      for (int c = 0; c < m->columnCount(parent); ++c) {
        const QModelIndex i = m->index(r, c, parent);
        // visualRect answers in the viewport's coordinates, so the viewport, not the view, must
        // map it; headers and frame would otherwise shift the result.
        const QRect local = view->visualRect(i);
        // Hidden items and those below a collapsed parent give an invalid rectangle and are left
        // out.
        if (local.isValid()) {
          const QPoint at = view->viewport()->mapToGlobal(local.topLeft());
          const QString p = parent.isValid() ? Shown(parent.data().toString()) + QLatin1Char('/') : QString();
          // The key has the same form as a selected cell in ShowState: the tree view's shortcut of
          // "Open" is "File/Ctrl+O@0,1".
          rects[QStringLiteral("%1%2@%3,%4").arg(p, Shown(i.data().toString())).arg(r).arg(c)] =
              QJsonArray{at.x(), at.y(), local.width(), local.height()};
        }
        if (c == 0 && m->hasChildren(i)) walk(i);
      }
  };
  walk(QModelIndex());
  return rects;
}

// Test hooks: item rectangles when a page shows, screens before the close.
class PageWatcher : public QObject {
 public:
  PageWatcher(QTabWidget* tabs, QList<Page*> pages) : QObject(tabs), tabs_(tabs), pages_(pages) {
    rects_path_ = qEnvironmentVariable("QN_VIEW_ITEM_RECTS");
    screens_ = qEnvironmentVariable("QN_VIEW_SCREENS");
    if (!rects_path_.isEmpty()) {
      // The signal alone would miss the first page, which is already current when the tabs appear;
      // the filter on the tabs' Show event covers it.
      connect(tabs, &QTabWidget::currentChanged, this, [this] { writeRectsSoon(); });
      tabs->installEventFilter(this);
    }
    // Waits for the event loop, so that the caller can finish placing the tabs and window() gives
    // the window that will be closed.
    if (!screens_.isEmpty()) QTimer::singleShot(0, this, [this] { tabs_->window()->installEventFilter(this); });
  }

  // Only observes: returning false lets each event go on. The screens are saved before the window
  // handles its Close, while it still shows.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == tabs_ && event->type() == QEvent::Show) writeRectsSoon();
    if (watched == tabs_->window() && event->type() == QEvent::Close) saveScreens();
    return false;
  }

 private:
  void writeRectsSoon() {
    // Gives the page time to be laid out. What is visible is decided when the timer fires, so
    // after quick page changes each write describes the page shown by then.
    QTimer::singleShot(300, this, [this] {
      QJsonObject all;
      // When a page of another kind is current, no view here is visible and the file holds an
      // empty object.
      for (Page* p : pages_)
        if (p->view->isVisible()) all[p->view->objectName()] = ItemRects(p->view);
      // Written under another name and then renamed, so a waiting test does not read half a file.
      // If it cannot be opened, an earlier file stays.
      QFile f(rects_path_ + QStringLiteral(".part"));
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
      f.write(QJsonDocument(all).toJson());
      f.close();
      // QFile::rename refuses to replace an existing file, so the old one goes first. For a moment
      // there is no file, and a reader must be ready to wait.
      QFile::remove(rects_path_);
      f.rename(rects_path_);
    });
  }

  // Every page in turn, then the page that was shown.
  void saveScreens() {
    const int shown = tabs_->currentIndex();
    for (Page* p : pages_) {
      tabs_->setCurrentWidget(p->widget);
      // Lets the newly chosen page lay out and paint before it is saved.
      QApplication::processEvents();
      qn_test::SaveScreen(tabs_->window(), (screens_ + QLatin1Char('_') + p->view->objectName()).toStdString());
    }
    tabs_->setCurrentIndex(shown);
    QApplication::processEvents();
  }

  QTabWidget* tabs_;
  QList<Page*> pages_;
  QString rects_path_;
  QString screens_;
};

}  // namespace

void AddViewWrapperPages(QTabWidget* tabs) {
  const struct {
    const char* title;
    QAbstractItemView* (*make)();
  } kinds[] = {
      {"Tree view", MakeTreeView},
      {"Tree widget", MakeTreeWidget},
      {"Table view", MakeTableView},
      {"List view", MakeListView},
  };
  QList<Page*> pages;
  for (const auto& k : kinds) {
    // The maker has already set the model, as MakePage requires; addTab then gives the page's
    // widget to the tabs.
    Page* page = MakePage(k.make());
    tabs->addTab(page->widget, QString::fromLatin1(k.title));
    pages << page;
  }
  // Owned by the tabs, so it needs no pointer here. It comes after the addTab calls because it
  // takes the finished list of pages.
  new PageWatcher(tabs, pages);
}

}  // namespace harness
