#include "gui/navigation_history.h"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>
#include <cstdlib>

namespace gui {

namespace {

constexpr int kLimit = 30;       // the list is trimmed when it holds this many
constexpr int kTrimFront = 16;   // from this index on, the first entry goes
constexpr int kNearLines = 3;    // third integers nearer than this are one place

bool Near(const NavigationHistory::Position& a, const NavigationHistory::Position& b) {
  return a.text == b.text && std::abs(static_cast<qint64>(a.values[2]) - b.values[2]) < kNearLines;
}

}  // namespace

QByteArray NavigationHistory::serialize(const Position& position) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << position.text;
  for (qint32 v : position.values) out << v;
  return bytes;
}

NavigationHistory::Position NavigationHistory::deserialize(const QByteArray& bytes) {
  Position position;
  if (bytes.isEmpty()) return position;
  QDataStream in(bytes);
  in >> position.text;
  for (qint32& v : position.values) in >> v;
  if (in.status() != QDataStream::Ok) return Position();
  return position;
}

NavigationHistory::NavigationHistory(QObject* parent) : QObject(parent) {}
NavigationHistory::~NavigationHistory() = default;

void NavigationHistory::addCurrentPosToNavigationHistory(QByteArray bytes) {
  auto position = std::make_unique<Position>(deserialize(bytes));
  index_ = std::min(index_, size());
  // Entries near the new one go; the index counts only those that stood
  // before it, so that it stays where the user stands.
  const int before = index_;
  int i = 0;
  for (auto it = positions_.begin(); it != positions_.end(); ++i) {
    if (Near(**it, *position)) {
      it = positions_.erase(it);
      if (i < before) --index_;
    } else {
      ++it;
    }
  }
  positions_.insert(positions_.begin() + index_, std::move(position));
  ++index_;
  while (size() >= kLimit) {
    if (index_ >= kTrimFront) {
      positions_.erase(positions_.begin());
      --index_;
    } else {
      positions_.pop_back();
    }
  }
  reportButtons();
}

void NavigationHistory::goBack() {
  if (!canGoBack()) return;
  --index_;
  emit restoreState(serialize(at(index_ - 1)));
  reportButtons();
}

void NavigationHistory::goForward() {
  if (!canGoForward()) return;
  ++index_;
  emit restoreState(serialize(at(index_ - 1)));
  reportButtons();
}

void NavigationHistory::reportButtons() { emit navigationToorBarEnabled(index_ > 1, index_ < size()); }

}  // namespace gui
