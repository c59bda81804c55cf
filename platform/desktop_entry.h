// The program's desktop entry, $XDG_DATA_HOME/applications/com.qelm.Tavrinolex.desktop: the desktop learns from it
// which program opens sip: and tel: URLs (Exec=<program> %u). Written at launch when missing, naming the running
// program, as a launched program becomes known to the desktop.
//
// Threads: any, one at a time; plain file work with no state of its own.
#pragma once

#include <QString>

namespace platform {

QString DesktopEntryPath();
// The entry's text for the program at `program_path`.
QString DesktopEntryText(const QString& program_path);
// Writes the entry (at once, never torn) when none is there; an existing entry is kept. False when it cannot be
// written.
bool InstallDesktopEntry(const QString& program_path);

// Writes `text` to the entry file `path` (at once, never torn) when none is there; an existing file is kept. False
// when it cannot be written.
bool WriteDesktopEntryOnce(const QString& path, const QString& text);

// The plug-in hosts' entries beside the program's: tvx-dialer-host.desktop (its dial window) and
// tvx-addressbook-host.desktop (opens a vCard file, %f), naming the hosts in `application_folder`; each written once,
// and only for a host that is there. False when one could not be written.
bool InstallPluginHostEntries(const QString& application_folder);

}  // namespace platform
