/*
 * Posts notices to the notification server and turns clicks on them into a signal. Post packs a
 * notice into one Notify call and returns without waiting; the reply brings the id the server
 * chose, which is kept if the notice is clickable. ActionInvoked arrives separately and is matched
 * against the kept ids, so actions on other notices are ignored.
 */
#include "platform/desktop_notifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDebug>
#include <QVariantMap>

namespace platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";

// The image-data hint: (iiibiiay) of an RGBA picture.
QDBusArgument image_data(const QImage& picture) {
  const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  QDBusArgument argument;
  argument.beginStructure();
  // After the size and row length come the alpha flag, 8 bits per sample and 4 channels. The pixel
  // bytes are copied, so `rgba` may go.
  argument << rgba.width() << rgba.height() << static_cast<int>(rgba.bytesPerLine()) << true << 8 << 4
           << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), static_cast<int>(rgba.sizeInBytes()));
  argument.endStructure();
  return argument;
}

}  // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(action_invoked(uint, QString)));
}

void DesktopNotifications::QueryCapabilities() {
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  // Blocks the caller for up to 2 seconds; an error or timeout counts as no markup.
  const QDBusReply<QStringList> reply = bus_.call(call, QDBus::Block, 2000);
  takes_markup_ = reply.isValid() && reply.value().contains(QStringLiteral("body-markup"));
}

void DesktopNotifications::Post(const Notice& notice) {
  QVariantMap hints;
  // The urgency hint has to travel as a byte, hence uchar; a plain 2 would go out as an int.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notice.critical ? 2 : 1));
  if (!notice.image_path.isEmpty()) {
    hints.insert(QStringLiteral("image-path"), notice.image_path);
  } else if (!notice.image.isNull()) {
    hints.insert(QStringLiteral("image-data"), QVariant::fromValue(image_data(notice.image)));
  }
  const QStringList actions =
      notice.clickable ? QStringList{QStringLiteral("default"), notice.app_name} : QStringList();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The 0 asks for a new notice instead of replacing one, and -1 leaves the expiry to the server.
  call << notice.app_name << 0u << QString() << notice.title << notice.description << actions << hints << -1;
  // Copied because the reply comes after Post has returned, when `notice` may be gone.
  const bool clickable = notice.clickable;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, clickable](QDBusPendingCallWatcher* done) {
    const QDBusPendingReply<uint> reply = *done;
    done->deleteLater();
    if (reply.isError()) {
      if (!absence_logged_) qWarning() << "No notification server:" << reply.error().message();
      absence_logged_ = true;
      return;
    }
    if (clickable) clickable_ids_.insert(reply.value());
  });
}

void DesktopNotifications::action_invoked(uint id, const QString& action) {
  // Removing the id makes a notice count as clicked once; another action leaves the id in place.
  if (action == QLatin1String("default") && clickable_ids_.remove(id)) Q_EMIT Clicked();
}

}  // namespace platform
