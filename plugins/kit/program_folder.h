// Where the program lies: the application folder its last start recorded in its settings document, checked before
// anything is started from it, and the detached start of the program found there.
//
// Threads: any, one at a time; plain file and process work with no state of its own.
#pragma once

#include <QString>

namespace plugin_kit {

// The settings domain the program writes and both plug-ins read.
inline constexpr char kProgramDomain[] = "com.qelm.Tavrinolex";

// The text stored under `LastStartPath` in $XDG_CONFIG_HOME/<domain>/<domain>.json; empty when the document, the key
// or a text value is missing.
QString LastStartPath(const QString& domain);

// Whether `folder` is an absolute path of a folder holding an executable file "tavrinolex".
bool IsApplicationFolder(const QString& folder);

// Starts <folder>/tavrinolex without arguments in a session of its own (setsid), not as our child, with no shell in
// between; its standard input is /dev/null. False, with one log line, when the folder is no application folder or
// the program could not be executed.
bool LaunchDetached(const QString& folder);

}  // namespace plugin_kit
