// The texts of the update windows (the key-to-text table "upgrade"). Main thread only.
#pragma once

#include <QString>

namespace upgrade {

// The text of the key; the key itself when the table has none.
QString UpgradeText(const char* key);

}  // namespace upgrade
