// Pausing media players over MPRIS on a private session bus, against stand-in players of their own connections.
//
// Scenarios: of players playing, paused and stopped only the playing ones get Pause; a name outside the MPRIS
// namespace is never touched; a bus without players is left alone.
#include "platform/media_players.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>

#include "bus_applications.h"
#include "peers/temp_dir.h"
#include "private_bus.h"
#include "secret_service.h"

namespace platform {
namespace {

using platform_test::MprisPlayer;
using platform_test::run_events_until;

class MediaPlayersTest : public ::testing::Test {
 protected:
  MediaPlayersTest() { platform_test::ensure_application(); }
  ~MediaPlayersTest() override { QDBusConnection::disconnectFromBus(QStringLiteral("tvx-players-under-test")); }

  QDBusConnection bus() const {
    return QDBusConnection::connectToBus(QString::fromStdString(bus_.address()),
                                         QStringLiteral("tvx-players-under-test"));
  }
  QString address() const { return QString::fromStdString(bus_.address()); }

  peers::TempDir folder_{"tvx-players-"};
  platform_test::PrivateBus bus_{folder_.path()};
};

// Runs the event loop for a while, letting late calls arrive.
void settle(int milliseconds) {
  QElapsedTimer waited;
  waited.start();
  run_events_until([&] { return waited.elapsed() >= milliseconds; });
}

TEST_F(MediaPlayersTest, OnlyPlayingMprisPlayersArePaused) {
  const struct {
    const char* name;
    const char* status;
    int pauses;
  } players[] = {
      {"org.mpris.MediaPlayer2.vlc", "Playing", 1},      {"org.mpris.MediaPlayer2.mpv.instance42", "Playing", 1},
      {"org.mpris.MediaPlayer2.rhythmbox", "Paused", 0}, {"org.mpris.MediaPlayer2.audacious", "Stopped", 0},
      {"org.example.NotAPlayer", "Playing", 0},
  };
  std::vector<std::unique_ptr<MprisPlayer>> running;
  for (const auto& player : players)
    running.push_back(
        std::make_unique<MprisPlayer>(address(), QString::fromLatin1(player.name), QString::fromLatin1(player.status)));
  MediaPlayers media(bus());
  media.PausePlaying();
  run_events_until([&] { return running[0]->pauses() > 0 && running[1]->pauses() > 0; });
  settle(300);
  for (size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE(players[i].name);
    EXPECT_EQ(running[i]->pauses(), players[i].pauses);
  }
  // Paused now, they are not paused again.
  media.PausePlaying();
  settle(300);
  EXPECT_EQ(running[0]->pauses(), 1);
}

TEST_F(MediaPlayersTest, ABusWithoutPlayersAndADisconnectedBusAreLeftAlone) {
  MediaPlayers media(bus());
  media.PausePlaying();
  MediaPlayers nowhere(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                     QStringLiteral("tvx-players-nowhere")));
  nowhere.PausePlaying();
  settle(100);
  QDBusConnection::disconnectFromBus(QStringLiteral("tvx-players-nowhere"));
}

}  // namespace
}  // namespace platform
