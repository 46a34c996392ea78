// Icon providers: an icon kind (one numbering shared by all providers) to
// an icon from the program's Qt resources.  Each provider builds all its
// icons on its first call and returns references to shared icons; a kind it
// does not know gives its null icon.
#pragma once

#include <QIcon>
#include <QStringList>

namespace gui {

const QIcon& getToolIcon(int kind);
const QIcon& getFileIcon(int kind);
const QIcon& getEditIcon(int kind);
const QIcon& getRunIcon(int kind);
const QIcon& getFlowIcon(int kind);
const QIcon& getWindowIcon();

// Makes the compiled pictures readable by resource path (QImage, QIcon)
// for code that loads one directly; the getters do it themselves.
void loadIconResources();

// Every resource path of the providers and the window icon.
QStringList iconResourcePaths();

}  // namespace gui
