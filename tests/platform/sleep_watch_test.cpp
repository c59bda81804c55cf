// Sleep and wake over python3-dbusmock's logind on a private bus.
//
// Scenarios: a "sleep" delay inhibitor is held while awake; PrepareForSleep(true) tells the receivers, and the
// inhibitor goes only once they returned; PrepareForSleep(false) takes it again and tells of the wake; without logind
// the layer reports neither and holds nothing.
#include "platform/sleep_watch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "logind_mock.h"
#include "private_bus.h"
#include "secret_service.h"

namespace platform {
namespace {

using platform_test::run_events_until;

TEST(SleepWatch, TheDelayInhibitorGoesOnlyAfterTheWorkBeforeSleep) {
  platform_test::ensure_application();
  platform_test::LogindMock logind;
  SleepWatch watch(logind.bus());
  EXPECT_TRUE(watch.HoldsInhibitor());
  run_events_until([&] { return logind.inhibitors().size() == 1; });
  EXPECT_EQ(logind.inhibitors(), QStringList{QStringLiteral("sleep:delay")});

  QStringList seen_while_sleeping;
  int sleeps = 0;
  int wakes = 0;
  QObject::connect(&watch, &SleepWatch::GoingToSleep, [&] {
    ++sleeps;
    seen_while_sleeping = logind.inhibitors();
  });
  QObject::connect(&watch, &SleepWatch::WakeUp, [&] { ++wakes; });

  logind.prepare_for_sleep(true);
  run_events_until([&] { return sleeps == 1 && logind.inhibitors().isEmpty(); });
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(seen_while_sleeping, QStringList{QStringLiteral("sleep:delay")});
  EXPECT_FALSE(watch.HoldsInhibitor());
  EXPECT_TRUE(logind.inhibitors().isEmpty());

  logind.prepare_for_sleep(false);
  run_events_until([&] { return wakes == 1 && logind.inhibitors().size() == 1; });
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(watch.HoldsInhibitor());
}

TEST(SleepWatch, WithoutLogindNothingIsHeld) {
  platform_test::ensure_application();
  QDBusConnection empty =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("tvx-none"));
  SleepWatch watch(empty);
  EXPECT_FALSE(watch.HoldsInhibitor());
  QDBusConnection::disconnectFromBus(QStringLiteral("tvx-none"));
}

}  // namespace
}  // namespace platform
