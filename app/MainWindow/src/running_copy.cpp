#include "app/MainWindow/running_copy.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "app/MainWindow/dial_entries_service.h"
#include "platform/bundle.h"

namespace app {

QString LaunchUrl(const QStringList& arguments) {
  for (const QString& argument : arguments.mid(1)) {
    if (!argument.startsWith(QLatin1Char('-'))) return argument;
  }
  return {};
}

bool BecomeTheRunningCopy(QDBusConnection& bus, const QStringList& arguments, int timeout_ms) {
  if (!bus.isConnected()) return true;
  const QString name = QString::fromLatin1(platform::kBundleIdentifier);
  if (bus.registerService(name)) return true;
  const QString url = LaunchUrl(arguments);
  QDBusMessage call =
      QDBusMessage::createMethodCall(name, QLatin1String(kServicePath), QLatin1String(kServiceInterface),
                                     url.isEmpty() ? QStringLiteral("Show") : QStringLiteral("GetURL"));
  if (!url.isEmpty()) call << url;
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
  if (reply.type() == QDBusMessage::ErrorMessage)
    qWarning("The running copy did not take the request: %s", qPrintable(reply.errorMessage()));
  return false;
}

}  // namespace app
