// The contract of the settings window's pages and the stores behind them.
//
// A page (SettingsBaseWidget) shows one group of settings and tells the
// window about unsaved edits by emitting sigSettingsChanged(page,
// isChanged()); the window marks it and saves it with save("").  A store
// (SettingsBaseManager) keeps its data in the settings database and reports
// every failure as false, showing nothing: the page decides what to tell
// the user.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

namespace gui {

class DatabaseManager;

class SettingsBaseManager : public QObject {
  Q_OBJECT
 public:
  // Takes the process's settings database (opening it on first use).
  explicit SettingsBaseManager(QObject* parent = nullptr);

  DatabaseManager* databaseManager() const { return database_; }

 protected:
  DatabaseManager* database_;
};

class SettingsBaseWidget : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsBaseWidget(QWidget* parent = nullptr);

  // Stores the page's settings under name, or as the page's current
  // settings for an empty name; false when storing failed.
  virtual bool save(const QString& name) = 0;
  // True while the page holds edits that are not stored.
  virtual bool isChanged() = 0;
  // Refills the page from its store after stored data went away under it.
  virtual void reload() = 0;

  SettingsBaseManager* manager() const { return manager_; }
  void setManager(SettingsBaseManager* manager) { manager_ = manager; }

 signals:
  void sigSettingsChanged(QWidget* widget, bool changed);

 protected:
  // Emits sigSettingsChanged(this, isChanged()).
  void reportSettingsChanged();

  SettingsBaseManager* manager_ = nullptr;
};

}  // namespace gui
