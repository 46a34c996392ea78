#include "screen_support.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QTextEdit>
#include <QWindow>

#include "test_support.h"

namespace qn_test {

QJsonObject WidgetTree(const QWidget* w) {
  QJsonObject node;
  node["class"] = QString::fromUtf8(w->metaObject()->className());
  node["id"] = w->objectName();
  const QRect g = w->geometry();
  node["geometry"] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
  node["visible"] = w->isVisible();
  node["enabled"] = w->isEnabled();
  if (w->isWindow()) node["title"] = w->windowTitle();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    node["text"] = b->text();
    if (b->isCheckable()) node["check"] = b->isChecked();
  } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
    node["text"] = e->text();
  } else if (auto* l = qobject_cast<const QLabel*>(w)) {
    node["text"] = l->text();
  } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
    node["text"] = c->currentText();
    node["value"] = c->currentIndex();
  } else if (auto* gb = qobject_cast<const QGroupBox*>(w)) {
    node["text"] = gb->title();
    if (gb->isCheckable()) node["check"] = gb->isChecked();
  } else if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
    node["text"] = p->toPlainText();
  } else if (auto* t = qobject_cast<const QTextEdit*>(w)) {
    node["text"] = t->toPlainText();
  } else if (auto* list = qobject_cast<const QListWidget*>(w)) {
    QJsonArray items;
    for (int i = 0; i < list->count(); ++i) items.append(list->item(i)->text());
    node["items"] = items;
  } else if (auto* pb = qobject_cast<const QProgressBar*>(w)) {
    node["value"] = pb->value();
  } else if (auto* s = qobject_cast<const QAbstractSlider*>(w)) {
    node["value"] = s->value();
  } else if (auto* sb = qobject_cast<const QSpinBox*>(w)) {
    node["value"] = sb->value();
  }
  QJsonArray children;
  for (QObject* o : w->children())
    if (o->isWidgetType()) children.append(WidgetTree(static_cast<QWidget*>(o)));
  if (!children.isEmpty()) node["children"] = children;
  return node;
}

bool WriteWidgetTree(const QWidget* window, const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  f.write(QJsonDocument(WidgetTree(window)).toJson());
  return true;
}

std::string ScreensDir() { return (BuildDir() / "gui-screens").string(); }

std::string SaveScreen(QWidget* window, const std::string& name) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::string();
  QDir().mkpath(QString::fromStdString(ScreensDir()));
  const std::string base = ScreensDir() + "/" + name;
  QApplication::processEvents();
  WriteWidgetTree(window, base + ".json");
  QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::string();
  const QPixmap shot = screen->grabWindow(window->winId());
  if (shot.isNull() || !shot.save(QString::fromStdString(base + ".png"), "PNG")) return std::string();
  return base + ".png";
}

}  // namespace qn_test
