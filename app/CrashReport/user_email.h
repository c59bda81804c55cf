// The user's e-mail address, for the sender field of the report window. Any thread.
#pragma once

#include <QString>

namespace app {

// The address of the address book's own card; without one, GetUserEmail2.
QString GetUserEmail();
// The EMAIL environment variable, which Linux mail programs read; "" when unset.
QString GetUserEmail2();

}  // namespace app
