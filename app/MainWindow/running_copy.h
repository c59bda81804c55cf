// One running copy per user: the first start holds the service's name on the session bus; a later start hands its
// URL argument to the running copy's GetURL (or, without one, calls Show) and ends.
//
// Main thread, before the application's loop runs. The bus is the caller's.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

namespace app {

// The URL among the program's arguments (argv[0] first): the first that is not an option; empty for none.
QString LaunchUrl(const QStringList& arguments);

// Takes the service's name; true when this process now holds it (or no session bus runs, so no copy can be found).
// False when another process holds it: the URL (or Show) has then been handed to that copy, which answers within
// `timeout_ms`.
bool BecomeTheRunningCopy(QDBusConnection& bus, const QStringList& arguments, int timeout_ms = 5000);

}  // namespace app
