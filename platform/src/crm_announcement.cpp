#include "platform/crm_announcement.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QStringList>
#include <utility>

namespace platform {

CrmAnnouncement::CrmAnnouncement(const QDBusConnection& session_bus, CrmService crm)
    : bus_(session_bus), crm_(std::move(crm)) {}

QUrl CrmAnnouncement::AnnouncementUrl(const QString& number) {
  // Every byte but the unreserved ones is encoded, so "&", "=" and "#" in a number stay inside the value.
  return QUrl::fromEncoded("daylite4://fone-connector/incoming?number=" + QUrl::toPercentEncoding(number),
                           QUrl::StrictMode);
}

void CrmAnnouncement::Announce(const QString& number) {
  if (number.isEmpty()) return;
  QDesktopServices::openUrl(AnnouncementUrl(number));
  if (bus_.interface() == nullptr) return;
  const QDBusReply<bool> running = bus_.interface()->isServiceRegistered(crm_.service);
  if (!running.isValid() || !running.value()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(crm_.service, crm_.path, crm_.interface, QStringLiteral("incomingCall"));
  call << QStringList{QStringLiteral("applscpt"), number, QString()};
  // Sent once; the CRM's answer is not waited for.
  call.setAutoStartService(false);
  bus_.send(call);
}

}  // namespace platform
