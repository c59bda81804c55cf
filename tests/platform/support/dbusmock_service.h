// One of python3-dbusmock's templates on a private bus of its own, standing for the session or the system bus of the
// code under test.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <string>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "private_bus.h"

namespace platform_test {

struct MockTemplate {
  std::string name;         // "logind", "notification_daemon"
  bool system_bus = false;  // which bus the template is told it is on
  QString service;          // the well-known name it takes
  std::string parameters;   // the template's parameters as JSON; empty for its defaults
};

class DbusMockService {
 public:
  // Throws std::runtime_error when the bus or the mock does not come up within a few seconds.
  explicit DbusMockService(const MockTemplate& mock);
  ~DbusMockService();
  DbusMockService(const DbusMockService&) = delete;
  DbusMockService& operator=(const DbusMockService&) = delete;

  // A connection to the private bus, for the code under test and for the test's own calls.
  QDBusConnection bus() const;
  // The private bus's address, for a program under test.
  const std::string& address() const { return bus_->address(); }

 private:
  peers::TempDir folder_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<peers::Process> mock_;
  QString connection_name_;
};

}  // namespace platform_test
