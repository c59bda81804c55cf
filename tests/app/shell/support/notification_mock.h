// python3-dbusmock's notification daemon on a private session bus: it takes Notify calls, logs each, and emits
// ActionInvoked when the test asks.
#pragma once

#include <QDBusConnection>
#include <memory>
#include <string>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "private_bus.h"

namespace shell_test {

class NotificationMock {
 public:
  // Throws std::runtime_error when the bus or the mock does not come up within a few seconds.
  NotificationMock();
  ~NotificationMock();
  NotificationMock(const NotificationMock&) = delete;
  NotificationMock& operator=(const NotificationMock&) = delete;

  // The bus's address, for the session bus of the program under test.
  const std::string& address() const { return bus_->address(); }
  QDBusConnection bus() const;
  // The mock's log: one line per call, with its arguments.
  std::string calls() const;
  // ActionInvoked(id, action).
  void invoke_action(unsigned id, const QString& action) const;

 private:
  peers::TempDir folder_;
  std::unique_ptr<platform_test::PrivateBus> bus_;
  std::unique_ptr<peers::Process> mock_;
  QString connection_name_;
};

}  // namespace shell_test
