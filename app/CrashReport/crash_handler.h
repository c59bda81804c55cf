// The program's own crash reporter: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT it writes a report file
// "Tavrinolex_<YYYY-MM-DD-HHMMSS>_<host>.crash" (0600, the time in UTC so that the names sort as time) into the
// crash reports folder, then lets the signal take its default action.
#pragma once

#include <QString>

namespace app {

// $XDG_CACHE_HOME/<bundle identifier>/CrashReports: where the reports are written and looked for.
QString CrashReportsFolder();

// Makes the folder (0700), notes the version and the host name, loads the backtrace code and installs the handler
// for the five signals on an alternate stack (so that a stack overflow is reported too). Main thread, at start-up,
// before other threads run; calling it again does nothing. False when the folder cannot be made.
bool InstallCrashHandler(const QString& version);

}  // namespace app
