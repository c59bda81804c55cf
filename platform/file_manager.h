// Showing a file to the user in the desktop's file manager: org.freedesktop.FileManager1.ShowItems on the session
// bus, else the file's folder opened by the desktop. Main thread; nothing waits for the file manager.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace platform {

// Selects the file in a file manager window. When no file manager answers on `bus` (the connection is shared, not
// owned), the file's folder is opened with the desktop's default handler instead.
void ShowItemInFileManager(const QDBusConnection& bus, const QString& path);

}  // namespace platform
