/*
 * Builds a window with one button and a label; the button runs the colour dialog modally, and the
 * label then shows how it ended and the dialog's colour. The command line is read once, when the
 * window is built, and the click handler keeps its own copy of the screen name.
 */
#include <QApplication>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>
#include <QMainWindow>
#include <QVBoxLayout>

#include "gui/color_picker.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_windows.h"
#include "harness_windows.h"
#include "screen_support.h"

namespace harness {

// With "--screen NAME" the dialog's screen is saved as NAME_picker once a
// value typed into its blue spin box is finished, and the window's as NAME
// when the dialog has ended.
QMainWindow* MakeColorsWindow() {
  const QStringList args = QCoreApplication::arguments();
  const int at = args.indexOf(QStringLiteral("--screen"));
  // A "--screen" that ends the command line has no name after it; the string stays empty and no
  // screen is saved.
  const QString screen = at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
  auto* window = new gui::TclMainWindow(QStringLiteral("Colours"));
  window->setWindowTitle(QStringLiteral("Colours"));
  auto* central = new QWidget(window);
  auto* layout = new QVBoxLayout(central);
  auto* open = new gui::TclPushButton(QStringLiteral("OpenColorPicker"), QStringLiteral("Choose a colour"), central);
  auto* state = new QLabel(QStringLiteral("colour: not chosen"), central);
  state->setObjectName(QStringLiteral("color_state"));
  layout->addWidget(open);
  layout->addWidget(state);
  layout->addStretch();
  window->setCentralWidget(central);
  QObject::connect(open, &QPushButton::clicked, window, [window, state, screen] {
    // The dialog lives on the stack until exec() has returned and its colour is read. It is also
    // the context of the connection and the timer below, so neither calls back with a dangling
    // reference.
    ColorPickerDialog dialog(QColor(10, 20, 30), window);
    dialog.resize(520, 360);
    if (!screen.isEmpty())
      QObject::connect(dialog.blueBox(), &QSpinBox::editingFinished, &dialog, [&dialog, screen] {
        QTimer::singleShot(100, &dialog, [&dialog, screen] {
          if (dialog.isVisible()) qn_test::SaveScreen(&dialog, (screen + QStringLiteral("_picker")).toStdString());
        });
      });
    const int r = dialog.exec();
    state->setText(QStringLiteral("colour: %1 %2")
                       .arg(r == QDialog::Accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"))
                       .arg(dialog.currentColor().name()));
    if (!screen.isEmpty()) qn_test::SaveScreen(window, screen.toStdString());
  });
  window->resize(320, 160);
  return window;
}

}  // namespace harness
