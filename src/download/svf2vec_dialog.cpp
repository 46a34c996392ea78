/*
 * Shows an application-modal form with two path fields and runs the conversion command from them.
 * Typing and the two browse slots both work by changing the field texts, and each change signal
 * makes the Generate button's state be worked out again. Generate turns the texts into a list of
 * words, evaluates it and waits for the result, then reports success or failure in a message box.
 * Nothing here closes the form after a run, so a second pair of files can follow.
 */
#include "download/svf2vec_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "gui/path_search.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

namespace {
const char* const kMessageId = "svf2vec_message";
}

// Each path is one list element whatever it contains: "a b.svf" and "o.vec" give five words, with
// "a b.svf" whole as the third.
QStringList SvfToVecWords(const QString& svf, const QString& vec) {
  return {QStringLiteral("bit_to_vec"), QStringLiteral("-svf"), svf, QStringLiteral("-vec"), vec};
}

SVF2VecDig::SVF2VecDig(const QString& title, QWidget* parent) : KVWidget(title, parent) {
  setObjectName(QStringLiteral("svf2vec_dialog"));
  setWindowTitle(title);
  setFocusPolicy(Qt::StrongFocus);
  setWindowModality(Qt::ApplicationModal);
  // The window type makes this a separate window even when it has a parent; a plain child widget
  // would be laid inside the parent instead.
  setWindowFlags(Qt::Dialog);

  svf_ = new QLineEdit(this);
  svf_->setObjectName(QStringLiteral("svf_file"));
  vec_ = new QLineEdit(this);
  vec_->setObjectName(QStringLiteral("vec_file"));
  auto* svf_browse = new QPushButton(tr("&Browse..."), this);
  svf_browse->setObjectName(QStringLiteral("svf_browse"));
  auto* vec_browse = new QPushButton(tr("Save As"), this);
  vec_browse->setObjectName(QStringLiteral("vec_browse"));
  generate_ = new QPushButton(tr("Generate"), this);
  generate_->setObjectName(QStringLiteral("generate"));
  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName(QStringLiteral("close"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(tr("svf file:"), this), 0, 0);
  grid->addWidget(svf_, 0, 1);
  grid->addWidget(svf_browse, 0, 2);
  grid->addWidget(new QLabel(tr("vec file:"), this), 1, 0);
  grid->addWidget(vec_, 1, 1);
  grid->addWidget(vec_browse, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(generate_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);

  // Both fields start empty and textChanged fires only on a change, so the first disabled state
  // has to be set by hand.
  generate_->setEnabled(false);
  close_->hide();
  connect(svf_browse, &QPushButton::clicked, this, &SVF2VecDig::BrowseSvfFile);
  connect(vec_browse, &QPushButton::clicked, this, &SVF2VecDig::BrowseVecFile);
  connect(generate_, &QPushButton::clicked, this, &SVF2VecDig::Generate);
  connect(svf_, &QLineEdit::textChanged, this, &SVF2VecDig::EnableGen);
  connect(vec_, &QLineEdit::textChanged, this, &SVF2VecDig::EnableGen);
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

SVF2VecDig::~SVF2VecDig() = default;

void SVF2VecDig::BrowseSvfFile() {
  // setText emits textChanged when the text differs, so EnableGen runs without being called here.
  svf_->setText(gui::TclFileDialog::getOpenFileName(this, tr("Open"), QString(), tr("SVF Files(*.svf)")));
}

void SVF2VecDig::BrowseVecFile() {
  vec_->setText(gui::TclFileDialog::getSaveFileName(this, tr("Save as"), QString(), tr("VEC Files(*.vec)")));
}

// Only emptiness counts: a single blank enables the button, and whether the file exists is not
// looked at.
void SVF2VecDig::EnableGen() { generate_->setEnabled(!svf_->text().isEmpty() && !vec_->text().isEmpty()); }

void SVF2VecDig::Generate() {
  std::vector<std::string> words;
  for (const QString& w : SvfToVecWords(svf_->text(), vec_->text())) words.push_back(gui::toStdString(w));
  // Override cursors form a stack, so this push needs exactly one restore. The restore comes
  // before the result is examined, which keeps the wait cursor off both message boxes.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = EvalTclWords(words);
  QApplication::restoreOverrideCursor();
  if (rc != 0) {
    gui::TclMessageBox::warning(QString::fromUtf8(kMessageId), this, tr("WARNING"),
                                QStringLiteral("Failed to generate vec file!"), QMessageBox::Ok);
    return;
  }
  gui::TclMessageBox::information(QString::fromUtf8(kMessageId), this, tr("SUCCESS"),
                                  QStringLiteral("Generate vec file done."), QMessageBox::Ok);
}

}  // namespace dl_gui
