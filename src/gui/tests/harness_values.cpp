#include <QTabWidget>

#include "harness_windows.h"

namespace harness {

void AddValueWrapperPages(QTabWidget* tabs) { (void)tabs; }

}  // namespace harness
