/*
 * Pauses the media players on the session bus that are playing at the moment. PausePlaying() lists
 * the bus names and starts one status query per MPRIS player; the answers arrive later through the
 * main loop, where a player that reports "Playing" is sent Pause. PausePlaying() therefore returns
 * before the players have paused, and its caller is not told which ones did.
 */
#include "platform/media_players.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>

namespace platform {

namespace {

const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// A player that does not answer by then is left playing.
constexpr int kAnswerTimeoutMs = 2000;

}  // namespace

MediaPlayers::MediaPlayers(const QDBusConnection& session_bus, QObject* parent) : QObject(parent), bus_(session_bus) {}

void MediaPlayers::PausePlaying() {
  // interface() is null without a bus connection.
  if (bus_.interface() == nullptr) return;
  const QDBusReply<QStringList> names = bus_.interface()->registeredServiceNames();
  if (!names.isValid()) return;
  for (const QString& name : names.value()) {
    if (name.startsWith(kPlayerPrefix)) pause_if_playing(name);
  }
}

void MediaPlayers::pause_if_playing(const QString& player) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      player, kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kPlayerInterface << QStringLiteral("PlaybackStatus");
  // Asked without waiting: a player living in this very thread could not answer a blocking call.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, kAnswerTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, player](QDBusPendingCallWatcher* finished) {
    // Deletion is deferred, so *finished stays readable below while both ways out still free it.
    finished->deleteLater();
    const QDBusPendingReply<QDBusVariant> status = *finished;
    if (status.isError() || status.value().variant().toString() != QLatin1String("Playing")) return;
    // The answer is not awaited; a refused Pause goes unnoticed.
    bus_.asyncCall(QDBusMessage::createMethodCall(player, kPlayerPath, kPlayerInterface, QStringLiteral("Pause")),
                   kAnswerTimeoutMs);
  });
}

}  // namespace platform
