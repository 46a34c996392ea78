/*
 * Gives each store the shared settings database and lets a page announce whether it holds unsaved
 * edits.
 */
#include "gui/settings_base.h"

#include "gui/database_manager.h"

namespace gui {

SettingsBaseManager::SettingsBaseManager(QObject* parent)
    : QObject(parent), database_(DatabaseManager::instance()) {}

SettingsBaseWidget::SettingsBaseWidget(QWidget* parent) : QWidget(parent) {}

void SettingsBaseWidget::reportSettingsChanged() { emit sigSettingsChanged(this, isChanged()); }

}  // namespace gui
