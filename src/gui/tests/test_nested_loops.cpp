// A window is not deleted while one of its dialogs, boxes, menus or file
// choosers runs its loop: a close asked meanwhile (what the control
// channel's "exit" does, a played close_window) finishes the inner loop,
// and the window closes after the code that opened it has returned.
#include <gtest/gtest.h>
#include <tcl.h>

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "gui/gui_cmd_manager.h"
#include "gui/nested_loops.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_windows.h"
#include "gui_test_app.h"
#include "screen_support.h"
#include "test_support.h"

namespace {

// A window that deletes itself on close and a window it owns (deleted with
// it, no parent), as the download window holds its Encrypt page.
struct Owner {
  // A QPointer turns null when its widget is deleted. The tests read deletion from that, and the
  // destructor below can call delete again without harm.
  QPointer<gui::TclMainWindow> window = new gui::TclMainWindow("Owner");
  QPointer<gui::TclWidget> page = new gui::TclWidget("Owned_page");
  Owner() {
    // With this attribute an accepted close also deletes the window, but through deleteLater(), so
    // the pointer turns null only once the DeferredDelete event is delivered.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setCentralWidget(new QPushButton("content"));
    window->resize(400, 300);
    window->show();
    page->resize(300, 200);
    page->show();
    gui::setOwnerWindow(page, window);
    QPointer<gui::TclWidget> p = page;
    // The lambda holds its own QPointer copy, not the Owner. If the page has gone first, it
    // deletes null, which does nothing.
    QObject::connect(window.data(), &QObject::destroyed, [p] { delete p.data(); });
  }
  ~Owner() {
    // Deleting the window fires the destroyed handler, which takes the page along; the next line
    // then finds null.
    delete window.data();
    delete page.data();
  }
};

void Spin(const std::function<bool()>& done, int ms = 5000) {
  gui_test::SpinUntil(
      [&] {
        // A plain processEvents() loop run outside exec() does not deliver DeferredDelete events,
        // so they are sent here by hand, for all receivers, before the condition is tested.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
      },
      ms);
}

}  // namespace

// Runs 7 openers against 2 closers, 14 pairs. The opener blocks in its inner loop, a timer asks
// for the close from inside that loop, and the checks after it tell "kept during the loop" from
// "deleted afterwards".
TEST(NestedLoops, CloseWaitsForTheInnerLoopOfTheWindow) {
  gui_test::App();
  gui::GuiCmdManager::setCommandPauseMs(0);
  using Opener = std::function<void(Owner&)>;
  struct Inner {
    const char* what;
    Opener open;
  } inners[] = {
      {"message box", [](Owner& o) { gui::TclMessageBox::warning("Box", o.window, "WARNING", "Go on?"); }},
      {"message box of an owned window",
       [](Owner& o) { gui::TclMessageBox::information("Box", o.page, "SUCCESS", "Generate encrypt bit done."); }},
      {"Qt's own message box", [](Owner& o) { QMessageBox::warning(o.window, "WARNING", "Read failed!"); }},
      {"scripted dialog",
       [](Owner& o) {
         // The dialog is on the stack with the window as its parent. Were the window deleted
         // during exec(), Qt would delete this stack object as a child.
         gui::TclDialog dialog("Dialog", o.window);
         dialog.exec();
       }},
      {"menu",
       [](Owner& o) {
         auto* menu = new gui::TclMenu("Menu", o.window->centralWidget());
         menu->addAction(new gui::TclAction("Add Device", "Add Device", menu));
         gui::TclMenu::execMenu(menu, o.window->geometry().center());
         menu->deleteLater();
       }},
      {"file chooser", [](Owner& o) { gui::TclFileDialog::getOpenFileName(o.window, "Downloading & Programming"); }},
      {"input box", [](Owner& o) { gui::TclInputDialog::getText(o.window, "Input", "Name"); }},
  };
  struct Closer {
    const char* what;
    std::function<void(Owner&)> close;
  } closers[] = {
      {"close", [](Owner& o) { o.window->close(); }},
      {"played close_window",
       [](Owner&) { EXPECT_EQ(gui::GuiCmdManager::instance()->evalLine("close_window -id \"Owner\""), TCL_OK); }},
  };
  for (const Inner& inner : inners)
    for (const Closer& closer : closers) {
      const std::string what = std::string(inner.what) + ", " + closer.what;
      // A fresh Owner for each pair, since the close uses the window up.
      Owner o;
      bool asked = false, alive_after_inner = false;
      std::string shot;
      QTimer poll;
      // Fires inside the inner loop, as inner.open() below has not returned yet. It polls until
      // the loop is registered, and `asked` keeps the close to a single request.
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (asked || !o.window || !gui::hasNestedLoops(o.window)) return;
        asked = true;
        // Compares the text, not the two char pointers. The picture has to be taken before the
        // close, which ends the box.
        if (shot.empty() && inner.what == std::string("message box of an owned window"))
          shot = qn_test::SaveScreen(o.page, "nested_owned_box");
        closer.close(o);
        // Right after the request the window must still exist, with the close only noted as
        // pending.
        EXPECT_FALSE(o.window.isNull()) << what;
        EXPECT_TRUE(gui::closePending(o.window)) << what;
      });
      poll.start(50);
      inner.open(o);
      // Read before Spin() delivers any deferred deletion; a later look could not tell when the
      // window went.
      alive_after_inner = !o.window.isNull();
      poll.stop();
      EXPECT_TRUE(asked) << what;
      EXPECT_TRUE(alive_after_inner) << what << ": deleted under the inner loop";
      Spin([&] { return o.window.isNull(); });
      EXPECT_TRUE(o.window.isNull()) << what << ": not closed after the inner loop";
      // The page has no parent, so it goes only through the destroyed handler set up in Owner.
      EXPECT_TRUE(o.page.isNull()) << what;
    }
}

// The loops of one window do not hold the close of another.
TEST(NestedLoops, AnotherWindowClosesAtOnce) {
  gui_test::App();
  Owner o;
  QPointer<gui::TclMainWindow> other = new gui::TclMainWindow("Other");
  other->setAttribute(Qt::WA_DeleteOnClose);
  other->show();
  bool other_closed_at_once = false, box_seen = false;
  // The box below blocks, so this runs within its loop, while the first window is held and the
  // other is not.
  QTimer::singleShot(200, [&] {
    box_seen = gui::hasNestedLoops(o.window);
    EXPECT_FALSE(gui::hasNestedLoops(other));
    other_closed_at_once = other->close();
    EXPECT_FALSE(gui::closePending(o.window));
    // Ends the box's loop by hand. Nothing else here answers the box, so without this the
    // warning() call would not return.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->done(QMessageBox::Ok);
  });
  gui::TclMessageBox::warning("Box", o.window, "WARNING", "Go on?");
  EXPECT_TRUE(box_seen);
  EXPECT_TRUE(other_closed_at_once);
  // The close itself succeeded at once, but the deletion it causes still waits for its deferred
  // event.
  Spin([&] { return other.isNull(); });
  EXPECT_TRUE(other.isNull());
  EXPECT_FALSE(o.window.isNull());
}
