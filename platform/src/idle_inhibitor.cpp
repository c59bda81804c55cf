#include "platform/idle_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QtDebug>

#include "logind_names.h"

namespace platform {

using logind::kInterface;
using logind::kPath;
using logind::kService;

IdleInhibitor::IdleInhibitor(const QDBusConnection& system_bus, QObject* parent) : QObject(parent), bus_(system_bus) {}

IdleInhibitor::~IdleInhibitor() = default;

void IdleInhibitor::SetCallsActive(int number_of_calls) {
  wanted_ = number_of_calls > 0;
  if (wanted_) {
    if (!HoldsInhibitor() && !asking_) ask_for_inhibitor();
    return;
  }
  if (!HoldsInhibitor()) return;
  inhibitor_ = QDBusUnixFileDescriptor();
  qInfo("Idle sleep - allowed.");
}

// A slow logind must not stall the window at call start: the answer comes back through the main loop.
void IdleInhibitor::ask_for_inhibitor() {
  QDBusMessage inhibit = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  inhibit << QStringLiteral("idle") << QCoreApplication::applicationName() << QStringLiteral("A call is active")
          << QStringLiteral("block");
  asking_ = true;
  auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(inhibit), this);
  // Without a bus the call fails at once, and no finished() would follow.
  if (answer->isFinished()) {
    inhibitor_answered(answer);
    return;
  }
  connect(answer, &QDBusPendingCallWatcher::finished, this, &IdleInhibitor::inhibitor_answered);
}

void IdleInhibitor::inhibitor_answered(QDBusPendingCallWatcher* answer) {
  asking_ = false;
  QDBusUnixFileDescriptor granted;
  {
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
    if (reply.isError() && !reported_)
      qWarning().noquote() << "IdleInhibitor: no idle inhibitor:" << reply.error().message();
    reported_ = reported_ || reply.isError();
    // A copy of our own: the answer's goes with it below.
    if (reply.isValid()) granted.setFileDescriptor(reply.value().fileDescriptor());
  }
  // The answer holds the descriptor too: it must let go now, not whenever the watcher is deleted.
  static_cast<QDBusPendingCall&>(*answer) = QDBusPendingCall::fromCompletedCall(QDBusMessage());
  answer->deleteLater();
  // Calls that ended while logind answered: `granted` closes here, which gives the inhibitor back.
  if (!granted.isValid() || !wanted_) return;
  inhibitor_ = granted;
  qInfo("Idle sleep - not allowed because of active call.");
}

}  // namespace platform
