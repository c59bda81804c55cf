/*
 * Starts a private bus, runs the dbusmock notification service on it as a child process, and
 * connects this process under a name of its own. The constructor returns once the service name is
 * registered, so a test can send notifications at once. Calls are read back from the mock's log
 * file; signals go out by asking the mock to emit them.
 */
#include "notification_mock.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <fstream>
#include <sstream>

namespace shell_test {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";

// Qt keeps connections by name for the whole process and hands back the old one for a name in use,
// hence a fresh number per mock.
int connection_count = 0;

}  // namespace

NotificationMock::NotificationMock()
    : folder_("tvx-notices-"),
      bus_(std::make_unique<platform_test::PrivateBus>(folder_.path())),
      connection_name_(QStringLiteral("tvx-notices-%1").arg(++connection_count)) {
  mock_ = std::make_unique<peers::Process>(
      std::vector<std::string>{"env", "DBUS_SESSION_BUS_ADDRESS=" + bus_->address(), "/usr/bin/python3", "-m",
                               "dbusmock", "--session", "-t", "notification_daemon", "-l",
                               (folder_.path() / "calls.log").string()},
      folder_.path() / "mock.log");
  QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), connection_name_);
  platform_test::wait_until("the notification mock", [&] {
    return bus().interface() != nullptr && bus().interface()->isServiceRegistered(kService).value();
  });
}

NotificationMock::~NotificationMock() {
  // The mock stops while its bus still runs.
  mock_->stop();
  QDBusConnection::disconnectFromBus(connection_name_);
}

QDBusConnection NotificationMock::bus() const { return QDBusConnection(connection_name_); }

std::string NotificationMock::calls() const {
  std::ifstream in(folder_.path() / "calls.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void NotificationMock::invoke_action(unsigned id, const QString& action) const {
  QDBusMessage emit_signal = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
  // The id stays unsigned in its QVariant to match the "u" of the signature.
  emit_signal << QString::fromLatin1(kService) << QStringLiteral("ActionInvoked") << QStringLiteral("us")
              << QVariantList{QVariant::fromValue(id), action};
  bus().call(emit_signal);
}

}  // namespace shell_test
