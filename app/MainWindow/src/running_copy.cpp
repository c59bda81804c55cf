/*
 * Lets one copy of the application serve a session bus, the owner of the bundle identifier's name
 * there. A later start sends that copy the URL of its command line, or a plain Show when it has
 * none. HandToTheRunningCopy does so over a connection of its own without claiming the name, while
 * BecomeTheRunningCopy claims the name first and hands over only when that fails.
 */
#include "app/MainWindow/running_copy.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "app/MainWindow/dial_entries_service.h"
#include "platform/bundle.h"

namespace app {

namespace {

// Qt's own options (the application's, the window system's and the xcb platform's) that take the next argument.
bool takes_value(const QString& argument) {
  static const QStringList kOptions = {
      QStringLiteral("platform"),
      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),
      QStringLiteral("qwindowgeometry"),
      QStringLiteral("geometry"),
      QStringLiteral("qwindowicon"),
      QStringLiteral("qwindowtitle"),
      QStringLiteral("title"),
      QStringLiteral("display"),
      QStringLiteral("name"),
      QStringLiteral("session"),
      QStringLiteral("style"),
      QStringLiteral("stylesheet"),
  };
  QString option = argument;
  // "--style" and "-style" both end up as "style"; "-style=fusion" is not in the list, so it does
  // not swallow the argument after it.
  if (option.startsWith(QLatin1String("--"))) option.remove(0, 1);
  return option.startsWith(QLatin1Char('-')) && kOptions.contains(option.mid(1));
}

// The bus's answer when no process holds the name.
bool no_copy(const QDBusMessage& reply) {
  return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// The URL to GetURL, or Show; the running copy is never started by the bus for it.
QDBusMessage hand_over(QDBusConnection& bus, const QStringList& arguments, int timeout_ms) {
  const QString url = LaunchUrl(arguments);
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(platform::kBundleIdentifier),
                                                     QLatin1String(kServicePath), QLatin1String(kServiceInterface),
                                                     url.isEmpty() ? QStringLiteral("Show") : QStringLiteral("GetURL"));
  // With no automatic start, a name nobody holds comes back as an error that no_copy recognises.
  call.setAutoStartService(false);
  if (!url.isEmpty()) call << url;
  const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
  if (reply.type() == QDBusMessage::ErrorMessage && !no_copy(reply))
    qWarning("The running copy did not take the request: %s", qPrintable(reply.errorMessage()));
  return reply;
}

}  // namespace

// Returns the first argument that is neither an option nor an option's value, skipping the
// program's name: in "app -platform xcb sip:100", "xcb" is passed over and "sip:100" returned.
QString LaunchUrl(const QStringList& arguments) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (takes_value(arguments[i])) {
      ++i;
    } else if (!arguments[i].startsWith(QLatin1Char('-'))) {
      return arguments[i];
    }
  }
  return {};
}

QStringList CommandLine(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

bool HandToTheRunningCopy(const QStringList& arguments, int timeout_ms) {
  const QString connection = QStringLiteral("tavrinolex-hand-over");
  bool handed = false;
  {
    // The inner scope releases this reference before disconnectFromBus, as Qt closes a named
    // connection only once no object uses it.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
    // Any reply but the two no-owner errors counts as handed, a timeout included; without a bus it
    // stays false.
    if (bus.isConnected()) handed = !no_copy(hand_over(bus, arguments, timeout_ms));
  }
  QDBusConnection::disconnectFromBus(connection);
  return handed;
}

bool BecomeTheRunningCopy(QDBusConnection& bus, const QStringList& arguments, int timeout_ms) {
  // Without a bus no other copy can be found, so this one runs.
  if (!bus.isConnected()) return true;
  if (bus.registerService(QString::fromLatin1(platform::kBundleIdentifier))) return true;
  hand_over(bus, arguments, timeout_ms);
  return false;
}

}  // namespace app
