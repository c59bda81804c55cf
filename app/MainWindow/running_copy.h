// One running copy per user: the first start holds the service's name on the session bus; a later start hands its
// URL argument to the running copy's GetURL (or, without one, calls Show) and ends.
//
// Main thread, before the application's loop runs. The bus given to BecomeTheRunningCopy is the caller's;
// HandToTheRunningCopy opens and closes a connection of its own.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace app {

// The URL among the program's arguments (argv[0] first): the first that is neither an option nor the value of one of
// Qt's options that take one ("-platform xcb"), so the arguments may be read before the application strips them;
// empty for none.
QString LaunchUrl(const QStringList& arguments);

// The arguments of main() as text.
QStringList CommandLine(int argc, char** argv);

// Before the application exists, so a second start ends without opening the display: hands the URL (or Show) to the
// copy that holds the service's name. True when such a copy answered within `timeout_ms` or did not answer in time
// (it runs all the same); false when no copy holds the name or no session bus runs.
bool HandToTheRunningCopy(const QStringList& arguments, int timeout_ms = 5000);

// Takes the service's name; true when this process now holds it (or no session bus runs, so no copy can be found).
// False when another process holds it (two starts at once): the URL (or Show) has then been handed to that copy,
// which answers within `timeout_ms`.
bool BecomeTheRunningCopy(QDBusConnection& bus, const QStringList& arguments, int timeout_ms = 5000);

}  // namespace app
