/*
 * Provides scriptable input controls: spin boxes, a font box, tabs, a text editor and a toggle
 * switch. Each registers under its id, turns what the user does into an automation line, and
 * offers playback methods that read their options from an ArgsHash. The central concern is telling
 * user input from changes made by code, because Qt reports many of both through the same signals.
 * Flags set during stepping, typing or key handling, and the spontaneous mark of an event, draw
 * that line. Setters ignore lines that lack their option or hold an unusable number.
 */
#include "gui/tcl_values.h"

#include <QAbstractItemView>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTimer>
#include <functional>
#include <utility>

#include "gui/tcl_wrapper_common.h"
#include "gui/tcl_windows.h"

namespace gui {

namespace {

using opt::kEnable;
using opt::kText;
using opt::kValue;

// Six significant digits, with an exponent where that is shorter: 2.5 gives "2.5" and 1234567
// gives "1.23457e+06".
QString Real(double v) { return QString::number(v, 'g', 6); }

// A spin box records its value once an edit finishes, and only when the
// user typed or stepped since the last record (`edited`, which the box's
// stepBy also sets).
void RecordFinishedEdits(QAbstractSpinBox* box, QLineEdit* line, bool* edited, std::function<void()> record) {
  // textEdited is emitted for typing but not for setValue, so changes made by code leave the flag
  // alone. The flag is a member of the box, and the box as context ends the connection with it.
  QObject::connect(line, &QLineEdit::textEdited, box, [edited] { *edited = true; });
  QObject::connect(box, &QAbstractSpinBox::editingFinished, box, [edited, record = std::move(record)] {
    // editingFinished comes with Enter and again when focus leaves. The first one clears the flag,
    // so typing 5, pressing Enter and tabbing away records one line.
    if (!*edited) return;
    *edited = false;
    record();
  });
}

// "-value" of an enabled control, parsed; false when absent or not a number.
bool IntValue(const QWidget* w, const ArgsHash& args, int& out) {
  // Text that is not a decimal int, such as "2.5" or a number too large, fails the parse. The
  // output is then 0 and must not be used.
  if (!w->isEnabled() || !args.contains(kValue)) return false;
  bool ok = false;
  out = args.value(kValue).toInt(&ok, 10);
  return ok;
}

bool RealValue(const QWidget* w, const ArgsHash& args, double& out) {
  if (!w->isEnabled() || !args.contains(kValue)) return false;
  bool ok = false;
  out = args.value(kValue).toDouble(&ok);
  return ok;
}

}  // namespace

// ---- integer spin box ---------------------------------------------------------

TclSpinBox::TclSpinBox(const QString& id, QWidget* parent) : QSpinBox(parent) {
  initScriptable(this, id, false);
  RecordFinishedEdits(this, lineEdit(), &edited_, [this] { recordValueChange(); });
}

void TclSpinBox::stepBy(int steps) {
  // Arrows, keys and the wheel step the value without textEdited, so the edit is marked here. The
  // line itself waits for the next editingFinished.
  edited_ = true;
  QSpinBox::stepBy(steps);
}

void TclSpinBox::recordValueChange() {
  recordWrapperLine(this, QStringLiteral("set_spinbox_value"), {bareOption(kValue, QString::number(value(), 10))});
}

void TclSpinBox::setCurrentValue(ArgsHash args) {
  int v = 0;
  if (!IntValue(this, args, v)) return;
  setValue(v);
  // setValue does not emit this signal, so it is emitted here for listeners that act on a finished
  // edit. Playback does not set the edited flag, so it causes no record of its own.
  emit editingFinished();
}

// Lowering the maximum also pulls the value down: with a value of 50, a new maximum of 20 leaves
// 20. A maximum below the minimum moves the minimum along.
void TclSpinBox::setMaxValue(ArgsHash args) {
  int v = 0;
  if (IntValue(this, args, v)) setMaximum(v);
}

void TclSpinBox::setMinValue(ArgsHash args) {
  int v = 0;
  if (IntValue(this, args, v)) setMinimum(v);
}

void TclSpinBox::getCurrentValue(ArgsHash args) { answer(args, QString::number(value(), 10)); }
void TclSpinBox::getMaxValue(ArgsHash args) { answer(args, QString::number(maximum(), 10)); }
void TclSpinBox::getMinValue(ArgsHash args) { answer(args, QString::number(minimum(), 10)); }

// ---- floating-point spin box ----------------------------------------------------

TclDoubleSpinBox::TclDoubleSpinBox(const QString& id, QWidget* parent) : QDoubleSpinBox(parent) {
  initScriptable(this, id, false);
  RecordFinishedEdits(this, lineEdit(), &edited_, [this] { recordValueChange(); });
}

void TclDoubleSpinBox::stepBy(int steps) {
  edited_ = true;
  QDoubleSpinBox::stepBy(steps);
}

void TclDoubleSpinBox::recordValueChange() {
  recordWrapperLine(this, QStringLiteral("set_doublespinbox_value"), {bareOption(kValue, Real(value()))});
}

void TclDoubleSpinBox::setDbSpinBoxCurrentValue(ArgsHash args) {
  double v = 0;
  // The value kept may differ from the one given, as the box rounds it to its decimals and limits
  // it to its range.
  if (RealValue(this, args, v)) setValue(v);
}

void TclDoubleSpinBox::setDbSpinBoxMaxValue(ArgsHash args) {
  double v = 0;
  if (RealValue(this, args, v)) setMaximum(v);
}

void TclDoubleSpinBox::setDbSpinBoxMinValue(ArgsHash args) {
  double v = 0;
  if (RealValue(this, args, v)) setMinimum(v);
}

void TclDoubleSpinBox::getDbSpinBoxCurrentValue(ArgsHash args) { answer(args, Real(value())); }
void TclDoubleSpinBox::getDbSpinBoxMaxValue(ArgsHash args) { answer(args, Real(maximum())); }
void TclDoubleSpinBox::getDbSpinBoxMinValue(ArgsHash args) { answer(args, Real(minimum())); }

// ---- font combo box -----------------------------------------------------------

TclFontComboBox::TclFontComboBox(const QString& id, QWidget* parent) : QFontComboBox(parent) {
  initScriptable(this, id, false);
  // textActivated reports a choice by the user, not a setCurrentIndex call, so playback below does
  // not reach this slot.
  connect(this, &QComboBox::textActivated, this, &TclFontComboBox::recordFontChange);
}

void TclFontComboBox::recordFontChange(QString new_font) {
  recordWrapperLine(this, QStringLiteral("set_comb_value"), {quotedOption(kValue, new_font)});
}

void TclFontComboBox::setCombCurValue(ArgsHash args) {
  if (!args.contains(kValue) || !isEnabled()) return;
  showPopup();
  // Runs events for about 100 ms while the popup is open. Other handlers may run in that time, and
  // the entry is looked up only afterwards.
  QEventLoop loop;
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  loop.exec();
  // Chosen as the user chooses: the entry becomes current, so the box's
  // font signals reach its page (an edit of the text alone reaches none).
  const QString family = args.value(kValue);
  // The match ignores case, so "arial" finds "Arial". A family that is not in the list gives -1
  // and goes through setCurrentFont.
  const int index = findText(family, Qt::MatchFixedString);
  if (index >= 0)
    setCurrentIndex(index);
  else
    setCurrentFont(QFont(family));
  hidePopup();
}

void TclFontComboBox::getCombCurFont(ArgsHash args) { answer(args, currentText().trimmed()); }

void TclFontComboBox::getCombAllFonts(ArgsHash args) {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << itemText(i);
  answer(args, names.join(QLatin1Char(';')));
}

// ---- tab widget ---------------------------------------------------------------

TclTabWidget::TclTabWidget(const QString& id, QWidget* parent) : QTabWidget(parent) {
  initScriptable(this, id, false);
  // Emitted for a press on the bar, also on the tab already current or beside the tabs, where the
  // index is -1; recordTabChanged drops that one.
  connect(this, &QTabWidget::tabBarClicked, this, &TclTabWidget::recordTabChanged);
  // The bar's arrow keys change the tab too; only changes made while the
  // bar handles a key of the user count.
  tabBar()->installEventFilter(this);
  // currentChanged also fires when code changes the tab, hence the test of the key flag.
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    if (key_on_bar_) recordTabChanged(index);
  });
}

bool TclTabWidget::eventFilter(QObject* watched, QEvent* event) {
  // Synthetic keys are left to normal handling, and the flag check stops a nested key from
  // entering again and clearing the flag too early.
  if (watched == tabBar() && event->type() == QEvent::KeyPress && event->spontaneous() && !key_on_bar_) {
    key_on_bar_ = true;
    // The bar handles the key right here, so that the flag covers exactly that time. The cast is
    // needed because event() is protected in QTabBar but public in QObject.
    const bool handled = static_cast<QObject*>(tabBar())->event(event);
    key_on_bar_ = false;
    return handled;
  }
  return QTabWidget::eventFilter(watched, event);
}

void TclTabWidget::recordTabChanged(int index) {
  if (index < 0 || index >= count() || !isTabEnabled(index)) return;
  recordWrapperLine(this, QStringLiteral("set_active_tab"), {quotedOption(kValue, tabText(index))});
}

void TclTabWidget::setCurrentTab(ArgsHash args) {
  if (!args.contains(kValue) || !isEnabled()) return;
  // The text must be equal, including case, and disabled tabs are passed over, as they are in
  // recording.
  const QString wanted = args.value(kValue);
  const int n = count();
  for (int i = 0; i < n; ++i)
    if (tabText(i) == wanted && isTabEnabled(i)) setCurrentIndex(i);
}

void TclTabWidget::getCurrentTab(ArgsHash args) {
  const int i = currentIndex();
  answer(args, QLatin1Char('{') + tabText(i).trimmed() +
                   makeStateText(args.contains(kEnable), false, isTabEnabled(i), false) + QLatin1Char('}'));
}

void TclTabWidget::getAllTabNames(ArgsHash args) {
  QStringList tabs;
  for (int i = 0; i < count(); ++i)
    tabs << tabText(i) + makeStateText(args.contains(kEnable), false, isTabEnabled(i), false);
  answer(args, QLatin1Char('{') + tabs.join(QLatin1Char(',')) + QLatin1Char('}'));
}

// ---- text edit ----------------------------------------------------------------

TclTextEdit::TclTextEdit(const QString& id, QWidget* parent) : QTextEdit(parent) {
  initScriptable(this, id, false);
  connect(this, &QTextEdit::textChanged, this, [this] {
    // A change counts as typed only while a key or input-method handler is on the stack;
    // setPlainText from playback runs outside both.
    if (typing_ > 0) typed_ = true;
  });
}

void TclTextEdit::keyPressEvent(QKeyEvent* e) {
  // A counter rather than a flag, so that a handler nested in another does not end the outer one's
  // typing early.
  ++typing_;
  QTextEdit::keyPressEvent(e);
  --typing_;
}

void TclTextEdit::inputMethodEvent(QInputMethodEvent* e) {
  ++typing_;
  QTextEdit::inputMethodEvent(e);
  --typing_;
}

void TclTextEdit::flush() {
  if (!typed_) return;
  // Cleared before recording, so text typed once is recorded once: if closing the window flushes
  // it, the later loss of focus finds nothing to do.
  typed_ = false;
  recordEdit();
}

void TclTextEdit::focusOutEvent(QFocusEvent* e) {
  flush();
  QTextEdit::focusOutEvent(e);
}

// The typed text is recorded before the close of its window: this filter is
// installed after the manager's, so it sees the close first.
void TclTextEdit::showEvent(QShowEvent* e) {
  QTextEdit::showEvent(e);
  QWidget* w = window();
  // The window is compared on each show because the editor may have moved to another one. The old
  // filter is removed then, and an unchanged window does not get a second one. An editor that is
  // its own window is not watched.
  if (w != this && w != watched_window_) {
    if (watched_window_) watched_window_->removeEventFilter(this);
    watched_window_ = w;
    w->installEventFilter(this);
  }
}

bool TclTextEdit::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; flush does not hold up the close.
  if (watched == watched_window_ && event->type() == QEvent::Close) flush();
  return QTextEdit::eventFilter(watched, event);
}

void TclTextEdit::recordEdit() {
  recordWrapperLine(this, QStringLiteral("set_textedit_text"), {quotedOption(kText, toPlainText())});
}

void TclTextEdit::setTextEditText(ArgsHash args) {
  if (!args.contains(kText) || !isEnabled()) return;
  // The recorded value is the plain text the user typed: it is set as
  // such, never read as rich text (a typed "<b>" stays "<b>").
  setPlainText(args.value(kText));
}

// ---- toggle switch ------------------------------------------------------------

TclToggleWidget::TclToggleWidget(const QString& id, QWidget* parent) : QWidget(parent) {
  initScriptable(this, id, false);
  setFocusPolicy(Qt::StrongFocus);
  // The fixed policy makes layouts keep the size from sizeHint, so the two belong together.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

QSize TclToggleWidget::sizeHint() const { return {44, 22}; }

// Changes the state silently: no Clicked signal and no recorded line, unlike a press.
void TclToggleWidget::setChecked(bool on) {
  if (checked_ == on) return;
  checked_ = on;
  update();
}

void TclToggleWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(e);
    return;
  }
  // Only presses from the window system are recorded. This happens before Clicked is emitted, so
  // lines recorded by its handlers come after this one.
  if (e->spontaneous()) recordWrapperLine(this, QStringLiteral("click_toggleswitch_widget"));
  checked_ = !checked_;
  update();
  emit Clicked(checked_);
}

void TclToggleWidget::clickToggleSwitchWidget(ArgsHash) {
  // An event built here is not spontaneous, so playback takes the same path as the user without
  // recording itself. The command carries no state; it flips whatever is set.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  mousePressEvent(&press);
}

void TclToggleWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // At 44 by 22 the track is 42 by 20 starting at (1, 1), with an end radius of 10. The knob is
  // then 20 - 4 = 16 wide and sits at x = 3 when off and at 43 - 2 - 16 = 25 when on.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal r = track.height() / 2;
  const QColor on = isEnabled() ? QColor(0x2f, 0x80, 0xed) : QColor(0x9c, 0xb8, 0xe0);
  const QColor off = isEnabled() ? QColor(0xb0, 0xb0, 0xb0) : QColor(0xd8, 0xd8, 0xd8);
  p.setPen(Qt::NoPen);
  p.setBrush(checked_ ? on : off);
  p.drawRoundedRect(track, r, r);
  const qreal d = track.height() - 4;
  const qreal x = checked_ ? track.right() - 2 - d : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

}  // namespace gui
