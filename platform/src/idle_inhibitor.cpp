#include "platform/idle_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QtDebug>

#include "logind_names.h"

namespace platform {

using logind::kInterface;
using logind::kPath;
using logind::kService;

IdleInhibitor::IdleInhibitor(const QDBusConnection& system_bus, QObject* parent) : QObject(parent), bus_(system_bus) {}

IdleInhibitor::~IdleInhibitor() = default;

void IdleInhibitor::SetCallsActive(int number_of_calls) {
  if (number_of_calls > 0) {
    if (!HoldsInhibitor()) take_inhibitor();
    return;
  }
  if (!HoldsInhibitor()) return;
  inhibitor_ = QDBusUnixFileDescriptor();
  qInfo("Idle sleep - allowed.");
}

void IdleInhibitor::take_inhibitor() {
  QDBusMessage inhibit = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  inhibit << QStringLiteral("idle") << QCoreApplication::applicationName() << QStringLiteral("A call is active")
          << QStringLiteral("block");
  const QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(inhibit);
  if (!reply.isValid()) {
    if (!reported_) qWarning().noquote() << "IdleInhibitor: no idle inhibitor:" << reply.error().message();
    reported_ = true;
    return;
  }
  inhibitor_ = reply.value();
  qInfo("Idle sleep - not allowed because of active call.");
}

}  // namespace platform
