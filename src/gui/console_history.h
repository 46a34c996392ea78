// The history and word completion of a console pane.  The history keeps at
// most 20 distinct lines, oldest first, and is saved to the "CmdHistory"
// section of settings.ini as key_0, key_1, ... followed by "--"; a new
// console continues the saved history.  Lines carrying key material are
// neither saved nor taken up.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace gui {

class ConsoleHistory {
 public:
  ConsoleHistory();
  ~ConsoleHistory();

  void add(const QString& command);
  QString previous();
  QString next();
  void clear() { entries_.clear(); }
  // The words that begin with a one-word line, sorted (empty line: all).
  QStringList candidates(const QString& line) const;
  void save() const;

  const QStringList& entries() const { return entries_; }
  const QStringList& words() const { return words_; }
  int index() const { return index_; }

  static constexpr int kMaxEntries = 20;
  static const char* const kSection;

 private:
  QStringList entries_;
  QStringList words_;
  int index_ = 0;
};

}  // namespace gui
