// The login item as the XDG autostart entry $XDG_CONFIG_HOME/autostart/com.qelm.Tavrinolex.desktop: its Exec starts
// the program with "--autostart", which marks a launch by the session's login; the key X-Tavrinolex-Hide=true asks
// that launch to hide the windows (the XDG key Hidden=true means the entry is deleted).
//
// Threads: any, one at a time; plain file work with no state of its own.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// The argument the entry adds to the program.
inline constexpr char kAutostartArgument[] = "--autostart";

// The entry's path under the current $XDG_CONFIG_HOME.
QString AutostartEntryPath();

// The entry exists, is not Hidden=true and its Exec starts `program_path`.
bool WillStartAtLogin(const QString& program_path);
// The same for this process's own program.
bool WillStartAtLogin();
// Enabled: writes the entry (at once, never torn) with Exec=<program_path> --autostart, keeping the entry's hide key.
// Disabled: removes the entry. Returns false when the file cannot be written or removed.
bool SetStartAtLogin(bool enabled, const QString& program_path);
// The entry exists, is not Hidden=true and has X-Tavrinolex-Hide=true.
bool StartsHidden();
// Whether these process arguments (argv[0] first) are those of a launch by the entry.
bool LaunchedAtLogin(const QStringList& arguments);

// The program of an Exec value as the Desktop Entry rules quote it (the value's own string escapes included), and
// back; empty when the value holds none. The first form adds the autostart argument, the second `argument` as it
// stands (a field code such as "%u").
QString ExecValue(const QString& program_path);
QString ExecValue(const QString& program_path, const QString& argument);
QString ProgramOfExec(const QString& exec_value);

}  // namespace platform
