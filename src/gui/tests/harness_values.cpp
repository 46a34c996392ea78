// The pages of the wrappers window for the list widget, the graphics scene
// and view, the value controls and the dialog, window and delegate
// wrappers, each with items, and labels that show what the user's actions
// did (so that a widget-tree dump of a replay can be compared with the
// recording's).
//
// With "--click-points" the program keeps "points-wrappers.json" in its
// working folder up to date: the screen position of every tab of the
// window's page tabs and of this file's inner tabs, of the list items, of
// the graphics items and of the controls that are visible, so that a test
// can click them with real input.
#include <QApplication>
#include <QFile>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizardPage>

#include "gui/tcl_controls.h"
#include "gui/tcl_dialog_wrappers.h"
#include "gui/tcl_graphics.h"
#include "gui/tcl_values.h"
#include "gui/tcl_windows.h"
#include "harness_windows.h"

namespace harness {

namespace {

// Item texts a recording must bring back exactly.
const char* const kListTexts[] = {"alpha", "a{b", "\"q\"", "$x", "c\\", "[exec touch x]", "two\nlines",
                                  "dir/sub/a.bit"};

// The rows are sorted as numbers before they become text, so the order in which the items were
// selected does not show: rows 10 and 2 give "2,10". An empty selection gives an empty string.
QString Rows(const QList<QListWidgetItem*>& items, const QListWidget* list) {
  QList<int> rows;
  for (const QListWidgetItem* i : items) rows << list->row(i);
  std::sort(rows.begin(), rows.end());
  QStringList t;
  for (int r : rows) t << QString::number(r);
  return t.join(QLatin1Char(','));
}

// Fills the list with the eight texts as rows 0 to 7 and a checkable item as row 8. The label
// below shows the selected rows and the history of clicks, both as row numbers, so odd characters
// in the texts never reach it.
QWidget* ListPage(QTabWidget* tabs) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("list_page"));
  auto* layout = new QVBoxLayout(page);
  auto* list = new gui::TclListWidget(QStringLiteral("lw"), page);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const char* t : kListTexts) list->addItem(QString::fromUtf8(t));
  // Passing the list to the constructor already appends the item, so there is no addItem for it.
  auto* checkable = new QListWidgetItem(QStringLiteral("checkable"), list);
  checkable->setFlags(checkable->flags() | Qt::ItemIsUserCheckable);
  checkable->setCheckState(Qt::Unchecked);
  layout->addWidget(list);
  auto* state = new QLabel(QStringLiteral("selected: ; clicked: none"), page);
  state->setObjectName(QStringLiteral("lw_state"));
  layout->addWidget(state);
  // Both handlers share this history; it is on the heap because they run long after this function
  // has returned.
  auto clicks = std::make_shared<QStringList>();
  auto update = [list, state, clicks] {
    state->setText(QStringLiteral("selected: %1; clicked: %2")
                       .arg(Rows(list->selectedItems(), list), clicks->isEmpty() ? QStringLiteral("none")
                                                                                 : clicks->join(QLatin1Char(','))));
  };
  QObject::connect(list, &QListWidget::itemSelectionChanged, state, update);
  // A click adds its row, with "+" when the item is checked at that moment: row 0 and then row 8
  // checked gives "0,8+". Items without a check box count as unchecked. The label is rewritten
  // here as well, since a click on an item that is already selected need not change the selection.
  QObject::connect(list, &QListWidget::itemClicked, state, [list, clicks, update](QListWidgetItem* item) {
    *clicks << QString::number(list->row(item)) +
                   (item->checkState() == Qt::Checked ? QStringLiteral("+") : QString());
    update();
  });
  tabs->addTab(page, QStringLiteral("List widget"));
  return page;
}

// Shows three selectable squares and a label with the centres of the selected ones, so that the
// label tells which squares are selected without relying on their order.
QWidget* GraphicsPage(QTabWidget* tabs) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("graphics_page"));
  auto* layout = new QVBoxLayout(page);
  auto* scene = new gui::TclGraphicsScene(QStringLiteral("gs"), page);
  scene->setSceneRect(0, 0, 400, 200);
  // Centres 40|40, 100.123456789|40.25 (more than six digits), 200|150.
  const QRectF rects[] = {{20, 20, 40, 40}, {80.123456789, 20.25, 40, 40}, {180, 130, 40, 40}};
  const QColor colours[] = {QColor(0xe5, 0x73, 0x73), QColor(0x64, 0xb5, 0xf6), QColor(0x81, 0xc7, 0x84)};
  for (int i = 0; i < 3; ++i) {
    // The rectangles are given in scene coordinates and the items stay at position 0|0. Their
    // order here also decides the numbers in the "gv:" click points.
    auto* item = scene->addRect(rects[i], QPen(Qt::black), colours[i]);
    item->setFlag(QGraphicsItem::ItemIsSelectable);
  }
  auto* view = new gui::TclGraphicsView(QStringLiteral("gv"), page);
  view->setScene(scene);
  // The view is 40 pixels larger each way than the 400 by 200 scene, so the whole scene fits
  // without scrolling.
  view->setFixedSize(440, 240);
  layout->addWidget(view);
  auto* state = new QLabel(QStringLiteral("scene selected: none"), page);
  state->setObjectName(QStringLiteral("gs_state"));
  layout->addWidget(state);
  QObject::connect(scene, &QGraphicsScene::selectionChanged, state, [scene, state] {
    QStringList centres;
    for (QGraphicsItem* i : scene->selectedItems()) {
      // The bounding rectangle includes half the pen's width on every side, which leaves the
      // centre where it was: 19.5 to 60.5 still gives 40. Seventeen significant digits keep any
      // two different doubles apart in the text.
      const QPointF c = i->sceneBoundingRect().center();
      centres << QString::number(c.x(), 'g', 17) + QLatin1Char('|') + QString::number(c.y(), 'g', 17);
    }
    // selectedItems() promises no order, so the texts are sorted to make equal selections read the
    // same. The order is that of text, not of numbers: the centre at 100.12 comes before 200|150,
    // and 40|40 comes last.
    centres.sort();
    state->setText(QStringLiteral("scene selected: ") +
                   (centres.isEmpty() ? QStringLiteral("none") : centres.join(QLatin1Char(','))));
  });
  layout->addStretch();
  tabs->addTab(page, QStringLiteral("Graphics"));
  return page;
}

// Lays out one row for each value control. The toggle and the tool button also get a label, which
// changes only through their signals and so shows that the signal was really sent.
QWidget* ValuesPage(QTabWidget* tabs) {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("values_page"));
  auto* form = new QFormLayout(page);
  auto* spin = new gui::TclSpinBox(QStringLiteral("spin"), page);
  spin->setRange(0, 100);
  spin->setValue(5);
  form->addRow(QStringLiteral("Spin"), spin);
  auto* dspin = new gui::TclDoubleSpinBox(QStringLiteral("dspin"), page);
  dspin->setDecimals(6);
  dspin->setRange(-1000, 1000);
  form->addRow(QStringLiteral("Double spin"), dspin);
  auto* font = new gui::TclFontComboBox(QStringLiteral("font"), page);
  form->addRow(QStringLiteral("Font"), font);
  auto* inner = new gui::TclTabWidget(QStringLiteral("value_tabs"), page);
  for (const char* t : {"First", "Second", "Disabled", "Fourth"}) {
    auto* tab = new QLabel(QStringLiteral("page ") + QString::fromUtf8(t));
    tab->setObjectName(QStringLiteral("value_tab_") + QString::fromUtf8(t));
    inner->addTab(tab, QString::fromUtf8(t));
  }
  // Index 2 is the tab named "Disabled": it cannot be selected by a click, though its position is
  // still among the click points.
  inner->setTabEnabled(2, false);
  inner->setFixedHeight(80);
  form->addRow(QStringLiteral("Tabs"), inner);
  auto* text = new gui::TclTextEdit(QStringLiteral("text"), page);
  text->setFixedHeight(70);
  form->addRow(QStringLiteral("Text"), text);
  auto* toggle = new gui::TclToggleWidget(QStringLiteral("toggle"), page);
  auto* toggle_state = new QLabel(QStringLiteral("toggle: off"), page);
  toggle_state->setObjectName(QStringLiteral("toggle_state"));
  QObject::connect(toggle, &gui::TclToggleWidget::Clicked, toggle_state,
                   [toggle_state](bool on) { toggle_state->setText(on ? "toggle: on" : "toggle: off"); });
  auto* toggle_row = new QHBoxLayout;
  toggle_row->addWidget(toggle);
  toggle_row->addWidget(toggle_state);
  toggle_row->addStretch();
  form->addRow(QStringLiteral("Toggle"), toggle_row);
  auto* tool = new gui::TclToolButton(QStringLiteral("tool"), page);
  tool->setText(QStringLiteral("Tool"));
  auto* tool_state = new QLabel(QStringLiteral("tool clicks: 0"), page);
  tool_state->setObjectName(QStringLiteral("tool_state"));
  QObject::connect(tool, &QToolButton::clicked, tool_state, [tool_state] {
    // The label's own text is the counter: the part after the last space is read and raised by
    // one, so "tool clicks: 4" becomes "tool clicks: 5". The text must therefore keep its number
    // at the end.
    const int n = tool_state->text().section(QLatin1Char(' '), -1).toInt() + 1;
    tool_state->setText(QStringLiteral("tool clicks: %1").arg(n));
  });
  auto* tool_row = new QHBoxLayout;
  tool_row->addWidget(tool);
  tool_row->addWidget(tool_state);
  tool_row->addStretch();
  form->addRow(QStringLiteral("Tool button"), tool_row);
  auto* progress = new gui::TclProgressBar(QStringLiteral("value_progress"), page);
  progress->setValue(64);
  form->addRow(QStringLiteral("Progress"), progress);
  tabs->addTab(page, QStringLiteral("Values"));
  return page;
}

// Makes a wizard of three pages; the caller runs it and deletes it.
gui::TclWizard* MakeWizard(QWidget* parent) {
  auto* wizard = new gui::TclWizard(QStringLiteral("wizard"), parent);
  wizard->setWindowTitle(QStringLiteral("Wizard"));
  wizard->setWizardStyle(QWizard::ClassicStyle);
  // Every button in its place on every page, so that clicks find them.
  wizard->setOptions(wizard->options() | QWizard::HaveNextButtonOnLastPage | QWizard::HaveFinishButtonOnEarlyPages);
  wizard->setButtonText(QWizard::BackButton, QStringLiteral("&Back"));
  wizard->setButtonText(QWizard::NextButton, QStringLiteral("&Next"));
  wizard->setButtonText(QWizard::FinishButton, QStringLiteral("&Finish"));
  for (const char* t : {"Start", "Options", "Summary"}) {
    auto* page = new QWizardPage;
    page->setTitle(QString::fromUtf8(t));
    auto* l = new QVBoxLayout(page);
    l->addWidget(new QLabel(QStringLiteral("The %1 page.").arg(QString::fromUtf8(t)), page));
    // addPage numbers the pages from 0 in the order they are added, so Start is 0, Options 1 and
    // Summary 2. DialogsPage reports these numbers.
    wizard->addPage(page);
  }
  wizard->resize(480, 320);
  return wizard;
}

// Two buttons each run a modal dialog and put its result in the shared label; below them are the
// MDI area and the table.
QWidget* DialogsPage(QTabWidget* tabs) {
  auto* page = new gui::TclFrame(QStringLiteral("dialogs_page"));
  page->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(page);
  auto* open_wizard = new gui::TclPushButton(QStringLiteral("OpenWizard"), QStringLiteral("Open the wizard"), page);
  auto* open_dialog = new gui::TclPushButton(QStringLiteral("OpenDialog"), QStringLiteral("Open the dialog"), page);
  auto* state = new QLabel(QStringLiteral("wizard: not run; dialog: not run"), page);
  state->setObjectName(QStringLiteral("dialog_state"));
  auto* row = new QHBoxLayout;
  row->addWidget(open_wizard);
  row->addWidget(open_dialog);
  row->addStretch();
  layout->addLayout(row);
  layout->addWidget(state);
  // Entry 0 belongs to the wizard and entry 1 to the dialog. Both handlers share the list, so a
  // new result of one leaves the other's in place, as in "wizard: accepted on page 2; dialog: not
  // run".
  auto results = std::make_shared<QStringList>(QStringList{QStringLiteral("not run"), QStringLiteral("not run")});
  auto show = [state, results] {
    state->setText(QStringLiteral("wizard: %1; dialog: %2").arg((*results)[0], (*results)[1]));
  };
  QObject::connect(open_wizard, &QPushButton::clicked, page, [page, results, show] {
    // exec() runs an event loop of its own; should the wizard be destroyed in it, the pointer
    // turns null and the page is given as -1. Otherwise the current page is read before the wizard
    // is deleted: Cancel on the second page gives "rejected on page 1".
    QPointer<gui::TclWizard> wizard = MakeWizard(page->window());
    const int r = wizard->exec();
    (*results)[0] = QStringLiteral("%1 on page %2")
                        .arg(r == QDialog::Accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"))
                        .arg(wizard ? wizard->currentId() : -1);
    show();
    delete wizard;
  });
  QObject::connect(open_dialog, &QPushButton::clicked, page, [page, results, show] {
    QPointer<gui::TclDialog> dialog = new gui::TclDialog(QStringLiteral("dialog"), page->window());
    dialog->setWindowTitle(QStringLiteral("Dialog"));
    auto* l = new QVBoxLayout(dialog);
    l->addWidget(new QLabel(QStringLiteral("Keep the change?"), dialog));
    auto* box = new gui::TclDialogButtonBox(QStringLiteral("dialog_buttons"), dialog);
    box->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The button box creates these buttons itself, so they get their names here, and only after
    // setStandardButtons has made them; before that button() returns null.
    box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("dialog_ok"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("dialog_cancel"));
    // The box only reports which button was clicked; these connections end exec() and decide its
    // result.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    l->addWidget(box);
    dialog->resize(300, 120);
    const int r = dialog->exec();
    (*results)[1] = r == QDialog::Accepted ? QStringLiteral("accepted") : QStringLiteral("rejected");
    show();
    delete dialog;
  });

  // An MDI area with a scriptable sub-window, and a table whose cells edit
  // through the scriptable delegate.
  auto* mdi = new QMdiArea(page);
  mdi->setObjectName(QStringLiteral("mdi"));
  // Made without a parent: addSubWindow hands it to the MDI area, which owns it from then on.
  auto* sub = new gui::TclMdiSubWindow(QStringLiteral("sub_window"));
  sub->setWidget(new QLabel(QStringLiteral("A sub-window")));
  sub->setWindowTitle(QStringLiteral("Sub window"));
  mdi->addSubWindow(sub);
  sub->resize(220, 100);
  mdi->setFixedHeight(140);
  layout->addWidget(mdi);
  auto* table = new gui::TclTableWidget(QStringLiteral("delegate_table"), 2, 2, page);
  table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
  table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("speed")));
  table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("6MHz")));
  table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("chain")));
  table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("1")));
  // Set on the whole table, so one delegate serves all four cells.
  table->setItemDelegate(new gui::TclStyledItemDelegate(QStringLiteral("delegate"), table));
  table->setFixedHeight(110);
  layout->addWidget(table);
  layout->addStretch();
  tabs->addTab(page, QStringLiteral("Dialogs"));
  return page;
}

// The click points of "--click-points" (see the file comment).
class ClickPoints : public QObject {
 public:
  // Rewrites the points from a timer, so moved windows and changed pages are picked up without a
  // signal for each; the first write comes 200 ms after the start. Connecting by member pointer
  // lets the class do without Q_OBJECT.
  ClickPoints(QTabWidget* pages, QObject* parent) : QObject(parent), pages_(pages) {
    connect(&timer_, &QTimer::timeout, this, &ClickPoints::write);
    timer_.start(200);
  }

 private:
  // Gives [x, y] on the screen. The point must be in the coordinates of the widget passed, which
  // is why callers pass the tab bar or the viewport and not the widget around it: local 10|5 in a
  // widget at 100|50 gives [110, 55].
  static QJsonArray At(const QWidget* w, const QPoint& local) {
    const QPoint g = w->mapToGlobal(local);
    return QJsonArray{g.x(), g.y()};
  }

  void write() {
    // While the tabs are hidden or gone the last file stays as it is.
    if (!pages_ || !pages_->isVisible()) return;
    QJsonObject points;
    // The keys join the object name and the tab's text, as in "value_tabs:Second". An inner tab
    // widget on a page that is not shown is left out, so the set of keys changes with the current
    // page.
    auto tabs_of = [&](const QTabWidget* t) {
      if (!t->isVisible()) return;
      for (int i = 0; i < t->count(); ++i)
        points[t->objectName() + QLatin1Char(':') + t->tabText(i)] =
            At(t->tabBar(), t->tabBar()->tabRect(i).center());
    };
    tabs_of(pages_);
    for (const QTabWidget* t : pages_->findChildren<QTabWidget*>()) tabs_of(t);
    if (auto* list = pages_->findChild<QListWidget*>(QStringLiteral("lw")); list && list->isVisible())
      for (int i = 0; i < list->count(); ++i)
        points[QStringLiteral("lw:%1").arg(i)] = At(list->viewport(), list->visualItemRect(list->item(i)).center());
    if (auto* view = pages_->findChild<QGraphicsView*>(QStringLiteral("gv")); view && view->isVisible()) {
      // All items have the same Z value, so ascending order is the order in which GraphicsPage
      // added them, and "gv:0" is the square centred on 40|40.
      QList<QGraphicsItem*> items = view->scene()->items(Qt::AscendingOrder);
      for (int i = 0; i < items.size(); ++i)
        points[QStringLiteral("gv:%1").arg(i)] =
            At(view->viewport(), view->mapFromScene(items[i]->sceneBoundingRect().center()));
    }
    // The ids are looked up as object names. Those on pages other than the current one are not
    // visible and get no entry, so a test has to switch the page first and wait for the next
    // write.
    for (const char* id : {"spin", "dspin", "font", "text", "toggle", "tool", "OpenWizard", "OpenDialog"}) {
      auto* w = pages_->findChild<QWidget*>(QString::fromUtf8(id));
      if (w && w->isVisible()) points[QString::fromUtf8(id)] = At(w, w->rect().center());
    }
    const QByteArray json = QJsonDocument(points).toJson();
    // QJsonObject keeps its keys sorted, so unchanged points give the same bytes and the file is
    // left alone.
    if (json == last_) return;
    // The text goes to a temporary file first, so that a reader does not find half of it under the
    // final name. A failed open or short write returns early and leaves the earlier file in place.
    QFile f(QStringLiteral("points-wrappers.json.tmp"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(json) != json.size()) return;
    f.close();
    // QFile::rename does not overwrite, so the old file has to go first; for a moment there is
    // none, and a reader must be ready to try again. last_ changes only after a successful rename,
    // so after a failure the next tick writes again.
    QFile::remove(QStringLiteral("points-wrappers.json"));
    if (f.rename(QStringLiteral("points-wrappers.json"))) last_ = json;
  }

  // Turns null when the tab widget is destroyed, which write() checks, since the parent given to
  // the constructor may be another object.
  QPointer<QTabWidget> pages_;
  QTimer timer_;
  QByteArray last_;
};

}  // namespace

// The order of the calls is the order of the tabs. addTab gives each page to the tab widget, so
// the returned pointers are not kept, and the click point writer is a child of the tabs and ends
// with them.
void AddValueWrapperPages(QTabWidget* tabs) {
  ListPage(tabs);
  GraphicsPage(tabs);
  ValuesPage(tabs);
  DialogsPage(tabs);
  if (QCoreApplication::arguments().contains(QStringLiteral("--click-points"))) new ClickPoints(tabs, tabs);
}

}  // namespace harness
