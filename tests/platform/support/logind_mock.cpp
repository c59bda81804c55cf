#include "logind_mock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace platform_test {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";

int connection_count = 0;

}  // namespace

LogindMock::LogindMock()
    : folder_("tvx-logind-"),
      bus_(std::make_unique<PrivateBus>(folder_.path())),
      connection_name_(QStringLiteral("tvx-logind-%1").arg(++connection_count)) {
  mock_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_->address(), "/usr/bin/python3", "-m",
                               "dbusmock", "--system", "-t", "logind"},
      folder_.path() / "logind.log");
  QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), connection_name_);
  wait_until("the logind mock",
             [&] { return bus().interface() != nullptr && bus().interface()->isServiceRegistered(kService).value(); });
}

LogindMock::~LogindMock() {
  mock_->stop();
  QDBusConnection::disconnectFromBus(connection_name_);
}

QDBusConnection LogindMock::bus() const { return QDBusConnection(connection_name_); }

QStringList LogindMock::inhibitors() const {
  const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
  QStringList held;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return held;
  const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> what >> who >> why >> mode >> uid >> pid;
    list.endStructure();
    held.append(what + QLatin1Char(':') + mode);
  }
  list.endArray();
  return held;
}

void LogindMock::prepare_for_sleep(bool sleeping) const {
  QDBusMessage emit_signal = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
  emit_signal << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
              << QStringLiteral("b") << QVariantList{QVariant::fromValue(QDBusVariant(sleeping))};
  bus().call(emit_signal);
}

}  // namespace platform_test
