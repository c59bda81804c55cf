// The session bus's presence, read from the environment as GLib reads it.
#include "session_bus.h"

#include <cstdlib>

namespace addressbook {

bool SessionBusSet() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

}  // namespace addressbook
