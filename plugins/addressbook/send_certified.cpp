/*
 * Checks the number, makes sure the program is on the session bus, then sends it a one-way call. A
 * running program skips the launch; otherwise the launch result decides between going on, giving
 * up quietly and removing the plug-in.
 */
#include "send_certified.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtDebug>

#include "plugins/kit/dialable_number.h"
#include "plugins/kit/program_bus.h"
#include "plugins/kit/program_folder.h"
#include "remove_self.h"

namespace addressbook {

namespace {

// NothingKnown: no usable recorded folder, and the install folder did not start. NoneStarted: a
// recorded folder was usable, yet neither it nor the install folder started; only this result
// leads to RemoveSelf.
enum class Launch { NothingKnown, NoneStarted, Started };

// The recorded folder of the program's last start, the second domain's when the first has no usable one.
QString last_start_folder() {
  for (const char* domain : {plugin_kit::kProgramDomain, "com.qelm.tavrinolex"}) {
    QString folder = plugin_kit::LastStartPath(QLatin1String(domain));
    if (plugin_kit::IsApplicationFolder(folder)) return folder;
  }
  return {};
}

Launch launch_program() {
  const QString installed = QStringLiteral(TVX_INSTALLED_APPLICATION_FOLDER);
  const QString folder = last_start_folder();
  if (folder.isEmpty()) return plugin_kit::LaunchDetached(installed) ? Launch::Started : Launch::NothingKnown;
  // The install folder is tried only after the recorded one fails, so at most one launch succeeds.
  if (plugin_kit::LaunchDetached(folder) || plugin_kit::LaunchDetached(installed)) return Launch::Started;
  return Launch::NoneStarted;
}

QString name_of(const QString& process) { return QStringLiteral("com.qelm.") + process; }

}  // namespace

unsigned GetPIDOf(const QString& name) { return plugin_kit::OwnerOf(QDBusConnection::sessionBus(), name_of(name)).pid; }

bool SendCertifiedCmdEvent(const QByteArray& number, const tvx_host& host) {
  if (!plugin_kit::IsDialableNumber(number, kNumberBound)) {
    qWarning("TvxPlugin: the number is empty, too long or holds control characters; nothing sent");
    return false;
  }
  const QDBusConnection bus = QDBusConnection::sessionBus();
  const QString service = QLatin1String(plugin_kit::kServiceName);
  if (GetPIDOf(QStringLiteral("Tavrinolex")) == 0) {
    switch (launch_program()) {
      case Launch::NothingKnown:
        return false;
      case Launch::NoneStarted:
        RemoveSelf(host);
        return false;
      case Launch::Started:
        break;
    }
    if (!plugin_kit::WaitForOwner(bus, service, plugin_kit::kLaunchWait) ||
        GetPIDOf(QStringLiteral("Tavrinolex")) == 0) {
      qWarning("TvxPlugin: the started program took no bus name within 10 s; nothing sent");
      return false;
    }
  }
  // Looked up after any launch, so the event goes to the present owner. If the owner has gone
  // meanwhile, the unique name is empty and the return line below sends nothing.
  const plugin_kit::BusOwner owner = plugin_kit::OwnerOf(bus, service);
  QDBusMessage event =
      QDBusMessage::createMethodCall(owner.unique_name, QLatin1String(plugin_kit::kServicePath),
                                     QLatin1String(plugin_kit::kServiceInterface), QStringLiteral("AddressBookEvent"));
  event.setAutoStartService(false);
  // The zero byte is part of the payload: "12" goes out as three bytes. Appending to a copy leaves
  // the caller's number as it was.
  event << QByteArray(number).append('\0');
  // No reply is asked for, so true does not tell whether the program acted on the number.
  return !owner.unique_name.isEmpty() && plugin_kit::SendWithoutReply(bus, event);
}

}  // namespace addressbook
