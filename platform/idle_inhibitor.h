// The idle-sleep veto during calls: a logind "idle" block inhibitor on the system bus, held while any call is up.
//
// Threads: made and used on the main thread. logind is asked without blocking: the inhibitor is held once its answer
// has come back to the main loop. Without logind the layer says so once and holds nothing.
#pragma once

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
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

  // Asks for the inhibitor when calls go above 0 and drops it at 0 or below, logging each change. An answer that
  // comes after the calls ended is given back at once.
  void SetCallsActive(int number_of_calls);
  // Whether logind's inhibitor is held (its answer has come).
  bool HoldsInhibitor() const { return inhibitor_.isValid(); }

 private:
  void ask_for_inhibitor();
  void inhibitor_answered(QDBusPendingCallWatcher* answer);

  QDBusConnection bus_;
  QDBusUnixFileDescriptor inhibitor_;
  bool wanted_ = false;
  bool asking_ = false;
  bool reported_ = false;
};

}  // namespace platform
