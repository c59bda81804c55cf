// python3-dbusmock's notification daemon on a private bus that stands for the session bus: it records every Notify
// and emits ActionInvoked when the test asks.
#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <string>
#include <vector>

#include "dbusmock_service.h"

namespace platform_test {

struct PostedNotice {
  QString app_name;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;  // "image-data" stays a QDBusArgument
};

class NotificationsMock {
 public:
  // `capabilities`: the server's capability list, space-separated. Throws std::runtime_error when the bus or the mock
  // does not come up within a few seconds.
  explicit NotificationsMock(const std::string& capabilities);

  QDBusConnection bus() const { return mock_.bus(); }
  // The private bus's address, for the session bus of a program under test.
  const std::string& address() const { return mock_.address(); }
  // The latest notice whose picture file ends with `picture`; none when no such notice came.
  std::optional<PostedNotice> notice_with_picture(const QString& picture) const;
  // Every summary and body received so far, one notice a line, for failure messages.
  std::string texts() const;
  // Every Notify received so far, oldest first; the n-th has the id n + 1.
  std::vector<PostedNotice> notices() const;
  // The server's ActionInvoked(id, action) signal.
  void invoke_action(uint id, const QString& action) const;

 private:
  DbusMockService mock_;
};

}  // namespace platform_test
