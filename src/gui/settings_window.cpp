/*
 * Ties a tree of names to a stack of pages through the stack index: each page's item carries it
 * under kPageRole, and items_ leads from the index back to the item. Choosing an item switches the
 * stack. A page's change report puts the mark on its item's text and on the items above, and
 * mark_count_ decides whether Save is enabled. Saving reads the marks back from the item texts, so
 * those texts are state as well as display. The indexes hold only while no page is removed from
 * the stack or inserted before another.
 */
#include "gui/settings_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/database_manager.h"
#include "gui/settings_base.h"
#include "gui/settings_pages.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_item_views.h"

namespace gui {

namespace {

// The suffix itself records that an item is marked, so a page name must not end in it.
const QString kMark = QStringLiteral(" *");
constexpr int kPageRole = Qt::UserRole + 1;  // the page's stack index, -1 for a group

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent) : TclWidget(QStringLiteral("SettingsWindow"), parent) {
  setWindowTitle(tr("Settings"));
  resize(800, 600);

  model_ = new QStandardItemModel(this);
  // A page chosen by the user is recorded as the click on its item.
  tree_ = new TclTreeView(QStringLiteral("SettingsTree"));
  // The model has to be set before the selection model is connected below, because setModel gives
  // the view a new selection model.
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("SettingsPages"));

  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(tree_);
  splitter->addWidget(pages_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({200, 600});

  auto* ok = new TclPushButton(QStringLiteral("OK"), tr("OK"));
  save_button_ = new TclPushButton(QStringLiteral("Save"), tr("Save"));
  auto* cancel = new TclPushButton(QStringLiteral("Cancel"), tr("Cancel"));
  save_button_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(save_button_);
  buttons->addWidget(cancel);

  notice_ = new QLabel;
  notice_->setObjectName(QStringLiteral("SettingsDatabaseNotice"));
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  notice_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
  notice_->hide();

  // Installing the layout on the window makes it the parent of the widgets created above without
  // one.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notice_);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);

  // The slot is virtual, so an override in a subclass receives these calls.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &SettingsWindow::slotPreferTreeSelectionChanged);
  connect(ok, &QPushButton::clicked, this, &SettingsWindow::slotOkButtonClicked);
  connect(save_button_, &QPushButton::clicked, this, &SettingsWindow::slotSaveButtonClicked);
  connect(cancel, &QPushButton::clicked, this, &SettingsWindow::slotCancelButtonClicked);
}

QStandardItem* SettingsWindow::addGroup(const QString& text, QStandardItem* parent_item) {
  auto* item = new QStandardItem(text);
  // -1 marks an item without a page; addPage replaces it with the real index.
  item->setData(-1, kPageRole);
  (parent_item ? parent_item : model_->invisibleRootItem())->appendRow(item);
  return item;
}

QStandardItem* SettingsWindow::addPage(QWidget* page, const QString& text, QStandardItem* parent_item) {
  auto* item = addGroup(text, parent_item);
  const int index = pages_->addWidget(page);
  item->setData(index, kPageRole);
  items_.insert(index, item);
  connectPage(page);
  // This runs after the page has joined the stack, since the first page with a store is what makes
  // the database worth asking about.
  showDatabaseNotice();
  // The first page that has an item becomes the visible one; later pages leave the choice alone.
  if (items_.size() == 1) showPage(page);
  tree_->expandAll();
  return item;
}

void SettingsWindow::addPageWithoutItem(QWidget* page) {
  pages_->addWidget(page);
  connectPage(page);
  showDatabaseNotice();
}

bool SettingsWindow::hasStorePages() const {
  for (int i = 0; i < pages_->count(); ++i) {
    auto* page = qobject_cast<SettingsBaseWidget*>(pages_->widget(i));
    if (page && page->manager()) return true;
  }
  return false;
}

void SettingsWindow::showDatabaseNotice() {
  // Only pages of the settings stores open the database.
  const QString problem = hasStorePages() ? DatabaseManager::instance()->problem() : QString();
  notice_->setText(problem.isEmpty() ? QString() : tr("Settings database: %1.").arg(problem));
  notice_->setVisible(!problem.isEmpty());
}

void SettingsWindow::connectPage(QWidget* page) {
  // A text editor page passes both casts and gets both connections; a plain widget passes neither
  // and is only displayed.
  if (auto* settings_page = qobject_cast<SettingsBaseWidget*>(page))
    connect(settings_page, &SettingsBaseWidget::sigSettingsChanged, this, &SettingsWindow::slotSettingsChanged);
  if (auto* editor = qobject_cast<TextEditorWidget*>(page))
    connect(editor, &TextEditorWidget::sigGeneralSettingsChanged, this,
            &SettingsWindow::sigEditorGeneralSettingsChanged);
}

// An unknown page has index -1, which is never a key in items_, so the result is null.
QStandardItem* SettingsWindow::itemOf(QWidget* page) const { return items_.value(pages_->indexOf(page), nullptr); }

void SettingsWindow::showPage(QWidget* page) {
  const int index = pages_->indexOf(page);
  if (index < 0) return;
  pages_->setCurrentIndex(index);
  // Selecting the item calls slotPreferTreeSelectionChanged, which sets the same stack index again
  // and changes nothing. A page without an item is shown with the tree selection left as it was.
  if (QStandardItem* item = items_.value(index, nullptr)) tree_->setCurrentIndex(item->index());
}

void SettingsWindow::slotPreferTreeSelectionChanged(const QModelIndex& current, const QModelIndex& /*previous*/) {
  QStandardItem* item = model_->itemFromIndex(current);
  // A group shows the first page below it.
  while (item && item->data(kPageRole).toInt() < 0) item = item->rowCount() > 0 ? item->child(0) : nullptr;
  // For a group whose first child is page 2, the loop goes from -1 to 2 and page 2 is shown. An
  // empty group ends at null and the current page stays.
  if (item) pages_->setCurrentIndex(item->data(kPageRole).toInt());
}

void SettingsWindow::slotSettingsChanged(QWidget* widget, bool changed) {
  if (!widget) return;
  if (QStandardItem* item = items_.value(pages_->indexOf(widget), nullptr)) {
    // The suffix checks keep repeated reports from counting twice. A changed page under one group
    // raises mark_count_ from 0 to 2, a second report of true leaves it at 2, and a report of
    // false brings it back to 0.
    for (; item; item = item->parent()) {
      const QString text = item->text();
      if (changed && !text.endsWith(kMark)) {
        item->setText(text + kMark);
        ++mark_count_;
      } else if (!changed && text.endsWith(kMark)) {
        item->setText(text.left(text.size() - kMark.size()));
        --mark_count_;
      }
    }
  }
  save_button_->setEnabled(mark_count_ > 0);
}

bool SettingsWindow::saveMarkedPages() {
  for (int index = 0; index < pages_->count(); ++index) {
    QStandardItem* item = items_.value(index, nullptr);
    // A page without an item has no mark to look at, so it is not skipped.
    if (item && !item->text().endsWith(kMark)) continue;
    auto* page = qobject_cast<SettingsBaseWidget*>(pages_->widget(index));
    // The empty name stores the page's current settings. Pages are saved in stack order, so those
    // before the failing one are already stored when this returns false.
    if (page && !page->save(QString())) return false;
  }
  return true;
}

void SettingsWindow::clearMarks() {
  // Walks the whole tree with a list of items still to visit. The invisible root is only a
  // starting point and has no name to strip.
  QList<QStandardItem*> pending{model_->invisibleRootItem()};
  while (!pending.isEmpty()) {
    QStandardItem* item = pending.takeLast();
    const QString text = item->text();
    if (item != model_->invisibleRootItem() && text.endsWith(kMark)) item->setText(text.left(text.size() - kMark.size()));
    for (int row = 0; row < item->rowCount(); ++row) pending.append(item->child(row));
  }
  // The count is reset together with the texts; if the two disagreed, Save would be enabled or
  // disabled wrongly.
  mark_count_ = 0;
  save_button_->setEnabled(false);
}

void SettingsWindow::slotSaveButtonClicked() {
  // Taking the focus from a page's field lets an edit in progress finish, as Qt's line edits do on
  // losing focus, before the pages are asked to save.
  setFocus(Qt::OtherFocusReason);
  if (!saveMarkedPages()) {
    TclMessageBox::critical(QStringLiteral("Save failed"), nullptr, tr("ERROR"),
                            hasStorePages() ? DatabaseManager::instance()->withFailure(tr("Save failed")) : tr("Save failed"),
                            QMessageBox::Ok);
    // Returning before clearMarks leaves Save enabled, so the user can try again.
    return;
  }
  clearMarks();
}

void SettingsWindow::slotOkButtonClicked() {
  if (save_button_->isEnabled()) slotSaveButtonClicked();
  close();
}

// Edits and marks in the pages are not reset here, only the window is closed.
void SettingsWindow::slotCancelButtonClicked() { close(); }

}  // namespace gui
