// The bundle identifier and the per-user folders named after it.
#pragma once

#include <QString>

namespace platform {

// Names the settings, caches and data folders and the session-bus service.
inline constexpr char kBundleIdentifier[] = "com.qelm.Tavrinolex";

// $XDG_CONFIG_HOME/<bundle identifier>: the settings document.
QString settings_folder();
// $XDG_CACHE_HOME/<bundle identifier>: message store, trace log, crash reports.
QString caches_folder();
// $XDG_DATA_HOME/<bundle identifier>: the user's ring tones and plug-ins.
QString data_folder();

}  // namespace platform
