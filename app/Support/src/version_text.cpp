// The version text the update check compares.
#include "app/Support/app_help.h"
#include "app/Support/bundle_info.h"

namespace app {

QString GetJustVersion() { return BundleLevelVersion().left(6); }

}  // namespace app
