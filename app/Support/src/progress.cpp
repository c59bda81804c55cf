// Showing a progress bar at its start.
#include <QProgressBar>

#include "app/Support/app_help.h"

namespace app {

void StartProgress(QProgressBar* bar) {
  bar->setValue(bar->minimum());
  bar->show();
}

}  // namespace app
