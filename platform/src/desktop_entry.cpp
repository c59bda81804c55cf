/*
 * Builds the path and text of the program's desktop entry and passes both to a write-once step.
 */
#include "platform/desktop_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/autostart_entry.h"
#include "platform/bundle.h"

namespace platform {

QString DesktopEntryPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/") +
         QString::fromLatin1(kBundleIdentifier) + QStringLiteral(".desktop");
}

QString DesktopEntryText(const QString& program_path) {
  // One arg call with both values replaces in a single pass, so a "%2" inside the program's path
  // is not taken for the icon's place. ExecValue leaves %u unquoted, which keeps it a field code.
  return QStringLiteral(
             "[Desktop Entry]\nType=Application\nName=Tavrinolex\nComment=SIP soft-phone\nExec=%1\nIcon=%2\n"
             "Terminal=false\nCategories=Network;Telephony;\n"
             "MimeType=x-scheme-handler/sip;x-scheme-handler/tel;\n")
      .arg(ExecValue(program_path, QStringLiteral("%u")), QString::fromLatin1(kBundleIdentifier));
}

bool WriteDesktopEntryOnce(const QString& path, const QString& text) {
  if (QFileInfo::exists(path)) return true;
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(text.toUtf8());
  // After a failed write commit returns false, and no partial file appears at `path`.
  return file.commit();
}

bool InstallDesktopEntry(const QString& program_path) {
  return WriteDesktopEntryOnce(DesktopEntryPath(), DesktopEntryText(program_path));
}

}  // namespace platform
