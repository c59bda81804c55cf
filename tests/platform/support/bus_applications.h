// Desktop applications a test puts on a private session bus: an MPRIS media player with a settable playback status
// that counts its pauses, and the CRM application recording its incoming-call announcements. Each owns a connection
// of its own to the bus, so the code under test reaches it as another program.
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform_test {

class MprisPlayer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)

 public:
  // Takes the bus name (an MPRIS player's is "org.mpris.MediaPlayer2.<player>") on the bus.
  MprisPlayer(const QString& bus_address, const QString& service, const QString& status);
  ~MprisPlayer() override;

  QString PlaybackStatus() const { return status_; }
  int pauses() const { return pauses_; }

 public Q_SLOTS:
  void Pause();

 private:
  QString connection_name_;
  QString status_;
  int pauses_ = 0;
};

class CrmApplication : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.daylite.DayLite")

 public:
  // Takes the CRM's bus name and object path (platform::CrmService's defaults).
  explicit CrmApplication(const QString& bus_address);
  ~CrmApplication() override;

  const QList<QStringList>& calls() const { return calls_; }

 public Q_SLOTS:
  void incomingCall(const QStringList& values);

 private:
  QString connection_name_;
  QList<QStringList> calls_;
};

}  // namespace platform_test
