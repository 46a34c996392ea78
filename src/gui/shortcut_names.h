// The shortcut schemas' tables in the settings database: the catalogue
// "Settings_Shortcuts_Schemes" (one row per schema, isActive 1 on the active
// one) and one table per schema, named as the schema, holding one
// command path -> key sequence row per bound action.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace gui {

inline const QString kSchemaCatalogue = QStringLiteral("Settings_Shortcuts_Schemes");
inline const QString kSchemaNameColumn = QStringLiteral("themeName");
inline const QString kSchemaActiveColumn = QStringLiteral("isActive");
inline const QString kSchemaCatalogueColumns =
    QStringLiteral("\"themeName\" TEXT PRIMARY KEY NOT NULL, \"isActive\" INTEGER NOT NULL DEFAULT 0");
inline const QString kCommandPathColumn = QStringLiteral("command_path");
inline const QString kShortcutColumn = QStringLiteral("shortcut");
inline const QString kSchemaTablePattern = QStringLiteral("%1 TEXT PRIMARY KEY, %2 TEXT NOT NULL");
inline const QString kDefaultSchemaName = QStringLiteral("Default Shortcuts");
// Components of a command path.
inline const QString kCommandPathSeparator = QStringLiteral(">");
// Headings of the shortcuts tree and the pending-changes table.
inline const QStringList kShortcutHeaders = {QStringLiteral("Command"), QStringLiteral("Shortcut")};

// The schema table's column list ("command_path" TEXT PRIMARY KEY, ...).
QString SchemaTableColumns();

// This build's bindings, the rows of "Default Shortcuts": command path and
// key sequence in the portable text form.
const std::vector<std::pair<QString, QString>>& DefaultShortcutBindings();

}  // namespace gui
