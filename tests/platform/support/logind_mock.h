// python3-dbusmock's logind on a private bus that stands for the system bus: it hands out inhibitors, lists them,
// and emits PrepareForSleep when the test asks.
#pragma once

#include <QDBusConnection>
#include <QStringList>

#include "dbusmock_service.h"

namespace platform_test {

class LogindMock {
 public:
  // Throws std::runtime_error when the bus or the mock does not come up within a few seconds.
  LogindMock();
  LogindMock(const LogindMock&) = delete;
  LogindMock& operator=(const LogindMock&) = delete;

  // The private bus's address, for a program under test.
  const std::string& address() const { return mock_.address(); }
  // A connection to the private bus (the system bus of the code under test).
  QDBusConnection bus() const { return mock_.bus(); }
  // "what:mode" of every inhibitor held.
  QStringList inhibitors() const;
  // logind's PrepareForSleep(sleeping) signal.
  void prepare_for_sleep(bool sleeping) const;

 private:
  DbusMockService mock_;
};

}  // namespace platform_test
