// The user's full name (NSFullUserName): the GECOS name of the user, else the login name; empty when neither is
// known. Any thread.
#pragma once

#include <QString>

namespace platform {

QString full_user_name();

}  // namespace platform
