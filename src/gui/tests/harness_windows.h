// The windows of the framework's test program beside its main harness
// window, chosen by "--window NAME":
//   wrappers  every scriptable view, value and dialog wrapper, with items;
//   settings  the settings window;
//   testwin   the test window with its "Open" action;
//   console   a window holding a console pane;
//   colors    a window whose button runs the colour dialog and shows its end.
// Each returns a window the caller owns and shows.
#pragma once

class QMainWindow;
class QString;
class QTabWidget;

namespace harness {

QMainWindow* MakeWrappersWindow();       // harness_wrappers.cpp
void AddViewWrapperPages(QTabWidget* tabs);   // harness_views.cpp: tree, table, list views
void AddValueWrapperPages(QTabWidget* tabs);  // harness_values.cpp: list widget, graphics, values, dialogs
QMainWindow* MakeSettingsWindow(const QString& screen);  // harness_settings.cpp: screen saved once shown
QMainWindow* MakeTestWindow();           // harness_testwin.cpp
QMainWindow* MakeConsoleWindow();        // harness_console.cpp
QMainWindow* MakeColorsWindow();         // harness_colors.cpp

}  // namespace harness
