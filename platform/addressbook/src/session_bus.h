// Whether the desktop's session bus, which the book's service and GSettings' change watch go through, is there.
// Any thread.
#pragma once

namespace addressbook {

// False when no session bus address is set: GLib would then start a bus of its own tied to the display, and raise
// SIGTERM in the program once that bus went with the display.
bool SessionBusSet();

}  // namespace addressbook
