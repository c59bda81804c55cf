/*
 * Hands a number to the program as a DialerEvent call and waits for the answer. SendNumber checks
 * the number and the recorded folder first, then the bus, and only then lets reach_program start
 * the program if its name has no owner. Each failed step ends the hand-over with false.
 */
#include "send_number.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>
#include <QtDebug>

#include "plugins/kit/dialable_number.h"
#include "plugins/kit/program_bus.h"
#include "plugins/kit/program_folder.h"

namespace dialer {

namespace {

// Takes its text by value, so the caller's bytes stay unchanged; "1.2" becomes four bytes.
QByteArray with_zero_byte(QByteArray text) {
  text.append('\0');
  return text;
}

// Starts the program when its name has no owner and waits for one; whether the name has an owner.
bool reach_program(const QDBusConnection& bus) {
  const QString name = QLatin1String(plugin_kit::kServiceName);
  if (!plugin_kit::OwnerOf(bus, name).unique_name.isEmpty()) return true;
  const QString folder = plugin_kit::LastStartPath(QLatin1String(plugin_kit::kProgramDomain));
  // Only the recorded folder is tried here; there is no fallback to another copy.
  if (!plugin_kit::LaunchDetached(folder)) return false;
  if (plugin_kit::WaitForOwner(bus, name, plugin_kit::kLaunchWait)) return true;
  qWarning("TvxDialer: the started program took no bus name within 10 s");
  return false;
}

}  // namespace

bool IsDialableNumber(const QByteArray& number) { return plugin_kit::IsDialableNumber(number, kNumberBound); }

bool SendNumber(const QByteArray& number, bool call_now, const QByteArray& host_version) {
  if (!IsDialableNumber(number)) return false;
  const QByteArray version = host_version.isEmpty() ? QByteArray(kDefaultVersion) : host_version;
  // Without a recorded start there is nothing to launch, also when a copy runs.
  if (!plugin_kit::IsApplicationFolder(plugin_kit::LastStartPath(QLatin1String(plugin_kit::kProgramDomain))))
    return false;
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !reach_program(bus)) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(plugin_kit::kServiceName), QLatin1String(plugin_kit::kServicePath),
                                     QLatin1String(plugin_kit::kServiceInterface), QStringLiteral("DialerEvent"));
  // The cast fixes the flag's D-Bus type as int16; a plain int would travel as int32.
  const QVariantList info{with_zero_byte(version), with_zero_byte(number),
                          QVariant::fromValue(static_cast<qint16>(call_now ? 1 : 0))};
  // The list travels as one argument, an array of variants, not as three arguments.
  call << QVariant::fromValue(info);
  // An owned name does not prove that DialerEvent is already served, so the call goes through the
  // retrying helper.
  const QDBusMessage answer = plugin_kit::CallRetryingUnknownMethod(bus, call, plugin_kit::kLaunchWait);
  if (answer.type() == QDBusMessage::ErrorMessage)
    qWarning().noquote() << "TvxDialer: DialerEvent failed:" << answer.errorName() << answer.errorMessage();
  // Only a real reply counts as success; an answer that is neither a reply nor an error gives
  // false without a log line.
  return answer.type() == QDBusMessage::ReplyMessage;
}

}  // namespace dialer
