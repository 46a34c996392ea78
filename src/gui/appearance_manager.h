// The appearance themes: named fonts kept in the settings database's table
// "Settings_AppFontColor" (appearance_names.h), one active at a time, and
// the settings page that shows, copies, deletes and edits them.
//
// Automation ids of the page: "ThemeCombo" (the theme chooser),
// "CopyTheme", "DeleteTheme"; object names of its other controls:
// "FontFamily" (a scriptable font combo box), "FontSize" (a scriptable spin
// box), "FontPreview".
#pragma once

#include <QString>
#include <QStringList>

#include "gui/settings_base.h"

class QFont;
class QFontComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace gui {

class TclComboBox;

struct ThemeRecord {
  QString themeName;
  QString fontName;
  int fontSize = 0;
};

class AppearanceManager : public SettingsBaseManager {
  Q_OBJECT
 public:
  explicit AppearanceManager(QObject* parent = nullptr);

  // Appends every theme name in row order; true when the query ran.
  bool themeNames(QStringList& names);
  // Fills family and size from the row of record.themeName; a missing row
  // leaves the record as it was.  True when the query ran.
  bool loadTheme(ThemeRecord& record);
  // Stores family and size under the record's name, adding the row when the
  // name is new and keeping an existing row's active mark.
  bool saveTheme(const ThemeRecord& record);
  // Removes the theme; when it was the active one, "Default Theme" becomes
  // active and is loaded.  The result of the removal.
  bool deleteTheme(const QString& name);
  // Takes name, family and size of the active theme when its row has a
  // family and a size above 0.
  void loadActiveTheme();

  const QString& activeThemeName() const { return active_name_; }
  const QString& activeFontFamily() const { return active_family_; }
  int activeFontSize() const { return active_size_; }

 private:
  QString active_name_;
  QString active_family_;
  int active_size_ = 0;
};

class AppFontColorsWidget : public SettingsBaseWidget {
  Q_OBJECT
 public:
  explicit AppFontColorsWidget(QWidget* parent = nullptr);

  // Stores the family and size shown under name (the shown theme for an
  // empty name); "Default Theme" is only stored as itself when shown.
  bool save(const QString& name) override;
  // True while family or size differ from the stored shown theme (a stored
  // empty family or size 0 never counts).
  bool isChanged() override;
  // Refills the theme chooser and shows the active theme.
  void reload() override;

  // Refills the theme chooser with its signals blocked and selects name
  // (the first entry when name is not there).
  void refreshThemeCombo(const QString& name);

  AppearanceManager* appearanceManager() const { return appearance_; }
  const QString& shownTheme() const { return shown_theme_; }
  QFontComboBox* fontFamilyBox() const { return font_family_; }
  QSpinBox* fontSizeBox() const { return font_size_; }
  TclComboBox* themeBox() const { return theme_combo_; }
  QPushButton* deleteButton() const { return delete_button_; }
  QLabel* preview() const { return preview_; }

 public slots:
  void slotThemeChanged(const QString& theme);
  void slotCopyCustomTheme();
  void slotDeleteCustomTheme();
  void slotFontFamilyChanged(const QFont& font);
  void slotFontSizeChanged(int size);

 private:
  // Whether the controls differ from the stored theme (see isChanged).
  bool differsFrom(const ThemeRecord& stored) const;
  void showFont(const QString& family, int size);

  QFontComboBox* font_family_;
  QSpinBox* font_size_;
  TclComboBox* theme_combo_;
  QString shown_theme_;
  QPushButton* delete_button_;
  QLabel* preview_;
  AppearanceManager* appearance_;
};

}  // namespace gui
