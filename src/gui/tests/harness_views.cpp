#include <QTabWidget>

#include "harness_windows.h"

namespace harness {

void AddViewWrapperPages(QTabWidget* tabs) { (void)tabs; }

}  // namespace harness
