// The idle-sleep veto during calls: a logind "idle" block inhibitor on the system bus, held while any call is up.
//
// Threads: made and used on the main thread. Without logind the layer says so once and holds nothing.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace platform {

class IdleInhibitor : public QObject {
  Q_OBJECT

 public:
  // Holds nothing until the first call; the connection is shared, not owned.
  explicit IdleInhibitor(const QDBusConnection& system_bus, QObject* parent = nullptr);
  // Closing the descriptor gives the inhibitor back.
  ~IdleInhibitor() override;

  // Takes the inhibitor when calls go above 0 and drops it at 0 or below, logging each change.
  void SetCallsActive(int number_of_calls);
  bool HoldsInhibitor() const { return inhibitor_.isValid(); }

 private:
  void take_inhibitor();

  QDBusConnection bus_;
  QDBusUnixFileDescriptor inhibitor_;
  bool reported_ = false;
};

}  // namespace platform
