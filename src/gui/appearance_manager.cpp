/*
 * Stores named font themes in one table of the settings database and drives the settings page that
 * shows, copies, deletes and edits them. Edits in the font controls reach just the preview and the
 * change report; font values go to the table when the page saves, copies a theme or gets Save as
 * the answer to the unsaved-edits warning. shown_theme_ names the theme whose stored row the
 * controls are compared with, so it moves on only after the old theme's edits are settled. The
 * chooser is refilled with its signals blocked, after which slotThemeChanged is called by hand.
 */
#include "gui/appearance_manager.h"

#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/appearance_names.h"
#include "gui/database_manager.h"
#include "gui/tcl_controls.h"
#include "gui/tcl_dialogs.h"
#include "gui/tcl_values.h"

namespace gui {

// ---- store --------------------------------------------------------------------

AppearanceManager::AppearanceManager(QObject* parent) : SettingsBaseManager(parent) {}

bool AppearanceManager::themeNames(QStringList& names) {
  return database_->selectColumn(kThemeTable, kThemeNameColumn, names);
}

// True says that the query ran, not that the theme exists. Callers therefore preset an empty
// family and size 0, which differsFrom reads as "no difference" when the row is missing.
bool AppearanceManager::loadTheme(ThemeRecord& record) {
  QVariantList rows;
  if (!database_->selectWhere(kThemeTable, kThemeNameColumn, record.themeName, rows)) return false;
  if (!rows.isEmpty()) {
    const QVariantMap row = rows.first().toMap();
    record.fontName = row.value(kThemeFontColumn).toString();
    record.fontSize = row.value(kThemeSizeColumn).toInt();
  }
  return true;
}

bool AppearanceManager::saveTheme(const ThemeRecord& record) {
  if (record.themeName.isEmpty()) return false;
  DatabaseManager& db = *database_;
  // The read of the active mark and the write run in one transaction, so the mark written back is
  // the one the row held.
  return db.inTransaction([&] {
    QVariantList rows;
    if (!db.selectWhere(kThemeTable, kThemeNameColumn, record.themeName, rows)) return false;
    // The replace writes the whole row, so the mark has to be carried over: an active theme keeps
    // 1, and a new name starts at 0. Saving thus never changes which theme is active.
    const int active = rows.isEmpty() ? 0 : rows.first().toMap().value(kThemeActiveColumn).toInt();
    return db.insertOrReplace(kThemeTable, {{kThemeNameColumn, record.themeName},
                                            {kThemeFontColumn, record.fontName},
                                            {kThemeSizeColumn, record.fontSize},
                                            {kThemeActiveColumn, active}});
  });
}

bool AppearanceManager::deleteTheme(const QString& name) {
  // The built-in theme stays: it is where a deleted active theme falls back.
  if (name == kDefaultThemeName) return false;
  if (!database_->deleteRows(kThemeTable, kThemeNameColumn, {name})) return false;
  // active_name_ is the name cached by the last successful loadActiveTheme. The mark moves to the
  // built-in row first, because loadActiveTheme finds its row by that mark.
  if (name == active_name_) {
    database_->updateValue(kThemeTable, kThemeActiveColumn, 1, kThemeNameColumn, kDefaultThemeName);
    loadActiveTheme();
  }
  return true;
}

void AppearanceManager::loadActiveTheme() {
  QVariantList rows;
  if (!database_->selectWhere(kThemeTable, kThemeActiveColumn, 1, rows) || rows.isEmpty()) return;
  const QVariantMap row = rows.first().toMap();
  const QString family = row.value(kThemeFontColumn).toString();
  const int size = row.value(kThemeSizeColumn).toInt();
  // Checked before the first assignment, so name, family and size change together or not at all; a
  // row without a usable font leaves the former values in place.
  if (family.isEmpty() || size <= 0) return;
  active_name_ = row.value(kThemeNameColumn).toString();
  active_family_ = family;
  active_size_ = size;
}

// ---- page ---------------------------------------------------------------------

AppFontColorsWidget::AppFontColorsWidget(QWidget* parent) : SettingsBaseWidget(parent) {
  setObjectName(QStringLiteral("AppFontColorsWidget"));
  // The page is the manager's Qt parent and so deletes it.
  appearance_ = new AppearanceManager(this);
  setManager(appearance_);
  appearance_->loadActiveTheme();

  theme_combo_ = new TclComboBox(QStringLiteral("ThemeCombo"));
  auto* copy = new TclPushButton(QStringLiteral("CopyTheme"), tr("Copy"));
  delete_button_ = new TclPushButton(QStringLiteral("DeleteTheme"), tr("Delete"));
  font_family_ = new TclFontComboBox(QStringLiteral("FontFamily"));
  font_size_ = new TclSpinBox(QStringLiteral("FontSize"));
  font_size_->setRange(1, 96);
  preview_ = new QLabel(QStringLiteral("AaBbCcXxYyZz 0123456789"));
  preview_->setObjectName(QStringLiteral("FontPreview"));
  preview_->setFrameShape(QFrame::StyledPanel);
  preview_->setMinimumHeight(80);
  preview_->setAlignment(Qt::AlignCenter);

  auto* theme_row = new QHBoxLayout;
  theme_row->addWidget(theme_combo_, 1);
  theme_row->addWidget(copy);
  theme_row->addWidget(delete_button_);
  auto* form = new QFormLayout;
  form->addRow(tr("Theme:"), theme_row);
  form->addRow(tr("Font:"), font_family_);
  form->addRow(tr("Size:"), font_size_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(new QLabel(tr("Preview:")));
  layout->addWidget(preview_);
  layout->addStretch(1);

  // Connected after the range is set, so the spin box moving from 0 up to its new minimum of 1
  // does not run the size slot on a half-built page.
  connect(theme_combo_, &QComboBox::currentTextChanged, this, &AppFontColorsWidget::slotThemeChanged);
  connect(copy, &QPushButton::clicked, this, &AppFontColorsWidget::slotCopyCustomTheme);
  connect(delete_button_, &QPushButton::clicked, this, &AppFontColorsWidget::slotDeleteCustomTheme);
  connect(font_family_, &QFontComboBox::currentFontChanged, this, &AppFontColorsWidget::slotFontFamilyChanged);
  connect(font_size_, QOverload<int>::of(&QSpinBox::valueChanged), this, &AppFontColorsWidget::slotFontSizeChanged);
  // Comes last because it fills the chooser and the font controls and sets the preview, all of
  // which must exist by then.
  reload();
}

// A stored size of 12 against 14 in the spin box is a difference; a stored size of 0 is not, since
// loading such a theme leaves the spin box as it was.
bool AppFontColorsWidget::differsFrom(const ThemeRecord& stored) const {
  const QString family = stored.fontName.trimmed();
  return (!family.isEmpty() && family != font_family_->currentText()) ||
         (stored.fontSize > 0 && stored.fontSize != font_size_->value());
}

bool AppFontColorsWidget::isChanged() {
  if (shown_theme_.isEmpty()) return false;
  ThemeRecord stored{shown_theme_, QString(), 0};
  return appearance_->loadTheme(stored) && differsFrom(stored);
}

bool AppFontColorsWidget::save(const QString& name) {
  const QString target = name.isEmpty() ? shown_theme_ : name;
  if (target.isEmpty()) return false;
  // Keeps a custom theme's font from replacing the built-in one, for instance when "Default Theme"
  // is typed as the name of a copy.
  if (target == kDefaultThemeName && shown_theme_ != kDefaultThemeName) return false;
  return appearance_->saveTheme({target, font_family_->currentText(), font_size_->value()});
}

void AppFontColorsWidget::reload() {
  appearance_->loadActiveTheme();
  const QString active =
      appearance_->activeThemeName().isEmpty() ? kDefaultThemeName : appearance_->activeThemeName();
  refreshThemeCombo(active);
  // The theme the page showed may be gone: show the active one without
  // asking about edits of the old one.
  shown_theme_.clear();
  // refreshThemeCombo blocks the chooser's signals, so the switch has to be made by hand here.
  slotThemeChanged(theme_combo_->currentText());
}

void AppFontColorsWidget::refreshThemeCombo(const QString& name) {
  const bool blocked = theme_combo_->blockSignals(true);
  QStringList names;
  if (appearance_->themeNames(names)) {
    theme_combo_->clear();
    theme_combo_->addItems(names);
  }
  // The lookup is exact and case-sensitive, so names that differ only in case stay separate
  // entries.
  const int at = theme_combo_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
  theme_combo_->setCurrentIndex(at >= 0 ? at : 0);
  theme_combo_->blockSignals(blocked);
}

void AppFontColorsWidget::showFont(const QString& family, int size) {
  QFont font(family);
  if (size > 0) font.setPointSize(size);
  preview_->setFont(font);
}

// Settles unsaved edits of the theme shown so far, then loads the new one. After the answer No the
// edits are dropped, as the load below overwrites the controls.
void AppFontColorsWidget::slotThemeChanged(const QString& theme) {
  if (!shown_theme_.isEmpty()) {
    ThemeRecord stored{shown_theme_, QString(), 0};
    if (appearance_->loadTheme(stored) && differsFrom(stored)) {
      const auto answer = TclMessageBox::warning(
          QStringLiteral("ThemeChangeWarning"), this, tr("WARNING"),
          tr("%1 have been changed but not saved, do you want to save?").arg(shown_theme_),
          QMessageBox::Save | QMessageBox::No);
      if (answer == QMessageBox::Save && !save(shown_theme_))
        TclMessageBox::critical(QStringLiteral("Save failed"), nullptr, tr("ERROR"),
                                appearance_->databaseManager()->withFailure(tr("Failed to save %1 theme").arg(shown_theme_)), QMessageBox::Ok);
    }
  }
  // Moved on only here: the comparison, the question and the save above all need the old name.
  shown_theme_ = theme;
  ThemeRecord record{theme, QString(), 0};
  if (appearance_->loadTheme(record)) {
    // With signals blocked, loading a theme does not run the edit slots; the preview is set once
    // below and the change reported once at the end.
    const bool family_blocked = font_family_->blockSignals(true);
    const bool size_blocked = font_size_->blockSignals(true);
    // A stored empty family or size 0 leaves that control as it is.
    if (!record.fontName.isEmpty()) {
      font_family_->setCurrentFont(QFont(record.fontName));
      // differsFrom compares the stored name with the text of this box, so the name is put in
      // literally; a substitute for a font this machine lacks would otherwise look like an edit.
      font_family_->setEditText(record.fontName);
    }
    if (record.fontSize > 0) font_size_->setValue(record.fontSize);
    font_family_->blockSignals(family_blocked);
    font_size_->blockSignals(size_blocked);
    showFont(font_family_->currentText(), font_size_->value());
  }
  const bool editable = theme != kDefaultThemeName;
  delete_button_->setEnabled(editable);
  font_family_->setEnabled(editable);
  font_size_->setEnabled(editable);
  reportSettingsChanged();
}

void AppFontColorsWidget::slotCopyCustomTheme() {
  // Running the switch on the theme already selected brings up the question about unsaved edits
  // first. After No the controls are back at the stored font, and that is what the copy receives.
  slotThemeChanged(theme_combo_->currentText());
  const QString name = TclInputDialog::getText(this, tr("Copy Theme"), tr("Theme Name:"), QLineEdit::Normal, QString());
  if (name.isEmpty()) return;
  // A copy that did not store stays unshown (the page keeps the theme it had).
  if (!save(name)) {
    TclMessageBox::critical(QStringLiteral("Save failed"), nullptr, tr("ERROR"),
                            appearance_->databaseManager()->withFailure(tr("Failed to save %1 theme").arg(name)), QMessageBox::Ok);
    return;
  }
  refreshThemeCombo(name);
  slotThemeChanged(name);
}

void AppFontColorsWidget::slotDeleteCustomTheme() {
  appearance_->deleteTheme(theme_combo_->currentText());
  // Runs whether or not the theme was removed, so the page ends up on the active theme even after
  // a refused removal of the built-in one.
  reload();
}

void AppFontColorsWidget::slotFontFamilyChanged(const QFont& font) {
  showFont(font.family(), font_size_->value());
  reportSettingsChanged();
}

void AppFontColorsWidget::slotFontSizeChanged(int size) {
  showFont(font_family_->currentText(), size);
  reportSettingsChanged();
}

}  // namespace gui
