// The crash and support report window as the main window opens it: offered at start-up, or by its command.
#include "app/CrashReport/ncrash_log.h"
#include "app/MainWindow/nmain_window.h"
#include "app/Widgets/ntransp_view.h"
#include "platform/user_defaults.h"

namespace app {

void NMainWindow::CheckForCrash() {
  // While the offer is off the question is not asked, so LastCrashDate stays as it is.
  if (defaults_->integer(QStringLiteral("ShowCrash")) != 0 || !NCrashLog::HadCrashed(*defaults_)) return;
  open_crash_log(CrashLogText("CrashFound"));
}

void NMainWindow::open_crash_log(const QString& heading) {
  NCrashLog log(*defaults_);
  log.OpenCrash(heading);
  if (iMainView != nullptr) iMainView->update();
}

}  // namespace app
