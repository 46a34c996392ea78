/*
 * Lets the user collect SVF paths in a one-column table and joins them into one file by evaluating
 * a Tcl line. The table is the only store of the paths: rows are written by appendRow() and read
 * back through rows() when Merge is pressed. A merge checks its input, builds the line, evaluates
 * it and shows a result box. That box runs a nested event loop, so box_depth_ and release_pending_
 * together put off a release() that arrives while it is open.
 */
#include "download/chain/merge_svf.h"

#include <tcl.h>

#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "download/chain/chain_commands.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

// The files given are listed at once, and the constructor itself shows the dialog, so the caller
// need not call show(). Child widgets and layouts belong to the dialog through Qt's parent links.
MergeSVF::MergeSVF(const QStringList& files, QWidget* parent) : BaseDialog(QStringLiteral("MergeSVF"), parent) {
  auto button = [this](const char* text) {
    return new gui::TclPushButton(QString::fromUtf8(text), QString::fromUtf8(text), this);
  };
  add_ = button("Add");
  delete_ = button("Delete");
  clear_ = button("Clear");
  merge_ = button("Merge");
  cancel_ = button("Cancel");
  for (auto* b : {add_, delete_, clear_}) b->setMaximumWidth(50);
  table_ = new gui::TclTableWidget(QStringLiteral("file_table"), 0, 1, this);
  table_->setStyleSheet(QStringLiteral("QHeaderView::section{border: 0.5px solid lightGray}"));
  table_->setHorizontalHeaderLabels({QStringLiteral("File Name")});
  table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  // Cells cannot be edited in place, so the user changes the list only through Add, Delete and
  // Clear.
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* label = new QLabel(QStringLiteral("Merged File"), this);
  output_ = new gui::TclLineEdit(QStringLiteral("merged_file_edit"), this);
  browse_ = new gui::TclPushButton(QStringLiteral("Merged File browse"), QStringLiteral("&Browse..."), this);
  // Needs table_, which appendRow() writes to, so it must stay below the creation of the table.
  for (const QString& f : files) appendRow(f);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(add_);
  top->addWidget(delete_);
  top->addWidget(clear_);
  top->addStretch();
  layout->addLayout(top);
  layout->addWidget(table_);
  auto* out = new QHBoxLayout;
  out->addWidget(label);
  out->addWidget(output_);
  out->addWidget(browse_);
  layout->addLayout(out);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(merge_);
  bottom->addWidget(cancel_);
  layout->addLayout(bottom);

  connect(add_, &QPushButton::clicked, this, &MergeSVF::onAddFileButtonClicked);
  connect(delete_, &QPushButton::clicked, this, &MergeSVF::onDeleteFileButtonClicked);
  connect(clear_, &QPushButton::clicked, this, &MergeSVF::onClearButtonClicked);
  connect(merge_, &QPushButton::clicked, this, &MergeSVF::onMergeButtonClicked);
  connect(cancel_, &QPushButton::clicked, this, &MergeSVF::onCancelButtonClicked);
  connect(browse_, &QPushButton::clicked, this, &MergeSVF::selectMergedFile);
  setWindowTitle(QStringLiteral("Merge SVF Files"));
  resize(500, 300);
  // Modality has to be set before show(); on a window already visible it would not take effect
  // until the next hide and show.
  setModal(true);
  show();
}

// Stores the path relative to the process's current directory at this moment: with /work/a
// current, /work/b/x.svf is listed as ../b/x.svf. Duplicates are not filtered, so a file added
// twice is merged twice.
void MergeSVF::appendRow(const QString& file) {
  const int r = table_->rowCount();
  table_->insertRow(r);
  table_->setItem(r, 0, new QTableWidgetItem(QDir::current().relativeFilePath(file)));
}

// Gives one string for each table row, in table order. A cell without an item yields an empty
// string, which keeps list indexes equal to row numbers.
QStringList MergeSVF::rows() const {
  QStringList out;
  for (int r = 0; r < table_->rowCount(); ++r) out << (table_->item(r, 0) ? table_->item(r, 0)->text() : QString());
  return out;
}

void MergeSVF::onAddFileButtonClicked() {
  const QStringList files = gui::TclFileDialog::getOpenFileNames(
      this, QStringLiteral("Select SVF File(s)"), QDir::currentPath(), QStringLiteral("Serial Vector File(*.svf)"));
  for (const QString& f : files) appendRow(f);
}

// The selection is reduced to distinct row numbers, sorted, and removed from the highest down.
// With rows 1 and 3 selected, 3 goes first; removing 1 first would shift the old row 3 to 2 and
// the wrong row would be deleted.
void MergeSVF::onDeleteFileButtonClicked() {
  QList<int> rows;
  for (QTableWidgetItem* it : table_->selectedItems())
    if (!rows.contains(it->row())) rows << it->row();
  std::sort(rows.begin(), rows.end());
  for (int i = rows.size() - 1; i >= 0; --i) table_->removeRow(rows[i]);
}

void MergeSVF::onClearButtonClicked() {
  for (int r = table_->rowCount() - 1; r >= 0; --r) table_->removeRow(r);
}

void MergeSVF::selectMergedFile() {
  output_->setText(gui::TclFileDialog::getSaveFileName(this, QStringLiteral("Select SVF File"), QDir::currentPath(),
                                                       QStringLiteral("Serial Vector File(*.svf)")));
}

void MergeSVF::onMergeButtonClicked() {
  QString output = output_->text().trimmed();
  if (output.isEmpty()) {
    gui::TclMessageBox::warning(QStringLiteral("Empty save file"), this, QStringLiteral("WARNING"),
                                tr("Please select or input a save file ..."));
    return;
  }
  // Blank rows are dropped before the count, so three rows of which two are blank count as one
  // file and are refused. Two files are enough to go on.
  std::vector<std::string> files;
  for (const QString& row : rows())
    if (!row.trimmed().isEmpty()) files.push_back(row.trimmed().toStdString());
  if (files.size() < 2) {
    gui::TclMessageBox::warning(QStringLiteral("add more svf files"), this, QStringLiteral("WARNING"),
                                tr("Please add more than two svf files ..."));
    return;
  }
  // From here on the name is the one MergeOutputName() returns, so the command and the result box
  // speak of the same file.
  output = QString::fromStdString(MergeOutputName(output.toStdString()));
  const CommandLine line = BuildMergeLine(output.toStdString(), files);
  // Recorded before the evaluation, so lastCommand() also gives a line that failed.
  last_command_ = QString::fromStdString(line.Text());
  // Stays disabled until the result box has returned, which keeps the user from starting a second
  // merge or editing the list meanwhile.
  setEnabled(false);
  // Text() gives each word as Tcl reads it back as that one word.
  const int rc = EvalTclScript(line.Text(), true);
  ++box_depth_;
  if (rc == TCL_OK)
    gui::TclMessageBox::information(QStringLiteral("Generated file successfully"), this, QStringLiteral("OK"),
                                    tr("Generated %1 file successfully ...").arg(output));
  else
    gui::TclMessageBox::critical(QStringLiteral("Generated file failed"), this, QStringLiteral("CRITICAL"),
                                 tr("Generated %1 file failed ...").arg(output));
  --box_depth_;
  setEnabled(true);
  // Carries out a release() that came while the box was open. deleteLater() is used because this
  // method is still running on the object.
  if (release_pending_ && box_depth_ == 0) {
    hide();
    deleteLater();
  }
}

// Hiding does not pass through closeEvent(), so a release emits no SigClosed, unlike Cancel or
// closing the window.
void MergeSVF::release() {
  if (box_depth_ > 0) {
    release_pending_ = true;  // hidden and deleted when the box has returned
    return;
  }
  hide();
  deleteLater();
}

void MergeSVF::onCancelButtonClicked() { close(); }

void MergeSVF::closeEvent(QCloseEvent* event) {
  emit SigClosed();
  event->accept();
}

}  // namespace dl_gui
