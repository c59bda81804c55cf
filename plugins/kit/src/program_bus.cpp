#include "plugins/kit/program_bus.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace plugin_kit {

namespace {

bool handler_missing(const QDBusMessage& answer) {
  return answer.type() == QDBusMessage::ErrorMessage &&
         (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
          answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"));
}

// Sends the call and runs the event loop until its answer; the bus library's own time-out bounds the wait.
QDBusMessage answer_of(const QDBusConnection& bus, const QDBusMessage& call) {
  QDBusPendingCallWatcher watcher(bus.asyncCall(call));
  if (!watcher.isFinished()) {
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return watcher.reply();
}

}  // namespace

BusOwner OwnerOf(const QDBusConnection& bus, const QString& name) {
  BusOwner owner;
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr || !daemon->isServiceRegistered(name).value()) return owner;
  owner.unique_name = daemon->serviceOwner(name).value();
  const QDBusReply<uint> pid = daemon->servicePid(name);
  if (pid.isValid()) owner.pid = pid.value();
  return owner;
}

bool WaitForOwner(const QDBusConnection& bus, const QString& name, std::chrono::milliseconds limit) {
  QDBusConnectionInterface* daemon = bus.interface();
  if (daemon == nullptr) return false;
  QEventLoop loop;
  // Watching before the first look, so that an owner who comes in between is not missed.
  QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
  if (daemon->isServiceRegistered(name).value()) return true;
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  loop.exec();
  return daemon->isServiceRegistered(name).value();
}

QDBusMessage CallRetryingUnknownMethod(const QDBusConnection& bus, const QDBusMessage& call,
                                       std::chrono::milliseconds limit) {
  QElapsedTimer waited;
  waited.start();
  QDBusMessage answer = answer_of(bus, call);
  while (handler_missing(answer) && waited.elapsed() + kRetryPause.count() < limit.count()) {
    QEventLoop pause;
    QTimer::singleShot(kRetryPause, &pause, &QEventLoop::quit);
    pause.exec();
    answer = answer_of(bus, call);
  }
  return answer;
}

bool SendWithoutReply(const QDBusConnection& bus, const QDBusMessage& call) {
  if (!bus.send(call)) return false;
  // Messages of one connection arrive in order: the daemon's answer comes after it has the call.
  QDBusConnectionInterface* daemon = bus.interface();
  return daemon != nullptr && daemon->isServiceRegistered(call.service()).isValid();
}

}  // namespace plugin_kit
