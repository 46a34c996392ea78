// The positions a user visited in an editor-like view, for going back and
// forward.  A position is a text and four integers, passed around in its
// serialized form (a QDataStream of the QString and the four qint32, default
// stream settings).  Recording a position removes the entries near it (same
// text, third integer less than 3 away), inserts it at the current index
// and trims the list below 30 entries at the end farther from the index.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace gui {

class NavigationHistory : public QObject {
  Q_OBJECT
 public:
  struct Position {
    QString text;
    qint32 values[4] = {0, 0, 0, 0};
  };
  static QByteArray serialize(const Position& position);
  // An empty or unreadable array gives the empty position.
  static Position deserialize(const QByteArray& bytes);

  explicit NavigationHistory(QObject* parent = nullptr);
  ~NavigationHistory() override;

  int size() const { return static_cast<int>(positions_.size()); }
  // The insertion point: entries before it are behind the user, the one
  // just before it is where the user stands.
  int currentIndex() const { return index_; }
  const Position& at(int i) const { return *positions_.at(static_cast<size_t>(i)); }
  bool canGoBack() const { return index_ > 1; }
  bool canGoForward() const { return index_ < size(); }
  // One step back or forward: emits restoreState with the position the
  // user then stands at, and navigationToorBarEnabled.  Nothing when there
  // is no step.
  void goBack();
  void goForward();

 signals:
  void restoreState(QByteArray bytes);
  void navigationToorBarEnabled(bool enableGoBack, bool enableGoForward);

 public slots:
  void addCurrentPosToNavigationHistory(QByteArray bytes);

 private:
  void reportButtons();

  std::vector<std::unique_ptr<Position>> positions_;
  int index_ = 0;
};

}  // namespace gui
