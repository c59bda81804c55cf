// python3-dbusmock's logind on a private bus that stands for the system bus: it hands out inhibitors, lists them,
// and emits PrepareForSleep when the test asks.
#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <memory>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "private_bus.h"

namespace platform_test {

class LogindMock {
 public:
  // Throws std::runtime_error when the bus or the mock does not come up within a few seconds.
  LogindMock();
  ~LogindMock();
  LogindMock(const LogindMock&) = delete;
  LogindMock& operator=(const LogindMock&) = delete;

  // The private bus's address, for a program under test.
  const std::string& address() const { return bus_->address(); }
  // A connection to the private bus (the system bus of the code under test).
  QDBusConnection bus() const;
  // "what:mode" of every inhibitor held.
  QStringList inhibitors() const;
  // logind's PrepareForSleep(sleeping) signal.
  void prepare_for_sleep(bool sleeping) const;

 private:
  peers::TempDir folder_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<peers::Process> mock_;
  QString connection_name_;
};

}  // namespace platform_test
