// The address-book plug-in's installation: the bundle folder that ships in the application folder is copied into the
// user's plug-in folder when it is missing there or the shipped one has a greater version.
//
// Threads: any, one at a time; plain file work.
#pragma once

#include <QString>

namespace app {

// The name of the version file at the root of a plug-in bundle folder; it holds a decimal number such as "1.2".
inline constexpr char kPluginVersionFile[] = "version";

// $XDG_DATA_HOME/<bundle identifier>/Address Book Plug-Ins/, with its trailing slash.
QString PluginFolder();

// The bundle's version read as a decimal number; 0 when its version file is missing or holds no number.
float PluginVersion(const QString& bundle);

// Copies `source_bundle` into `target_folder` (made when missing) when no bundle of its name is there or the source's
// version is greater. The copy is made beside the old bundle and then takes its place, so a failed copy leaves the old
// one as it was. Returns true when the bundle was copied, false when it was left (equal or newer, or no source) or
// the copy failed.
bool InstallPlugin(const QString& source_bundle, const QString& target_folder);

}  // namespace app
