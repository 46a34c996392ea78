// The settings window's other pages and their stores.  This build keeps no
// text-editor or project settings: the pages hold no controls of their own
// yet, are never changed, save nothing and succeed.  They report through
// the page contract all the same, so that a window can host them.
//
//   TextEditorWidget        the text editor page ("TextEditorWidget")
//   SettingsProjectsWidget  the project page ("SettingsProjectsWidget")
//   AppearanceWidget        the appearance group page ("AppearanceWidget")
#pragma once

#include "gui/settings_base.h"

namespace gui {

class TextEditorManager : public SettingsBaseManager {
  Q_OBJECT
 public:
  using SettingsBaseManager::SettingsBaseManager;
};

class SettingsProjectsManager : public SettingsBaseManager {
  Q_OBJECT
 public:
  using SettingsBaseManager::SettingsBaseManager;
};

class TextEditorWidget : public SettingsBaseWidget {
  Q_OBJECT
 public:
  explicit TextEditorWidget(QWidget* parent = nullptr);
  bool save(const QString& name) override;
  bool isChanged() override;
  void reload() override;

 signals:
  // A setting every editor follows changed (the window passes it on as
  // sigEditorGeneralSettingsChanged).
  void sigGeneralSettingsChanged();

 public slots:
  // Emits sigSettingsChanged(this, isChanged()).
  void slotEditorSettingsChanged();
};

class SettingsProjectsWidget : public SettingsBaseWidget {
  Q_OBJECT
 public:
  explicit SettingsProjectsWidget(QWidget* parent = nullptr);
  bool save(const QString& name) override;
  bool isChanged() override;
  void reload() override;

 signals:
  void sigSettingChanged(SettingsProjectsWidget* project_widget, bool changed);
  void sigGeneralSettingsChanged();

 public slots:
  // Emits sigSettingsChanged(this, isChanged()).
  void slotSettingsChanged();
};

class AppearanceWidget : public SettingsBaseWidget {
  Q_OBJECT
 public:
  explicit AppearanceWidget(QWidget* parent = nullptr);
  bool save(const QString& name) override;
  bool isChanged() override;
  void reload() override;
};

}  // namespace gui
