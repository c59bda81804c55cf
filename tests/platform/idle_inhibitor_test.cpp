// The idle-sleep veto over python3-dbusmock's logind on a private bus.
//
// Scenarios: an "idle" block inhibitor is listed while calls are up and gone when they end, taken once however the
// count changes, with a log line at each change; without logind one line is logged and nothing is held.
#include "platform/idle_inhibitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

#include "logind_mock.h"
#include "private_bus.h"
#include "secret_service.h"

namespace platform {
namespace {

using platform_test::run_events_until;

QStringList logged;

void keep_line(QtMsgType /*type*/, const QMessageLogContext& /*context*/, const QString& message) {
  logged.append(message);
}

TEST(IdleInhibitor, HeldWhileCallsAreUp) {
  platform_test::ensure_application();
  platform_test::LogindMock logind;
  IdleInhibitor inhibitor(logind.bus());
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keep_line);

  const QStringList idle_block = {QStringLiteral("idle:block")};
  struct Step {
    int calls;
    bool held;
  };
  const Step steps[] = {{0, false}, {1, true}, {2, true}, {1, true}, {0, false}, {-1, false}, {3, true}, {0, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.calls);
    inhibitor.SetCallsActive(step.calls);
    const QStringList expected = step.held ? idle_block : QStringList();
    run_events_until([&] { return inhibitor.HoldsInhibitor() == step.held && logind.inhibitors() == expected; });
    EXPECT_EQ(inhibitor.HoldsInhibitor(), step.held);
    EXPECT_EQ(logind.inhibitors(), expected);
  }
  qInstallMessageHandler(previous);
  const QString refused = QStringLiteral("Idle sleep - not allowed because of active call.");
  const QString allowed = QStringLiteral("Idle sleep - allowed.");
  EXPECT_EQ(logged, QStringList({refused, allowed, refused, allowed}));
}

TEST(IdleInhibitor, WithoutLogindOneLineAndNothingHeld) {
  platform_test::ensure_application();
  QDBusConnection empty =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("tvx-no-logind"));
  {
    IdleInhibitor inhibitor(empty);
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_line);
    for (const int calls : {1, 0, 2, 0}) {
      inhibitor.SetCallsActive(calls);
      run_events_until([&] { return !logged.isEmpty(); });
    }
    qInstallMessageHandler(previous);
    EXPECT_FALSE(inhibitor.HoldsInhibitor());
    EXPECT_EQ(logged.size(), 1);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("tvx-no-logind"));
}

}  // namespace
}  // namespace platform
