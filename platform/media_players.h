// Pausing the desktop's media players when a call comes in: `Pause` to every MPRIS player on the session bus whose
// playback status is "Playing".
//
// Threads: made and used on the main thread; the answers are taken by its event loop. Players that do not answer
// are left as they are and nothing is reported.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace platform {

class MediaPlayers : public QObject {
  Q_OBJECT

 public:
  // The connection is shared, not owned.
  explicit MediaPlayers(const QDBusConnection& session_bus, QObject* parent = nullptr);

  // Asks each player for its status and pauses those playing; returns at once.
  void PausePlaying();

 private:
  void pause_if_playing(const QString& player);

  QDBusConnection bus_;
};

}  // namespace platform
