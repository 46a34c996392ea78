// Tcl-scriptable graphics scene and view.  A graphics item is named by the
// centre of its bounding rectangle in scene coordinates,
// "center_coordinates:|x|y".  The scene records the user's selection
// changes (mouse and keys on the scene, or on a TclGraphicsView of it, with
// the recording on) and selects by such names; the view answers with the
// centres of its items and with its scale.
//
// Recorded centres carry 17 significant digits, so that a played-back name
// compares equal to the item's centre (the comparison allows a relative
// difference of 1e-12 only); answers carry six.
#pragma once

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QList>

#include "gui/gui_cmd_manager.h"

namespace gui {

class TclGraphicsScene : public QGraphicsScene {
  Q_OBJECT
 public:
  TclGraphicsScene(const QString& id, QObject* parent = nullptr);
  // A user input event of a view of this scene is being handled (views
  // other than TclGraphicsView reach the scene's own events only).
  void beginUserInput() { ++user_input_; }
  void endUserInput() { --user_input_; }
 private slots:
  void recordSelectNode();
 public:
  Q_INVOKABLE void selectSpecifiedNodes(ArgsHash args);
 protected:
  bool event(QEvent* e) override;
 private:
  QList<QGraphicsItem*> last_recorded_;
  int user_input_ = 0;
};

class TclGraphicsView : public QGraphicsView {
  Q_OBJECT
 public:
  TclGraphicsView(const QString& id, QWidget* parent = nullptr);
  // "The center coordinates of all item in <id>(<n> items in total):\n"
  // and "x|y[:[...]]" entries joined by ";", sorted by x, then y;
  // "-enable" and "-select" add the states.
  Q_INVOKABLE void getGraphicsviewItems(ArgsHash args);
  // "The current scale of <id> - X: <m11>, Y: <m22>".
  Q_INVOKABLE void getGraphicsviewScale(ArgsHash args);
 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
 private:
  template <typename F>
  void asUserInput(F&& handle);
};

}  // namespace gui
