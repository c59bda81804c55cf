// The texts behind the keys of the registration, presence and message notices, the watcher question and the call
// lines.
#pragma once

#include <QString>

namespace phone {

// The text of the key; the key itself when it has none.
QString localized(const char* key);

}  // namespace phone
