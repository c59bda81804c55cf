/*
 * Reads back what a program posted to the mocked notification daemon and plays the user's click.
 * Each query fetches dbusmock's whole log of Notify calls and decodes it anew, so nothing is
 * cached here. The picture search and the text dump both build on that one decoding.
 */
#include "notifications_mock.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace platform_test {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kMockInterface[] = "org.freedesktop.DBus.Mock";

// Decodes one logged call, a structure of a timestamp and an array of variants. The timestamp is
// read only to get past it, and the caller's cursor ends up on the next call.
QVariantList call_arguments(const QDBusArgument& call) {
  QVariantList arguments;
  qulonglong timestamp = 0;
  call.beginStructure();
  call >> timestamp;
  call.beginArray();
  while (!call.atEnd()) {
    QDBusVariant argument;
    call >> argument;
    arguments.append(argument.variant());
  }
  call.endArray();
  call.endStructure();
  return arguments;
}

template <typename T>
T value_of(const QVariant& value) {
  // Arrays and maps inside a variant arrive still marshalled as a QDBusArgument and need
  // qdbus_cast; a value that is already decoded takes the plain conversion.
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<T>(value.value<QDBusArgument>());
  return value.value<T>();
}

}  // namespace

// The capabilities go into the JSON unescaped, so they must hold no quotes or backslashes: "body
// actions" gives {"capabilities": "body actions"}.
NotificationsMock::NotificationsMock(const std::string& capabilities)
    : mock_({.name = "notification_daemon",
             .system_bus = false,
             .service = QString::fromLatin1(kService),
             .parameters = "{\"capabilities\": \"" + capabilities + "\"}"}) {}

std::vector<PostedNotice> NotificationsMock::notices() const {
  QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kMockInterface, QStringLiteral("GetMethodCalls"));
  // The argument limits the returned log to calls of this method.
  ask << QStringLiteral("Notify");
  const QDBusMessage reply = bus().call(ask);
  std::vector<PostedNotice> notices;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return notices;
  const QDBusArgument calls = reply.arguments().front().value<QDBusArgument>();
  calls.beginArray();
  while (!calls.atEnd()) {
    const QVariantList arguments = call_arguments(calls);
    // Notify has eight arguments: application name, replaced id, icon, summary, body, actions,
    // hints and timeout, hence the indices below. Skipping cannot stall the loop, because the call
    // has already been consumed.
    if (arguments.size() != 8) continue;
    notices.push_back({.app_name = arguments[0].toString(),
                       .summary = arguments[3].toString(),
                       .body = arguments[4].toString(),
                       .actions = value_of<QStringList>(arguments[5]),
                       .hints = value_of<QVariantMap>(arguments[6])});
  }
  calls.endArray();
  return notices;
}

std::optional<PostedNotice> NotificationsMock::notice_with_picture(const QString& picture) const {
  const std::vector<PostedNotice> all = notices();
  // Walks from the newest notice back, so the first match is the latest. A notice without the hint
  // yields an empty path.
  for (auto notice = all.rbegin(); notice != all.rend(); ++notice)
    if (notice->hints.value(QStringLiteral("image-path")).toString().endsWith(picture)) return *notice;
  return std::nullopt;
}

std::string NotificationsMock::texts() const {
  std::string text;
  for (const PostedNotice& notice : notices()) text += (notice.summary + " | " + notice.body).toStdString() + "\n";
  return text;
}

void NotificationsMock::invoke_action(uint id, const QString& action) const {
  QDBusMessage emit_signal =
      QDBusMessage::createMethodCall(kService, kPath, kMockInterface, QStringLiteral("EmitSignal"));
  // The signature "us" means an unsigned id followed by a string, so the list must keep that
  // order.
  emit_signal << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
              << QStringLiteral("us")
              << QVariantList{QVariant::fromValue(QDBusVariant(id)), QVariant::fromValue(QDBusVariant(action))};
  bus().call(emit_signal);
}

}  // namespace platform_test
