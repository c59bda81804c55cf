/*
 * Delays system sleep, within logind's time limit, until the listeners have prepared for it. While
 * awake it holds a delay inhibitor, a descriptor that keeps sleep back as long as it is open.
 * PrepareForSleep(true) emits GoingToSleep() and then lets go; PrepareForSleep(false) takes a new
 * inhibitor for the next sleep before it emits WakeUp().
 */
#include "platform/sleep_watch.h"

#include <QDBusReply>
#include <QtDebug>

#include "logind_names.h"
#include "platform/bundle.h"

namespace platform {

using logind::kInterface;
using logind::kPath;
using logind::kService;

SleepWatch::SleepWatch(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                    SLOT(PrepareForSleep(bool)))) {
    qWarning().noquote() << "SleepWatch: logind is not reachable:" << bus_.lastError().message();
    reported_ = true;
    // No inhibitor without the signal: nothing would tell when to release it.
    return;
  }
  take_inhibitor();
}

SleepWatch::~SleepWatch() = default;

void SleepWatch::take_inhibitor() {
  QDBusMessage inhibit = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  inhibit << QStringLiteral("sleep") << QString::fromLatin1(kBundleIdentifier)
          << QStringLiteral("Unregistering the SIP accounts") << QStringLiteral("delay");
  const QDBusReply<QDBusUnixFileDescriptor> reply = bus_.call(inhibit);
  if (reply.isValid()) {
    inhibitor_ = reply.value();
    return;
  }
  if (!reported_) qWarning().noquote() << "SleepWatch: no sleep inhibitor:" << reply.error().message();
  reported_ = true;
}

void SleepWatch::PrepareForSleep(bool sleeping) {
  if (!sleeping) {
    take_inhibitor();
    Q_EMIT WakeUp();
    return;
  }
  // Slots called directly finish before this returns, hence before the release; a queued one would
  // run after it.
  Q_EMIT GoingToSleep();
  // Closing our copy of the descriptor releases the delay.
  inhibitor_ = QDBusUnixFileDescriptor();
}

}  // namespace platform
