/*
 * Builds a window with three path fields and runs one Tcl command on what they hold. The browse
 * slots only fill the fields; the Ok slot rejects empty texts, reads the package from the input
 * bitstream and, for an accepted device, evaluates the words from HmacBitWords. The field texts
 * are the only state, so the checks run afresh at each click. A typed path is treated like a
 * browsed one, except that CompleteHmacOutputName is applied to browsed output names only.
 */
#include "download/hmac_wizard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "config/packet/bit_file_id.h"
#include "gui/path_search.h"
#include "gui/tcl_dialogs.h"
#include "ui/interp.h"

namespace dl_gui {

namespace {

// The save dialog reports the chosen part between the ";;" marks, and CompleteHmacOutputName
// compares it with its own rows. The texts in both places must stay identical, or the extension is
// no longer added.
const char* const kBitFilter = "Bit File(*.bit);;Binary File(*.bin);;Bas File(*.bas);;Hex File(*.hex);;All(*.*)";
const char* const kKeyFilter = "Dat File(*.dat);;All(*.*)";
const char* const kMessageId = "hmac_message";

QPushButton* Button(const QString& text, const char* id, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromUtf8(id));
  return b;
}

QLineEdit* Field(const char* id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromUtf8(id));
  return e;
}

}  // namespace

QStringList HmacBitWords(const QString& input, const QString& output, const QString& key_file) {
  return {QStringLiteral("hmac_bit"), QStringLiteral("-input"), input, QStringLiteral("-output"), output,
          QStringLiteral("-hkey_file"), key_file};
}

QString CompleteHmacOutputName(const QString& name, const QString& selected_filter) {
  static const struct {
    const char* ext;
    const char* filter;
  } kRows[] = {
      {".bit", "Bit File(*.bit)"},
      {".bin", "Binary File(*.bin)"},
      {".bas", "Bas File(*.bas)"},
      {".hex", "Hex File(*.hex)"},
  };
  for (const auto& row : kRows) {
    // The filter can equal one row at most, so no more than one extension is added. With the Bit
    // filter "a" becomes "a.bit", "A.BIT" stays, and "a.bin" becomes "a.bin.bit", as another
    // extension is not replaced. An empty filter matches no row.
    if (!name.endsWith(QLatin1String(row.ext), Qt::CaseInsensitive) && selected_filter == QLatin1String(row.filter))
      return name + QLatin1String(row.ext);
  }
  return name;
}

HmacWizard::HmacWizard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hmac_wizard"));
  input_ = Field("hmac_input", this);
  key_ = Field("hmac_key", this);
  output_ = Field("hmac_output", this);
  auto* input_browse = Button(tr("&Browse..."), "hmac_input_browse", this);
  auto* key_browse = Button(tr("&Browse..."), "hmac_key_browse", this);
  auto* output_browse = Button(tr("&Browse..."), "hmac_output_browse", this);
  auto* ok = Button(tr("Ok"), "hmac_ok", this);
  auto* cancel = Button(tr("Cancel"), "hmac_cancel", this);

  // The returned layout has no parent yet; addLayout on the outer layout takes ownership of it.
  // The label is a child of the wizard, which deletes it.
  auto row = [this](const QString& label, QLineEdit* field, QPushButton* button) {
    auto* l = new QHBoxLayout;
    l->addWidget(new QLabel(label, this));
    l->addWidget(field);
    l->addWidget(button);
    return l;
  };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row(tr("Input File:"), input_, input_browse));
  layout->addLayout(row(tr("Key File:"), key_, key_browse));
  layout->addLayout(row(tr("Output File:"), output_, output_browse));
  layout->addLayout(buttons);

  connect(ok, &QPushButton::clicked, this, &HmacWizard::OnOkButtonClicked);
  connect(cancel, &QPushButton::clicked, this, &HmacWizard::OnCancelButtonClicked);
  connect(input_browse, &QPushButton::clicked, this, &HmacWizard::OnInputBrowserButtonClicked);
  connect(output_browse, &QPushButton::clicked, this, &HmacWizard::OnOutputBrowserButtonClicked);
  connect(key_browse, &QPushButton::clicked, this, &HmacWizard::OnKeyFileBrowserButtonClicked);

  // screenAt gives null when the point lies on no screen, and primaryScreen can be null as well;
  // the window is then not moved.
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 2);
  }
  setAttribute(Qt::WA_QuitOnClose, true);
  setWindowTitle(tr("Hmac Wizard"));
  // Qt hides a widget when its window flags change, so show() has to come after this call. The
  // mask clears just these two hints and keeps the other flags.
  setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
  setMinimumSize(500, 300);
  show();
}

HmacWizard::~HmacWizard() = default;

void HmacWizard::warn(const QString& text) {
  gui::TclMessageBox::warning(QString::fromUtf8(kMessageId), this, tr("WARNING"), text, QMessageBox::Ok);
}

void HmacWizard::OnOkButtonClicked() {
  // Trimmed once, so the empty test, the device check and the command see the same text; a field
  // holding only spaces counts as empty.
  const QString input = input_->text().trimmed();
  const QString output = output_->text().trimmed();
  const QString key = key_->text().trimmed();
  if (input.isEmpty() || output.isEmpty() || key.isEmpty()) {
    warn(tr("Input file, key file and output file cannot be empty."));
    return;
  }
  // If package stays empty, the prefix test below fails and the file is refused like one for
  // another device. The test minds letter case and accepts any ending after the prefix.
  // architecture plays no part in the decision.
  std::string architecture, package;
  GetIdPackageFromFile(gui::toStdString(input), architecture, package);
  if (package.rfind("NW2A400", 0) != 0) {
    warn(tr("Hmac only support Nw2a400 series devices ..."));
    return;
  }
  std::vector<std::string> words;
  for (const QString& w : HmacBitWords(input, output, key)) words.push_back(gui::toStdString(w));
  // The evaluation blocks this thread, so the wait cursor shows until it returns. Override cursors
  // form a stack: each set needs its own restore, done here before a message box opens.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int rc = EvalTclWords(words);
  QApplication::restoreOverrideCursor();
  if (rc != 0) {
    warn(tr("Generate hmac file failed ..."));
    return;
  }
  gui::TclMessageBox::information(QString::fromUtf8(kMessageId), this, tr("Success"),
                                  tr("Generate hmac file successfully ..."), QMessageBox::Ok);
}

void HmacWizard::OnCancelButtonClicked() { close(); }

void HmacWizard::OnInputBrowserButtonClicked() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, tr("Select target file"), QString(),
                                                           QString::fromUtf8(kBitFilter));
  // An empty name means the dialog was cancelled; the field then keeps its earlier text.
  if (!name.isEmpty()) input_->setText(name);
}

void HmacWizard::OnKeyFileBrowserButtonClicked() {
  const QString name = gui::TclFileDialog::getOpenFileName(this, tr("Select target file"), QString(),
                                                           QString::fromUtf8(kKeyFilter));
  if (!name.isEmpty()) key_->setText(name);
}

void HmacWizard::OnOutputBrowserButtonClicked() {
  QString selected;
  const QString name = gui::TclFileDialog::getSaveFileName(this, tr("Select target file"), QString(),
                                                           QString::fromUtf8(kBitFilter), &selected);
  if (!name.isEmpty()) output_->setText(CompleteHmacOutputName(name, selected));
}

}  // namespace dl_gui
