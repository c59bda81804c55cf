/*
 * Drives the mocked logind through blocking D-Bus calls on the mock's own connection. Inhibitors
 * are read through logind's regular manager interface, while the sleep signal is requested through
 * dbusmock's control interface on the same object.
 */
#include "logind_mock.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace platform_test {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";

}  // namespace

LogindMock::LogindMock()
    : mock_({.name = "logind", .system_bus = true, .service = QString::fromLatin1(kService), .parameters = {}}) {}

// An error reply gives an empty list, just as when nothing is held.
QStringList LogindMock::inhibitors() const {
  const QDBusMessage reply = bus().call(QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors")));
  QStringList held;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return held;
  const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    list.beginStructure();
    // The fields must be read in the order logind sends them, with uid and pid consumed though
    // unused. An entry with what "sleep" and mode "delay" becomes "sleep:delay".
    list >> what >> who >> why >> mode >> uid >> pid;
    list.endStructure();
    held.append(what + QLatin1Char(':') + mode);
  }
  list.endArray();
  return held;
}

void LogindMock::prepare_for_sleep(bool sleeping) const {
  QDBusMessage emit_signal = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
  // EmitSignal takes the interface, the signal name, its D-Bus signature and the arguments; "b"
  // stands for the single boolean in the list.
  emit_signal << QStringLiteral("org.freedesktop.login1.Manager") << QStringLiteral("PrepareForSleep")
              << QStringLiteral("b") << QVariantList{QVariant::fromValue(QDBusVariant(sleeping))};
  bus().call(emit_signal);
}

}  // namespace platform_test
