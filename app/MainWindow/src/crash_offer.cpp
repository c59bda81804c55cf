// LifeCycle's crash and support report window: offered at start-up, or by its command.
#include "app/CrashReport/ncrash_log.h"
#include "app/MainWindow/nmain_window.h"
#include "engine/media/settings/setting_keys.h"
#include "life_cycle.h"
#include "platform/user_defaults.h"

namespace app {

void LifeCycle::CheckForCrash() {
  // While the offer is off the question is not asked, so LastCrashDate stays as it is.
  if (services_.defaults.integer(setting::kShowCrash) != 0 || !NCrashLog::HadCrashed(services_.defaults)) return;
  OpenCrashLog(platform::TextFor(CrashLogTexts(), "CrashFound"));
}

void LifeCycle::OpenCrashLog(const QString& heading) {
  NCrashLog log(services_.defaults);
  log.OpenCrash(heading);
  services_.main_view.update();
}

}  // namespace app
