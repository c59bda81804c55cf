// The version text the update check compares.
#include "app/app_help.h"

namespace app {

QString GetJustVersion() { return QStringLiteral(TVX_BUNDLE_LEVEL_VERSION).left(6); }

}  // namespace app
