// The user's e-mail address.
#include "app/CrashReport/user_email.h"

#include <QtGlobal>

namespace app {

// The address book keeps no card of its own yet, so the environment is the only source.
QString GetUserEmail() { return GetUserEmail2(); }

QString GetUserEmail2() { return qEnvironmentVariable("EMAIL"); }

}  // namespace app
