// The texts of the phone core's windows, looked up by key; an unknown key reads as itself.
#pragma once

#include <QString>

namespace phone {

QString window_text(const char* key);

}  // namespace phone
