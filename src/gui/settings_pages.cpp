/*
 * Builds three settings pages that show one line of text each, report no unsaved edits and succeed
 * at saving without storing anything. Two of them own a store, so the settings window counts them
 * as backed by the database; the appearance page has none.
 */
#include "gui/settings_pages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace gui {

namespace {

// The layout is installed on the page first, so adding the label to it also makes the page the
// label's parent and owner.
void Fill(SettingsBaseWidget* page, const QString& name, const QString& text) {
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  layout->addWidget(label);
  layout->addStretch(1);
}

}  // namespace

TextEditorWidget::TextEditorWidget(QWidget* parent) : SettingsBaseWidget(parent) {
  setManager(new TextEditorManager(this));
  Fill(this, QStringLiteral("TextEditorWidget"), tr("No text editor settings."));
}
bool TextEditorWidget::save(const QString&) { return true; }
bool TextEditorWidget::isChanged() { return false; }
void TextEditorWidget::reload() {}
// As isChanged() is false here, the signal carries false, which takes a mark off the page.
void TextEditorWidget::slotEditorSettingsChanged() { reportSettingsChanged(); }

SettingsProjectsWidget::SettingsProjectsWidget(QWidget* parent) : SettingsBaseWidget(parent) {
  setManager(new SettingsProjectsManager(this));
  Fill(this, QStringLiteral("SettingsProjectsWidget"), tr("No project settings."));
}
bool SettingsProjectsWidget::save(const QString&) { return true; }
bool SettingsProjectsWidget::isChanged() { return false; }
void SettingsProjectsWidget::reload() {}
void SettingsProjectsWidget::slotSettingsChanged() { reportSettingsChanged(); }

AppearanceWidget::AppearanceWidget(QWidget* parent) : SettingsBaseWidget(parent) {
  Fill(this, QStringLiteral("AppearanceWidget"), tr("Choose a page below."));
}
bool AppearanceWidget::save(const QString&) { return true; }
bool AppearanceWidget::isChanged() { return false; }
void AppearanceWidget::reload() {}

}  // namespace gui
