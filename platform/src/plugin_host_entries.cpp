// The desktop entries through which a person reaches the plug-in hosts.
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/autostart_entry.h"
#include "platform/bundle.h"
#include "platform/desktop_entry.h"

namespace platform {

namespace {

struct HostEntry {
  const char* program;
  const char* name;
  const char* comment;
  const char* argument;  // the field code of Exec
  // Must end in a newline of its own, since the template adds none after it.
  const char* extra;     // further keys
};

constexpr HostEntry kHostEntries[] = {
    {"tvx-dialer-host", "Tavrinolex Dialer", "Dials a number through the dialer plug-ins", "", ""},
    {"tvx-addressbook-host", "Tavrinolex Address Book Actions",
     "Opens a vCard file and lists its people with the address-book plug-ins' items", "%f",
     "MimeType=text/vcard;text/x-vcard;\n"},
};

QString entry_text(const HostEntry& entry, const QString& program_path) {
  // The texts go in with a single arg() call, so a "%1" inside a program path is not taken for a
  // marker.
  return QStringLiteral(
             "[Desktop Entry]\nType=Application\nName=%1\nComment=%2\nExec=%3\nIcon=%4\nTerminal=false\n"
             "Categories=Network;Telephony;\n%5")
      .arg(QLatin1String(entry.name), QLatin1String(entry.comment),
           ExecValue(program_path, QLatin1String(entry.argument)).trimmed(), QLatin1String(kBundleIdentifier),
           QLatin1String(entry.extra));
}

}  // namespace

// Handles each host program found in application_folder. With /opt/app as the folder,
// /opt/app/tvx-dialer-host leads to applications/tvx-dialer-host.desktop in the user's data
// folder. The result is true also when no host is there.
bool InstallPluginHostEntries(const QString& application_folder) {
  const QString folder =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/");
  bool written = true;
  for (const HostEntry& entry : kHostEntries) {
    const QString program = application_folder + QLatin1Char('/') + QLatin1String(entry.program);
    // A host that is absent or not executable is no failure: `written` stays as it was.
    if (!QFileInfo(program).isExecutable()) continue;
    // Called before `written` is looked at, so one failed entry does not keep the next from being
    // tried.
    written = WriteDesktopEntryOnce(folder + QLatin1String(entry.program) + QStringLiteral(".desktop"),
                                    entry_text(entry, program)) &&
              written;
  }
  return written;
}

}  // namespace platform
