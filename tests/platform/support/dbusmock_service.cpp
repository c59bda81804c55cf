/*
 * Runs a python3-dbusmock template as a child process on its own bus. The constructor starts the
 * bus, then the mock, then a named Qt connection, and returns once the template's service name is
 * registered.
 */
#include "dbusmock_service.h"

#include <QDBusConnectionInterface>
#include <vector>

namespace platform_test {

namespace {

int connection_count = 0;

std::vector<std::string> mock_command(const MockTemplate& mock, const std::string& address) {
  // The address is passed through env, so only the child sees it and the test's own environment
  // stays as it was.
  std::vector<std::string> command = {
      "env",
      (mock.system_bus ? "DBUS_SYSTEM_BUS_ADDRESS=" : "DBUS_SESSION_BUS_ADDRESS=") + address,
      "/usr/bin/python3",
      "-m",
      "dbusmock",
      mock.system_bus ? "--system" : "--session",
      "-t",
      mock.name};
  if (!mock.parameters.empty()) {
    command.emplace_back("-p");
    command.push_back(mock.parameters);
  }
  return command;
}

}  // namespace

DbusMockService::DbusMockService(const MockTemplate& mock)
    : folder_("tvx-dbusmock-"),
      bus_(std::make_unique<PrivateBus>(folder_.path())),
      connection_name_(QStringLiteral("tvx-dbusmock-%1").arg(++connection_count)) {
  mock_ = std::make_unique<peers::Process>(mock_command(mock, bus_->address()), folder_.path() / "mock.log");
  QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), connection_name_);
  // A failed connection has a null interface, so it too ends in the timeout's exception.
  wait_until(mock.name.c_str(), [&] {
    return bus().interface() != nullptr && bus().interface()->isServiceRegistered(mock.service).value();
  });
}

DbusMockService::~DbusMockService() {
  // The mock stops while its bus still runs, since bus_ is destroyed only after this body.
  mock_->stop();
  QDBusConnection::disconnectFromBus(connection_name_);
}

QDBusConnection DbusMockService::bus() const { return QDBusConnection(connection_name_); }

}  // namespace platform_test
