/*
 * Builds small label, line edit and dialog widgets that report through Qt signals. The filter
 * edits turn typed text and the checked actions of their groups into one filter signal. The
 * multi-column edit keeps a separate set of column actions, which the chooser dialog copies into a
 * list and sends back as a map when confirmed. The count-down dialog funnels clicks, time-out and
 * closing into a single result, guarded by one flag.
 */
#include "gui/filter_widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QListWidgetItem>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/tcl_controls.h"

namespace gui {

StatusBarLabel::StatusBarLabel(QWidget* parent) : QLabel(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &StatusBarLabel::OnTimerOut);
}

// Each call replaces the previous message completely: starting the timer again drops the earlier
// deadline, and an msec of 0 or less stops it so the text stays.
void StatusBarLabel::showTimedText(const QString& text, int msec, bool ready_after) {
  // Clears the green that OnTimerOut leaves behind, otherwise the new text would inherit it.
  setStyleSheet(QString());
  setText(text);
  ready_after_ = ready_after;
  if (msec > 0) timer_.start(msec);
  else timer_.stop();
}

void StatusBarLabel::OnTimerOut() {
  timer_.stop();
  if (!ready_after_) return;
  setText(tr("Ready"));
  setStyleSheet(QStringLiteral("color: green"));
}

SelectableDialog::SelectableDialog(const QString& id, const QString& text, const QString& check_text, int seconds,
                                   QWidget* parent)
    : TclDialog(id, parent), rest_(seconds) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(text, this));
  check_ = new TclCheckBox(QStringLiteral("check"), check_text, this);
  layout->addWidget(check_);
  ok_ = new TclPushButton(QStringLiteral("Ok"), tr("Ok"), this);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok_);
  layout->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &SelectableDialog::okClicked);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &SelectableDialog::calculateRestTime);
  // With 0 or fewer seconds the timer never starts and the button keeps its plain "Ok" text.
  if (rest_ > 0) {
    ok_->setText(QStringLiteral("Ok(%1s)").arg(rest_));
    timer_.start();
  }
}

// Both answers pass through here. The check box is read at the moment of answering, so its state
// is reported for a cancel too.
void SelectableDialog::finish(bool accepted) {
  if (timer_.isActive()) timer_.stop();
  if (answered_) return;
  // Set before close(), because closing a visible dialog leads to reject(), which would otherwise
  // send a second, negative result.
  answered_ = true;
  close();
  emit sigResult(accepted, check_->isChecked());
}

void SelectableDialog::okClicked() { finish(true); }
void SelectableDialog::cancelClicked() { finish(false); }

// Esc and the title bar's close answer as a cancel.
void SelectableDialog::reject() {
  // Remembers whether an answer was already given, since finish() may be the one closing the
  // dialog; only an unanswered dialog reports a cancel.
  const bool first = !answered_;
  answered_ = true;
  if (timer_.isActive()) timer_.stop();
  TclDialog::reject();
  if (first) emit sigResult(false, check_->isChecked());
}

// Runs once a second. Starting from 3 the button shows 3, 2 and 1, and the third tick reaches 0
// and answers.
void SelectableDialog::calculateRestTime() {
  --rest_;
  if (rest_ <= 0) {
    rest_ = 0;
    timer_.stop();
    // Clicking the button takes the same path as the user, so a time-out counts as accepted.
    ok_->click();
    close();
  }
  ok_->setText(QStringLiteral("Ok(%1s)").arg(rest_));
}

FilterLineEdit::FilterLineEdit(QWidget* parent)
    : TclLineEdit(QString(), parent),
      case_group_(new QActionGroup(this)),
      syntax_group_(new QActionGroup(this)),
      column_group_(new QActionGroup(this)) {
  for (QActionGroup* g : {case_group_, syntax_group_, column_group_}) {
    g->setExclusive(true);
    connect(g, &QActionGroup::triggered, this, &FilterLineEdit::slotSearchPolicyChanged);
  }
  connect(this, &QLineEdit::textChanged, this, &FilterLineEdit::slotSearch);
}

// A scriptable action: a choice records its line and replays.  Its id is
// the field's and the entry's text ("ShortcutsFilter Case Sensitive").
QAction* FilterLineEdit::addGroupAction(QActionGroup* group, const QString& text, int data) {
  // The field's object name is read now, so it has to be set before the actions are added; without
  // one the id is the text alone.
  const QString field = group->parent() ? group->parent()->objectName() : QString();
  auto* action = new TclAction(field.isEmpty() ? text : field + QLatin1Char(' ') + text, text, group);
  action->setCheckable(true);
  action->setData(data);
  group->addAction(action);
  return action;
}

namespace {
// The checked action's data, or `none` when no action is checked.
int CheckedData(const QActionGroup* group, int none) {
  for (const QAction* a : group->actions())
    if (a->isChecked()) return a->data().toInt();
  return none;
}
}  // namespace

void FilterLineEdit::slotSearch() {
  const QString pattern = text();
  Qt::CaseSensitivity cs = Qt::CaseSensitive;
  QRegExp::PatternSyntax syntax = QRegExp::RegExp;
  // An empty pattern ignores the checked case and syntax and goes out as a case-sensitive RegExp,
  // which matches any text.
  if (!pattern.isEmpty()) {
    cs = static_cast<Qt::CaseSensitivity>(CheckedData(case_group_, Qt::CaseSensitive));
    syntax = static_cast<QRegExp::PatternSyntax>(CheckedData(syntax_group_, QRegExp::RegExp));
  }
  // The column is sent even for an empty pattern; -1 means that no column action is checked.
  emit sigFilterRegExp(QRegExp(pattern, cs, syntax), CheckedData(column_group_, -1));
}

void FilterLineEdit::slotSearchPolicyChanged() { slotSearch(); }

// Checks the first action carrying the value; an unknown value leaves the group as it was.
// setChecked() does not emit triggered, so no search runs from here, and a caller wanting the new
// policy applied must call slotSearch().
void FilterLineEdit::changeCheckedActOfSpecificGroup(QActionGroup* group, int value) {
  for (QAction* a : group->actions())
    if (a->data().toInt() == value) {
      a->setChecked(true);
      return;
    }
}

void FilterLineEdit::setSearchPolicy(int case_sensitivity, int syntax, int column) {
  changeCheckedActOfSpecificGroup(case_group_, case_sensitivity);
  changeCheckedActOfSpecificGroup(syntax_group_, syntax);
  changeCheckedActOfSpecificGroup(column_group_, column);
}

MultiColumnFilterLineEdit::MultiColumnFilterLineEdit(QWidget* parent)
    : FilterLineEdit(parent), columns_(new QActionGroup(this)), all_(new QAction(tr("All columns"), this)) {
  // Several columns may be checked together, unlike the exclusive groups of the base class. "All
  // columns" stays outside this group and is checked exactly when none of them is.
  columns_->setExclusive(false);
  all_->setCheckable(true);
  all_->setChecked(true);
  connect(all_, &QAction::triggered, this, &MultiColumnFilterLineEdit::slotAllActionTriggered);
  connect(columns_, &QActionGroup::triggered, this, &MultiColumnFilterLineEdit::slotUpdateAllActionState);
}

void MultiColumnFilterLineEdit::slotAllActionTriggered(bool checked) {
  const bool all_blocked = all_->blockSignals(true);
  const bool group_blocked = columns_->blockSignals(true);
  if (checked) {
    for (QAction* a : columns_->actions()) a->setChecked(false);
  } else {
    // "All columns" cannot be switched off by itself: unchecking it would leave nothing selected,
    // so it is checked again.
    all_->setChecked(true);
  }
  // The earlier blocking states are put back rather than plain false, so a block set by a caller
  // survives.
  columns_->blockSignals(group_blocked);
  all_->blockSignals(all_blocked);
}

void MultiColumnFilterLineEdit::slotUpdateAllActionState() {
  bool any = false;
  for (const QAction* a : columns_->actions()) any = any || a->isChecked();
  const bool blocked = all_->blockSignals(true);
  // With columns 0 and 2 checked, any is true and "All columns" goes off; once both are unchecked
  // it comes back on.
  all_->setChecked(!any);
  all_->blockSignals(blocked);
}

void MultiColumnFilterLineEdit::slotShowFilterChooseDialog() {
  auto* dialog = new FilterChooserDialog(columns_->actions(), this);
  chooser_ = dialog;
  connect(dialog, &FilterChooserDialog::sigCheckedColumns, this, [this](const QMap<int, bool>& map) {
    const bool blocked = columns_->blockSignals(true);
    // Columns absent from the map become unchecked, which includes those whose hidden actions the
    // chooser left out.
    for (QAction* a : columns_->actions()) a->setChecked(map.value(a->data().toInt(), false));
    columns_->blockSignals(blocked);
    slotUpdateAllActionState();
  });
  // open() returns at once, so the choice arrives later through the lambda above; a cancel sends
  // nothing and leaves the columns unchanged.
  dialog->open();
}

FilterChooserDialog::FilterChooserDialog(const QList<QAction*>& actions, QWidget* parent)
    : TclDialog(QStringLiteral("Filter_Chooser"), parent) {
  // The dialog deletes itself once closed, which also resets the owner's QPointer to null.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr("Filter Chooser"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Select the columns you want to filter for this table."), this));
  list_ = new TclListWidget(QStringLiteral("list_widget"), this);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  for (QAction* a : actions) {
    if (!a->isVisible()) continue;
    auto* item = new QListWidgetItem(a->text(), list_);
    // The action's number travels with the item, so onOk() can key its map by column instead of by
    // row.
    item->setData(Qt::UserRole, a->data());
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(a->isChecked() ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new TclPushButton(QStringLiteral("Ok"), tr("Ok"), this);
  auto* cancel = new TclPushButton(QStringLiteral("Cancel"), tr("Cancel"), this);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &FilterChooserDialog::onOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FilterChooserDialog::onOk() {
  QMap<int, bool> map;
  for (int i = 0; i < list_->count(); ++i) {
    const QListWidgetItem* item = list_->item(i);
    map.insert(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
  }
  emit sigCheckedColumns(map);
  close();
}

StepLineEdit::StepLineEdit(const QStringList& steps, QWidget* parent) : QLineEdit(parent), steps_(steps) {
  connect(this, &QLineEdit::textChanged, this, &StepLineEdit::slotTextChanged);
}

void StepLineEdit::slotTextChanged(const QString& text) {
  // Only a whole, case-exact match counts: with a step "place", typing "pla" or "Place" stays
  // black and "place" turns red.
  const bool known = !text.isEmpty() && steps_.contains(text, Qt::CaseSensitive);
  setStyleSheet(known ? QStringLiteral("QLineEdit{color: #FF0000}") : QStringLiteral("QLineEdit{color: #000000}"));
}

KV_Encoding::KV_Encoding(const QStringList& encodings, QWidget* parent)
    : TclDialog(QStringLiteral("KV_Encoding"), parent) {
  setWindowTitle(tr("Encoding"));
  auto* layout = new QVBoxLayout(this);
  list_ = new TclListWidget(QStringLiteral("list_widget"), this);
  list_->addItems(encodings);
  layout->addWidget(list_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* commit = new TclPushButton(QStringLiteral("Commit"), tr("Commit"), this);
  auto* cancel = new TclPushButton(QStringLiteral("Cancel"), tr("Cancel"), this);
  row->addWidget(commit);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(commit, &QPushButton::clicked, this, &KV_Encoding::onCommitClicked);
  connect(cancel, &QPushButton::clicked, this, &KV_Encoding::onCancelClicked);
}

void KV_Encoding::onCommitClicked() {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  // Without a selection the dialog stays open and nothing is sent.
  if (selected.isEmpty()) return;
  emit sigEncodingType(selected.first()->text().trimmed());
  accept();
  close();
}

void KV_Encoding::onCancelClicked() { close(); }

}  // namespace gui
