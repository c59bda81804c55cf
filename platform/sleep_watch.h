// System sleep and wake over systemd-logind on the system bus (the workspace's will-sleep and did-wake
// notifications): PrepareForSleep(true) before sleep, PrepareForSleep(false) after wake, and a "sleep" delay
// inhibitor held while awake, so that the work done before sleep (the un-REGISTERs) leaves before the system sleeps.
//
// Threads: made and used on the main thread. Without logind the layer says so once and reports neither.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

namespace platform {

class SleepWatch : public QObject {
  Q_OBJECT

 public:
  // Follows logind on that bus and takes the inhibitor.
  explicit SleepWatch(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
  ~SleepWatch() override;

  bool HoldsInhibitor() const { return inhibitor_.isValid(); }

 Q_SIGNALS:
  // Before sleep; the inhibitor goes once every receiver has returned.
  void GoingToSleep();
  // After wake; the inhibitor is taken again first.
  void WakeUp();

 private Q_SLOTS:
  void PrepareForSleep(bool sleeping);

 private:
  void take_inhibitor();

  QDBusConnection bus_;
  QDBusUnixFileDescriptor inhibitor_;
  bool reported_ = false;
};

}  // namespace platform
