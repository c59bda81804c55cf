// The texts of the main window's keys (its key-to-text table). Main thread only.
#pragma once

#include <QString>

namespace app {

// The text of the key; the key itself when the table has none.
QString WindowText(const char* key);

}  // namespace app
