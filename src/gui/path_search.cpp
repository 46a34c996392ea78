/*
 * Builds the file-path field, the find bar, the wait dialog and a few small buttons, and converts
 * bit, hexadecimal and number text. The find bar holds no document: its controls end in
 * SigSearchContent or sigHighlightMatchedWords, and a receiver has to act on them. The search
 * slots share backward_, which each sets just before emitSearch turns it into a flag. The path
 * field reacts to its own textChanged, so typed and chosen paths take the same check. The text
 * helpers keep no state and throw nothing of their own on malformed input.
 */
#include "gui/path_search.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/icons.h"
#include "gui/tcl_controls.h"

namespace gui {

// ---- PathWidget ---------------------------------------------------------------

PathWidget::PathWidget(const QStringList& suffixes, const QString&, QAbstractButton* browse, int mode,
                       QWidget* parent)
    : QLineEdit(parent), suffixes_(suffixes), mode_(mode) {
  if (browse) connect(browse, &QAbstractButton::clicked, this, &PathWidget::getFilePath);
  // textChanged also fires for setText, so a path set by code is checked like a typed one.
  connect(this, &QLineEdit::textChanged, this, &PathWidget::filePathChanged);
}

// Suffixes "bit" and "SVF" give "Bit File(*.bit);;Svf File(*.svf)".
QString PathWidget::fileFilter() const {
  QStringList entries;
  for (const QString& s : suffixes_) {
    const QString lower = s.toLower();
    QString name = lower;
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    entries << QStringLiteral("%1 File(*.%2)").arg(name, lower);
  }
  return entries.join(QStringLiteral(";;"));
}

void PathWidget::getFilePath() {
  const QString path = mode_ == 1 ? QFileDialog::getSaveFileName(this, tr("Save as"), QString(), fileFilter())
                                  : QFileDialog::getOpenFileName(this, tr("Open"), QString(), fileFilter());
  // A cancelled dialog gives an empty path; the field then keeps its text and nothing is sent.
  if (path.isEmpty()) return;
  // In mode 0, a new path to an existing file with a listed suffix sends SendFileName from inside
  // setText, thus before EndAddFile. Choosing the path already shown changes no text, so only
  // EndAddFile goes out.
  setText(path);
  emit EndAddFile(path);
}

void PathWidget::filePathChanged(QString txt) {
  if (txt.isEmpty() || mode_ != 0) return;
  bool suffix_ok = false;
  for (const QString& s : suffixes_)
    if (txt.endsWith(QLatin1Char('.') + s, Qt::CaseInsensitive)) {
      suffix_ok = true;
      break;
    }
  // Runs at every edit, so a half-typed path stays silent; the disk is asked only once the suffix
  // fits.
  if (suffix_ok && QFileInfo(txt).isFile()) emit SendFileName(txt);
}

// ---- StateHoldPushButton and the close button --------------------------------------

StateHoldPushButton::StateHoldPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCheckable(true);
  connect(this, &QPushButton::released, this, &StateHoldPushButton::switchButtonState);
}

void StateHoldPushButton::switchButtonState() {
  // On a click Qt flips the check state before it emits released, so isChecked() is already the
  // new state. Setting the button down again keeps it drawn as pressed while it is checked.
  setDown(isChecked());
  emit pressedDown(isChecked());
}

TclPushButton* createCloseButton(const QString& id, QWidget* parent) {
  if (id.isEmpty() || !parent) return nullptr;
  auto* button = new TclPushButton(id, parent);
  button->setStyleSheet(QStringLiteral(".QPushButton {border: 0 solid gray;}"
                                       ".QPushButton:hover {border: 1 solid black;}"
                                       ".QPushButton:pressed {background: white;color: black;}"));
  const QPixmap pixmap = parent->style()->standardPixmap(QStyle::SP_TitleBarCloseButton);
  button->setIcon(QIcon(pixmap));
  button->setIconSize(pixmap.size());
  button->setToolTip(QObject::tr("close"));
  return button;
}

// ---- SearchWidget ---------------------------------------------------------------

SearchWidget::SearchWidget(QWidget* parent) : QWidget(parent) {
  // Queued connections can carry the flags of the search signals only if their type is registered.
  qRegisterMetaType<QTextDocument::FindFlags>();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel(tr("Find:"), this));
  field_ = new QLineEdit(this);
  field_->setFixedWidth(210);
  row->addWidget(field_);
  highlight_ = new StateHoldPushButton(QStringLiteral("Highlight"), this);
  // Starts hidden, and slotUnHighlight does nothing until someone shows the button through
  // highlightButton().
  highlight_->hide();
  row->addWidget(highlight_);
  down_ = new QPushButton(this);
  down_->setIcon(getFileIcon(24));
  down_->setIconSize(QSize(10, 10));
  down_->setToolTip(QStringLiteral("Search Down"));
  row->addWidget(down_);
  up_ = new QPushButton(this);
  up_->setIcon(getFileIcon(23));
  up_->setIconSize(QSize(10, 10));
  up_->setToolTip(QStringLiteral("Search Up"));
  row->addWidget(up_);
  row->addSpacing(6);
  match_case_ = new QCheckBox(tr("Match Case"), this);
  whole_words_ = new QCheckBox(tr("Whole Words"), this);
  row->addWidget(match_case_);
  row->addWidget(whole_words_);
  row->addStretch();
  message_ = new QLabel(this);
  QPalette palette = message_->palette();
  palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::darkGreen));
  message_->setPalette(palette);
  row->addWidget(message_);
  close_ = createCloseButton(QStringLiteral("close_btn"), this);
  row->addWidget(close_);
  setFocusPolicy(Qt::StrongFocus);

  connect(down_, &QPushButton::clicked, this, &SearchWidget::downSearch);
  connect(up_, &QPushButton::clicked, this, &SearchWidget::upSearch);
  connect(close_, &QPushButton::clicked, this, &SearchWidget::SetHidden);
  connect(highlight_, &StateHoldPushButton::pressedDown, this, &SearchWidget::slotHighlightPressedDown);
  // clicked comes from the user's action, not from setChecked(), so code can preset the boxes
  // without starting a search.
  connect(match_case_, &QCheckBox::clicked, this, &SearchWidget::slotRefindAndHighlight);
  connect(whole_words_, &QCheckBox::clicked, this, &SearchWidget::slotRefindAndHighlight);
  connect(field_, &QLineEdit::returnPressed, this, &SearchWidget::slotRefindAndHighlight);
}

QString SearchWidget::message() const { return message_->text(); }
void SearchWidget::setMessage(QString text) { message_->setText(text); }

// Carries no direction, since highlighting has none; emitSearch adds FindBackward itself.
QTextDocument::FindFlags SearchWidget::highlightFlags() const {
  QTextDocument::FindFlags flags;
  if (match_case_->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (whole_words_->isChecked()) flags |= QTextDocument::FindWholeWords;
  return flags;
}

void SearchWidget::emitSearch() {
  QTextDocument::FindFlags flags = highlightFlags();
  if (backward_) flags |= QTextDocument::FindBackward;
  emit SigSearchContent(field_->text(), flags);
}

void SearchWidget::downSearch() {
  backward_ = false;
  emitSearch();
}

void SearchWidget::upSearch() {
  // Returns before backward_ changes. Only this direction filters blank text; downSearch sends the
  // field as it is, even empty.
  if (field_->text().trimmed().isEmpty()) return;
  backward_ = true;
  emitSearch();
}

// Starts over downwards with the present options, then asks for the highlight. With an empty field
// the search signal still goes out, but no highlight request.
void SearchWidget::slotRefindAndHighlight() {
  backward_ = false;
  emitSearch();
  if (!field_->text().isEmpty()) emit sigHighlightMatchedWords(field_->text(), highlightFlags());
}

void SearchWidget::slotHighlightPressedDown(bool is_down) {
  // Coming up, the button sends an empty text and no flags, so a receiver must take an empty text
  // as the request to clear.
  if (is_down) emit sigHighlightMatchedWords(field_->text(), highlightFlags());
  else emit sigHighlightMatchedWords(QString(), QTextDocument::FindFlags());
}

void SearchWidget::slotUnHighlight() {
  if (!highlight_->isVisible() || !highlight_->isChecked()) return;
  const bool had_focus = field_->hasFocus();
  // Plays a click instead of clearing directly, so the check state, the look and the signal change
  // together. The release comes about 100 ms later, after this method has returned. The click can
  // move the focus to the button, hence the hand-back below.
  highlight_->animateClick(100);
  if (had_focus) field_->setFocus(Qt::MouseFocusReason);
}

void SearchWidget::SetCnt(QString text) {
  // Starts no search: the field is connected through returnPressed, not textChanged.
  field_->setText(text);
  field_->setFocus(Qt::OtherFocusReason);
  show();
}

void SearchWidget::SetHidden() {
  hide();
  emit SetWidgetVisible(false);
}

// ---- DialogWait and SubWindowManager --------------------------------------------

DialogWait::DialogWait(std::function<int()> source, QWidget* parent)
    : QDialog(parent), bar_(new QProgressBar(this)), source_(std::move(source)) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
}

void DialogWait::AddProcess() {
  if (source_) {
    // QProgressBar ignores a value outside its range, so the source has to count in the bar's own
    // scale.
    bar_->setValue(source_());
    return;
  }
  // Without a source the bar stops one short of its maximum: with the default range 0 to 100 it
  // starts at -1, goes to 0 at the first call and stays at 99. A maximum of 0 is Qt's busy
  // indicator and is left alone.
  if (bar_->maximum() != 0 && bar_->value() < bar_->maximum() - 1) bar_->setValue(bar_->value() + 1);
}

std::shared_ptr<SubWindowManager> SubWindowManager::instance() {
  // The static pointer keeps one reference, so the object outlives all callers that drop theirs.
  static std::shared_ptr<SubWindowManager> shared = std::make_shared<SubWindowManager>();
  return shared;
}

// ---- text helpers -----------------------------------------------------------------

QString binToHex(QString bits) {
  if (bits.contains(QLatin1Char('x'), Qt::CaseInsensitive)) {
    bits.remove(QLatin1Char('x'));
    bits.remove(QLatin1Char('X'));
  }
  QString out;
  // The short group is taken from the front, so the others line up with the lowest bit: "101101"
  // splits into "10" and "1101" and gives "2d".
  const int r = bits.size() % 4;
  auto digit = [](const QString& group) {
    bool ok = false;
    const uint v = group.toUInt(&ok, 2);
    // A group that does not read as binary becomes the digit 0, so the output length still follows
    // from the input length.
    return QString::number(ok ? v : 0u, 16);
  };
  if (r > 0) out += digit(bits.left(r));
  for (int i = r; i + 4 <= bits.size(); i += 4) out += digit(bits.mid(i, 4));
  return out;
}

bool parseHexText(const QString& text, unsigned int& value) {
  if (text.isEmpty()) {
    value = 0;
    return false;
  }
  QString rest = text;
  if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) rest = rest.mid(2);
  bool ok = false;
  const uint v = rest.toUInt(&ok, 16);
  // value is written on every path, 0 on failure. "0x1F" gives 31; "100000000" needs 33 bits, so
  // it fails.
  value = ok ? v : 0;
  return ok;
}

// Keeps leading zeros, four bits per digit: "1a" gives "00011010". One character that is no
// hexadecimal digit, such as the x of a "0x" prefix, empties the whole result.
QString hexToBin(const QString& hex) {
  if (hex.isEmpty()) return {};
  QString out;
  for (const QChar c : hex) {
    const ushort u = c.unicode();
    int v;
    if (u >= '0' && u <= '9') v = u - '0';
    else if (u >= 'a' && u <= 'f') v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F') v = u - 'A' + 10;
    else return {};
    out += QStringLiteral("%1").arg(v, 4, 2, QLatin1Char('0'));
  }
  return out;
}

std::string toStdString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // The length ends at the first null character, so text behind an embedded one is dropped.
  return std::string(utf8.constData(), qstrnlen(utf8.constData(), static_cast<uint>(utf8.size())));
}

// Widens each run of ASCII digits to at least five, so that plain text comparison puts "CH2"
// (CH00002) before "CH10" (CH00010). Longer runs stay as they are, and numbers beyond five digits
// may sort out of order.
QString zeroPadNumbers(const QString& text) {
  QString out;
  int i = 0;
  while (i < text.size()) {
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
      out += text[i++];
      continue;
    }
    int j = i;
    while (j < text.size() && text[j] >= QLatin1Char('0') && text[j] <= QLatin1Char('9')) ++j;
    const int len = j - i;
    if (len < 5) out += QString(5 - len, QLatin1Char('0'));
    out += text.mid(i, len);
    i = j;
  }
  return out;
}

QString intToText(int n) { return QString::number(n, 10); }

}  // namespace gui
