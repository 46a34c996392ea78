/*
 * Builds the shortcut page and runs its editing cycle: choose a schema, select an action in the
 * tree, add a row for it to the pending table, type a sequence, save. Edits live in that table
 * until save writes them through store_, activates the schema, applies the shortcuts and reloads
 * the tree. current_schema_ names the schema the pending rows belong to, so slotSchemaChanged
 * settles those rows before it moves on. Refreshing the schema box is silent, which leaves loading
 * to the callers.
 */
#include "gui/shortcuts_widget.h"

#include "gui/database_manager.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/filter_widgets.h"
#include "gui/shortcut_names.h"
#include "gui/tcl_dialogs.h"

namespace gui {

ShortCutsWidget::ShortCutsWidget(QWidget* parent) : SettingsBaseWidget(parent), store_(new ShortcutsManager(this)) {
  setManager(store_);
  setObjectName(QStringLiteral("ShortCutsWidget"));
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Schema:"), this));
  auto* box = new TclComboBox(QStringLiteral("SchemaCombo"), this);
  box->setMinimumWidth(220);
  schema_box_ = box;
  top->addWidget(schema_box_);
  copy_button_ = new TclPushButton(QStringLiteral("CopySchema"), tr("Copy"), this);
  delete_button_ = new TclPushButton(QStringLiteral("DeleteSchema"), tr("Delete"), this);
  top->addWidget(copy_button_);
  top->addWidget(delete_button_);
  top->addStretch(1);
  search_action_ = new TclAction(QStringLiteral("SearchShortcutsAction"), tr("Search"), this);
  search_action_->setCheckable(true);
  auto* search_button = new TclToolButton(QStringLiteral("SearchShortcuts"), this);
  search_button->setDefaultAction(search_action_);
  top->addWidget(search_button);
  layout->addLayout(top);

  search_bar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(search_bar_);
  bar->setContentsMargins(0, 0, 0, 0);
  filter_field_ = new FilterLineEdit(search_bar_);
  filter_field_->setObjectName(QStringLiteral("ShortcutsFilter"));
  filter_field_->setPlaceholderText(tr("Search"));
  using F = FilterLineEdit;
  F::addGroupAction(filter_field_->caseGroup(), tr("Case Insensitive"), Qt::CaseInsensitive)->setChecked(true);
  F::addGroupAction(filter_field_->caseGroup(), tr("Case Sensitive"), Qt::CaseSensitive);
  F::addGroupAction(filter_field_->syntaxGroup(), tr("Regular Expression"), QRegExp::RegExp);
  F::addGroupAction(filter_field_->syntaxGroup(), tr("Wildcard"), QRegExp::Wildcard);
  F::addGroupAction(filter_field_->syntaxGroup(), tr("Fixed String"), QRegExp::FixedString)->setChecked(true);
  // The values 0, 1 and 2 are the filter positions that
  // ShortcutsSortFilterProxyModel::matchesItself tests, so both places must change together.
  F::addGroupAction(filter_field_->columnGroup(), tr("Command"), 0)->setChecked(true);
  F::addGroupAction(filter_field_->columnGroup(), tr("Shortcut"), 1);
  F::addGroupAction(filter_field_->columnGroup(), tr("Exact Shortcut"), 2);
  auto* options = new QToolButton(search_bar_);
  options->setObjectName(QStringLiteral("ShortcutsFilterOptions"));
  options->setText(tr("Options"));
  options->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(options);
  for (QActionGroup* g : {filter_field_->caseGroup(), filter_field_->syntaxGroup(), filter_field_->columnGroup()}) {
    menu->addActions(g->actions());
    menu->addSeparator();
  }
  options->setMenu(menu);
  bar->addWidget(filter_field_);
  bar->addWidget(options);
  search_bar_->hide();
  layout->addWidget(search_bar_);

  auto* model = new ShortcutsTreeModel(this);
  auto* proxy = new ShortcutsSortFilterProxyModel(this);
  tree_ = new ShortcutsTreeView(QStringLiteral("ShortcutsTree"), model, proxy, this);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  layout->addWidget(tree_, 3);

  auto* middle = new QHBoxLayout;
  middle->addStretch(1);
  modify_button_ = new TclPushButton(QStringLiteral("ModifyShortcut"), tr("Modify"), this);
  middle->addWidget(modify_button_);
  layout->addLayout(middle);

  pending_table_ = new ShortcutsTableWidget(QStringLiteral("ShortcutsTable"), 0, 2, this);
  pending_table_->setHorizontalHeaderLabels(kShortcutHeaders);
  pending_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  pending_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  pending_table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  layout->addWidget(pending_table_, 2);

  auto* bottom = new QHBoxLayout;
  auto* indicator =
      new TclPushButton(QStringLiteral("ShowConflicts"), style()->standardIcon(QStyle::SP_MessageBoxWarning),
                        tr("Used by another action, show"), this);
  indicator->setFlat(true);
  indicator->setStyleSheet(QStringLiteral("color: red;"));
  conflict_indicator_ = indicator;
  conflict_indicator_->hide();
  bottom->addWidget(conflict_indicator_);
  bottom->addStretch(1);
  remove_button_ = new TclPushButton(QStringLiteral("RemoveShortcut"), tr("Remove"), this);
  bottom->addWidget(remove_button_);
  layout->addLayout(bottom);

  modify_button_->setEnabled(false);
  remove_button_->setEnabled(false);

  connect(schema_box_, &QComboBox::currentTextChanged, this, &ShortCutsWidget::slotSchemaChanged);
  connect(copy_button_, &QPushButton::clicked, this, &ShortCutsWidget::slotCopySchemaButtonClicked);
  connect(delete_button_, &QPushButton::clicked, this, &ShortCutsWidget::slotDeleteSchemaButtonClicked);
  // triggered fires on user activation but not on setChecked, so slotShowConflicts can check the
  // action without toggling the bar.
  connect(search_action_, &QAction::triggered, this, &ShortCutsWidget::slotSearchActTriggred);
  connect(filter_field_, &QLineEdit::returnPressed, filter_field_, &FilterLineEdit::slotSearch);
  connect(filter_field_, &FilterLineEdit::sigFilterRegExp, tree_, &ShortcutsTreeView::slotFilterRegExp);
  // The selection model comes into being when the view's constructor sets its model; setting
  // another model later would replace it and lose this connection.
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &ShortCutsWidget::slotShortcutsTreeSelectionChange);
  connect(pending_table_, &QTableWidget::itemSelectionChanged, this,
          &ShortCutsWidget::slotModifiedTableSelectionChange);
  connect(modify_button_, &QPushButton::clicked, this, &ShortCutsWidget::slotModifySelectedShortcut);
  connect(remove_button_, &QPushButton::clicked, this, &ShortCutsWidget::slotRemoveShortcutClicked);
  connect(indicator, &QPushButton::clicked, this, &ShortCutsWidget::slotShowConflicts);

  // refreshSchemaCombo blocks the box's signals, so the first load is made by hand. The name is
  // read back because the box falls back to its first entry when the active schema is not listed.
  refreshSchemaCombo(store_->activeSchema());
  current_schema_ = schema_box_->currentText();
  loadSchema(current_schema_);
}

bool ShortCutsWidget::isChanged() { return pending_table_->rowCount() > 0; }

// With nothing pending this succeeds at once, even for the default schema; with rows, the default
// schema is refused. On a refusal or a store failure the rows stay in the table for the caller to
// keep or drop.
bool ShortCutsWidget::save(const QString& name) {
  const QString schema = name.isEmpty() ? current_schema_ : name;
  const int rows = pending_table_->rowCount();
  if (rows == 0) return true;
  if (schema.isEmpty() || schema == kDefaultSchemaName) return false;
  QList<QPair<QString, QString>> bindings;
  for (int r = 0; r < rows; ++r) {
    const QTableWidgetItem* item = pending_table_->item(r, 0);
    const auto* field = qobject_cast<const QLineEdit*>(pending_table_->cellWidget(r, 1));
    // A row left empty binds nothing new: the command keeps its shortcut
    // (an empty key sequence stored would unbind it unasked).
    if (!item || !field || field->text().trimmed().isEmpty()) continue;
    bindings.append({item->text().trimmed(), field->text().trimmed()});
  }
  if (!store_->storeShortcuts(schema, bindings)) return false;
  // The order matters: rows are dropped after they are stored, and the schema is activated before
  // applyShortcuts, which reads the bindings of the active schema.
  dropPendingRows();
  store_->setActiveSchema(schema);
  ActionManager::applyShortcuts();
  if (schema == current_schema_) loadSchema(current_schema_);
  return true;
}

void ShortCutsWidget::reload() {
  refreshSchemaCombo(current_schema_);
  // The box shows another name when current_schema_ is no longer listed, for example after its
  // deletion; the store's active schema is then selected.
  if (schema_box_->currentText() != current_schema_) refreshSchemaCombo(store_->activeSchema());
  current_schema_ = schema_box_->currentText();
  loadSchema(current_schema_);
}

void ShortCutsWidget::dropPendingRows() {
  for (int r = pending_table_->rowCount() - 1; r >= 0; --r) pending_table_->removeRow(r);
  conflict_indicator_->hide();
}

// Runs from the schema box and directly from the copy slot. On entry current_schema_ is still the
// schema being left, so the question and the save refer to it. Whatever the answer, the table is
// empty before the new schema is loaded.
void ShortCutsWidget::slotSchemaChanged(QString schema) {
  if (pending_table_->rowCount() > 0) {
    const auto answer = TclMessageBox::warning(
        QStringLiteral("ThemeChangeWarning"), this, QStringLiteral("WARNING"),
        QStringLiteral("%1 have been changed but not saved, do you want to save?").arg(current_schema_),
        QMessageBox::Save | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Save) {
      if (!save(current_schema_)) {
        TclMessageBox::critical(QStringLiteral("Save failed"), nullptr, QStringLiteral("Error"),
                                store_->databaseManager()->withFailure(QStringLiteral("Failed to save %1 schema").arg(current_schema_)),
                                QMessageBox::Ok);
        // The rows belong to the schema being left: they must not reach the
        // next one's save.
        dropPendingRows();
      }
    } else {
      dropPendingRows();
    }
  }
  current_schema_ = schema;
  loadSchema(schema);
  emit sigSettingsChanged(this, isChanged());
}

void ShortCutsWidget::loadSchema(const QString& schema) {
  ShortcutsTreeModel* model = tree_->shortcutsModel();
  if (!model) return;
  QVariantList records;
  store_->schemaShortcuts(schema, records);
  // Sorting by character code puts siblings in order and a parent path before its children. It has
  // to be stable: setupModelData ignores a repeated path, so the first record of that path keeps
  // its shortcut.
  std::stable_sort(records.begin(), records.end(), [](const QVariant& a, const QVariant& b) {
    return a.toMap().value(kCommandPathColumn).toString() < b.toMap().value(kCommandPathColumn).toString();
  });
  model->setupModelData(records);
  tree_->expandAll();
  delete_button_->setEnabled(schema != kDefaultSchemaName);
  // The model reset clears the tree selection without a selectionChanged signal, so Modify has to
  // be disabled here.
  modify_button_->setEnabled(false);
  remove_button_->setEnabled(false);
}

void ShortCutsWidget::slotCopySchemaButtonClicked() {
  const QString shown = schema_box_->currentText();
  // Settles pending edits of the shown schema first, so that after a Save answer they are among
  // the stored rows that copySchema copies.
  slotSchemaChanged(shown);
  const QString name = TclInputDialog::getText(this, QStringLiteral("Copy schema"), QStringLiteral("Schema Name:"),
                                               QLineEdit::Normal, QString());
  if (name.isEmpty()) return;
  if (!store_->copySchema(shown, name)) {
    refreshSchemaCombo(shown);
    return;
  }
  refreshSchemaCombo(name);
  slotSchemaChanged(name);
}

void ShortCutsWidget::refreshSchemaCombo(const QString& select) {
  // Without the block, clear and addItems would change the current text and run slotSchemaChanged,
  // with its save question, for names nobody chose. The former block state is restored at the end,
  // not simply cleared.
  const bool blocked = schema_box_->blockSignals(true);
  QStringList names;
  if (store_->schemaNames(names)) {
    schema_box_->clear();
    schema_box_->addItems(names);
  }
  // When the names could not be read, the box still has its old entries. A name that is not found
  // selects the first entry.
  const int at = schema_box_->findText(select, Qt::MatchExactly | Qt::MatchCaseSensitive);
  schema_box_->setCurrentIndex(at >= 0 ? at : 0);
  schema_box_->blockSignals(blocked);
}

void ShortCutsWidget::slotDeleteSchemaButtonClicked() {
  dropPendingRows();
  store_->deleteSchema(schema_box_->currentText());
  reload();
  emit sigSettingsChanged(this, isChanged());
}

void ShortCutsWidget::slotSearchActTriggred() {
  // isHidden tells whether the bar itself was hidden, even while the page is off screen. Emitting
  // returnPressed runs the connected search with the empty text, so that no old filter stays on
  // the tree.
  if (!search_bar_->isHidden()) {
    filter_field_->clear();
    emit filter_field_->returnPressed();
    search_bar_->hide();
  } else {
    search_bar_->show();
  }
}

// Modify is enabled for a selected action without a pending row. An action that has one gets that
// row selected instead, which keeps the table at one row per command path. For a category or no
// selection, path stays empty and Modify disabled.
void ShortCutsWidget::slotShortcutsTreeSelectionChange() {
  if (schema_box_->currentText() == kDefaultSchemaName) return;
  modify_button_->setEnabled(false);
  QString path, sequence;
  tree_->selectedCommand(path, sequence);
  if (path.isEmpty()) return;
  pending_table_->clearSelection();
  for (int r = 0; r < pending_table_->rowCount(); ++r) {
    QTableWidgetItem* item = pending_table_->item(r, 0);
    if (item && item->text().trimmed() == path) {
      pending_table_->setCurrentItem(item);
      pending_table_->selectRow(r);
      modify_button_->setEnabled(false);
      return;
    }
  }
  modify_button_->setEnabled(true);
}

void ShortCutsWidget::slotModifySelectedShortcut() {
  if (!modify_button_->isEnabled()) return;
  QString path, sequence;
  tree_->selectedCommand(path, sequence);
  const int row = pending_table_->rowCount();
  pending_table_->insertRow(row);
  auto* item = new QTableWidgetItem(path);
  // save reads the command path back from this cell, so the user must not edit it.
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  pending_table_->setItem(row, 0, item);
  auto* field = new ShortcutLineEdit(QStringLiteral("%1_shorcutLine").arg(row), QString(), pending_table_);
  field->setClearButtonEnabled(true);
  pending_table_->setCellWidget(row, 1, field);
  connect(field, &QLineEdit::textChanged, this, &ShortCutsWidget::checkConflicts);
  // Selecting the new row runs slotModifiedTableSelectionChange, which disables Modify and so
  // prevents a second row for the command.
  pending_table_->setCurrentItem(item);
  pending_table_->selectRow(row);
  emit sigSettingsChanged(this, isChanged());
}

void ShortCutsWidget::slotModifiedTableSelectionChange() {
  const QList<QTableWidgetItem*> selected = pending_table_->selectedItems();
  if (selected.isEmpty()) {
    remove_button_->setEnabled(false);
    return;
  }
  // Column 1 holds a cell widget and no item, so one selected row counts as one item here. With
  // several rows there is no single field to check.
  if (selected.size() == 1)
    checkConflicts();
  else
    conflict_indicator_->hide();
  modify_button_->setEnabled(false);
  remove_button_->setEnabled(true);
}

// Looks the typed sequence up in the schema's stored bindings. If "Ctrl+O" is typed for "Main
// Menu>File>Open" and that path is its one stored user, users has size 1 with the same key and no
// conflict shows; a second user makes the size 2 and the field red. Without a current row, row is
// -1, item and field are null and the mark is hidden. The mark is a warning: save does not consult
// it.
void ShortCutsWidget::checkConflicts() {
  const int row = pending_table_->currentRow();
  const QTableWidgetItem* item = pending_table_->item(row, 0);
  auto* field = qobject_cast<QLineEdit*>(pending_table_->cellWidget(row, 1));
  if (!item || !field || field->text().trimmed().isEmpty()) {
    conflict_indicator_->hide();
    return;
  }
  QMap<QString, QString> users;
  store_->findShortcutUsers(schema_box_->currentText(), field->text().trimmed(), users);  // the name as stored
  if (users.isEmpty() || (users.size() == 1 && users.firstKey() == item->text().trimmed())) {
    conflict_indicator_->hide();
    field->setStyleSheet(QStringLiteral("QLineEdit { color: black;}"));
  } else {
    conflict_indicator_->show();
    field->setStyleSheet(QStringLiteral("QLineEdit { color: red;}"));
  }
}

void ShortCutsWidget::slotRemoveShortcutClicked() {
  // A selected row yields an index for each column, so the set reduces them to row numbers.
  // Removal goes from the highest row down: with rows 1 and 3, removing 1 first would move 3 to 2.
  QSet<int> unique;
  for (const QModelIndex& i : pending_table_->selectionModel()->selectedIndexes()) unique.insert(i.row());
  QList<int> rows = unique.values();
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int r : rows) pending_table_->removeRow(r);
  conflict_indicator_->hide();
  emit sigSettingsChanged(this, isChanged());
  // The tree's selected action may have lost its pending row, so the state of Modify is worked out
  // again.
  slotShortcutsTreeSelectionChange();
}

void ShortCutsWidget::slotShowConflicts() {
  const int row = pending_table_->currentRow();
  auto* field = qobject_cast<QLineEdit*>(pending_table_->cellWidget(row, 1));
  if (!field) return;
  const QString text = field->text().trimmed();
  search_action_->setChecked(true);
  search_bar_->show();
  // Position 2 asks for the exact shortcut, as findShortcutUsers does. A fixed string is needed
  // because sequences can hold pattern characters, such as the last plus in "Ctrl++". Policy and
  // text must be set before returnPressed starts the search.
  filter_field_->setSearchPolicy(Qt::CaseSensitive, QRegExp::FixedString, 2);
  filter_field_->setText(text);
  emit filter_field_->returnPressed();
}

}  // namespace gui
