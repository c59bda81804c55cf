/*
 * Puts fake desktop programs on a test bus as Qt objects whose slots and properties are exported
 * over D-Bus. Each constructor opens a connection under a fresh name and claims its service
 * through one shared helper; the destructor closes that connection by the same name.
 */
#include "bus_applications.h"

#include <QAtomicInt>
#include <stdexcept>

#include "platform/crm_announcement.h"

namespace platform_test {

namespace {

// Qt hands back the existing connection when a name is reused, so each object needs its own: the
// first gets suffix 0, the next 1.
QString next_connection_name() {
  static QAtomicInt count;
  return QStringLiteral("tvx-bus-application-%1").arg(count.fetchAndAddRelaxed(1));
}

QDBusConnection connect_as(const QString& address, const QString& connection_name, const QString& service,
                           const QString& path, QObject* object) {
  QDBusConnection bus = QDBusConnection::connectToBus(address, connection_name);
  // The object is registered before the service name, so a caller that sees the name already finds
  // the object behind it.
  if (!bus.isConnected() ||
      !bus.registerObject(path, object, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(service))
    throw std::runtime_error("cannot take " + service.toStdString() + " on the test bus");
  return bus;
}

}  // namespace

MprisPlayer::MprisPlayer(const QString& bus_address, const QString& service, const QString& status)
    : connection_name_(next_connection_name()), status_(status) {
  connect_as(bus_address, connection_name_, service, QStringLiteral("/org/mpris/MediaPlayer2"), this);
}

MprisPlayer::~MprisPlayer() { QDBusConnection::disconnectFromBus(connection_name_); }

// No change signal is sent; a client sees "Paused" when it next reads the property.
void MprisPlayer::Pause() {
  ++pauses_;
  status_ = QStringLiteral("Paused");
}

CrmApplication::CrmApplication(const QString& bus_address) : connection_name_(next_connection_name()) {
  const platform::CrmService crm;
  connect_as(bus_address, connection_name_, crm.service, crm.path, this);
}

CrmApplication::~CrmApplication() { QDBusConnection::disconnectFromBus(connection_name_); }

void CrmApplication::incomingCall(const QStringList& values) { calls_.append(values); }

}  // namespace platform_test
