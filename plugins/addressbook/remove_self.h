// The address-book plug-in's removal of itself when no copy of the program can be found or started: an alert, the
// deletion of its own bundle folder and the process-wide removed flag that turns its items off.
//
// Main thread of the host only.
#pragma once

#include <QString>

struct tvx_host;

namespace addressbook {

inline constexpr char kBundleName[] = "TvxPlugin.bundle";

// The user's plug-in folder, $XDG_DATA_HOME/com.qelm.Tavrinolex/Address Book Plug-Ins.
QString UserPluginFolder();

// Shows the critical alert "Can't find Tavrinolex application." through the host, then deletes the bundle this
// library was loaded from when it is a real folder (no symbolic link) named kBundleName right inside the user's
// plug-in folder, and sets the removed flag in any case.
void RemoveSelf(const tvx_host& host);

// Whether RemoveSelf ran in this process.
bool Removed();

}  // namespace addressbook
