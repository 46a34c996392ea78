#include "gui/nested_loops.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

namespace gui {

namespace {

struct Scope {
  quint64 id;
  QPointer<QWidget> inner;
  QPointer<QWidget> holder;
};

struct PendingClose {
  QPointer<QWidget> window;
  std::function<void()> close;
};

// GUI-thread state; never destroyed (a loop may still unwind at exit).
struct Loops {
  std::vector<Scope> scopes;  // in the order the loops were entered
  std::vector<PendingClose> pending;
  std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> owners;  // window, owner
  QTimer* timer = nullptr;
  quint64 next_id = 1;
};

Loops& L() {
  static Loops* loops = new Loops;
  return *loops;
}

QWidget* OwnerOf(const QWidget* window) {
  for (const auto& link : L().owners)
    if (link.first == window) return link.second.data();
  return nullptr;
}

// `widget` is `window` or lies inside it, across window boundaries and
// from an owned window to its owner.
bool Inside(const QWidget* widget, const QWidget* window) {
  int depth = 0;
  for (const QWidget* w = widget; w && depth < 1000; ++depth) {
    if (w == window) return true;
    w = w->parentWidget() ? w->parentWidget() : OwnerOf(w);
  }
  return false;
}

// Qt's own modal dialogs and popup menus shown under `window`.
QList<QWidget*> ShownModalsUnder(const QWidget* window) {
  QList<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == window || !w->isVisible() || !Inside(w->parentWidget(), window)) continue;
    if ((qobject_cast<QDialog*>(w) && w->isModal()) || qobject_cast<QMenu*>(w)) found << w;
  }
  return found;
}

bool Holds(const Scope& s, const QWidget* window) {
  return s.holder && s.inner != window && Inside(s.holder, window);
}

// Ends one inner loop the way its user would cancel it.
void Finish(QWidget* w) {
  if (!w) return;
  if (auto* menu = qobject_cast<QMenu*>(w)) {
    // A scripted menu waiting during playback is not shown.
    if (menu->metaObject()->indexOfSlot("slotFinished()") >= 0)
      QMetaObject::invokeMethod(menu, "slotFinished", Qt::DirectConnection);
    menu->close();
    return;
  }
  if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->done(QDialog::Rejected);
}

// The inner loops of `window`, innermost first: the scripted ones, then
// the other modal dialogs and menus shown under it.
void FinishInnerLoops(const QWidget* window) {
  QList<QPointer<QWidget>> inner;
  const std::vector<Scope>& scopes = L().scopes;
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (Holds(*it, window) && it->inner) inner << it->inner;
  for (QWidget* w : ShownModalsUnder(window))
    if (!inner.contains(w)) inner << w;
  for (const QPointer<QWidget>& w : inner) Finish(w.data());
}

void RunPendingCloses();

void StartTimer() {
  Loops& l = L();
  if (!l.timer) {
    l.timer = new QTimer;
    l.timer->setInterval(20);
    QObject::connect(l.timer, &QTimer::timeout, [] { RunPendingCloses(); });
  }
  if (!l.timer->isActive()) l.timer->start();
}

// Runs in whatever loop turns next: a window whose loops have all
// returned has none of its code on the stack below.
void RunPendingCloses() {
  Loops& l = L();
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < l.pending.size(); ++i) {
      QWidget* w = l.pending[i].window.data();
      if (w && hasNestedLoops(w)) {
        // Loops opened since the close was asked end as well.
        FinishInnerLoops(w);
        continue;
      }
      std::function<void()> close = std::move(l.pending[i].close);
      l.pending.erase(l.pending.begin() + static_cast<std::ptrdiff_t>(i));
      if (w) close();
      again = true;
      break;
    }
  }
  if (l.pending.empty() && l.timer) l.timer->stop();
}

}  // namespace

void setOwnerWindow(QWidget* window, QWidget* owner) {
  if (!window) return;
  auto& owners = L().owners;
  owners.erase(std::remove_if(owners.begin(), owners.end(),
                              [window](const auto& link) { return !link.first || link.first == window; }),
               owners.end());
  if (owner) owners.emplace_back(window, owner);
}

NestedLoopScope::NestedLoopScope(QWidget* inner, QWidget* holder) : id_(L().next_id++) {
  L().scopes.push_back(Scope{id_, inner, holder});
}

NestedLoopScope::~NestedLoopScope() {
  Loops& l = L();
  for (auto it = l.scopes.begin(); it != l.scopes.end(); ++it)
    if (it->id == id_) {
      l.scopes.erase(it);
      break;
    }
  // A close that waited for this loop runs as soon as an event loop turns
  // again, after the code that opened the loop has returned.
  if (!l.pending.empty()) QTimer::singleShot(0, l.timer, [] { RunPendingCloses(); });
}

bool hasNestedLoops(const QWidget* window) {
  if (!window) return false;
  for (const Scope& s : L().scopes)
    if (Holds(s, window)) return true;
  return !ShownModalsUnder(window).isEmpty();
}

bool closePending(const QWidget* window) {
  for (const PendingClose& p : L().pending)
    if (p.window == window) return true;
  return false;
}

bool closeAfterNestedLoops(QWidget* window, std::function<void()> close) {
  if (!hasNestedLoops(window)) return false;
  if (!closePending(window)) L().pending.push_back(PendingClose{window, std::move(close)});
  StartTimer();
  FinishInnerLoops(window);
  return true;
}

}  // namespace gui
