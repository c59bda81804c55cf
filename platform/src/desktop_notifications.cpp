#include "platform/desktop_notifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>
#include <QtDebug>

namespace platform {

namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr int kCapabilitiesTimeoutMs = 3000;
constexpr uchar kUrgencyCritical = 2;
// The server's own default time on the screen.
constexpr int kServerTimeout = -1;

// The pixels as the "image-data" hint wants them: (width, height, rowstride, has alpha, bits per sample, channels,
// bytes).
QVariant image_data(const QImage& image) {
  const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
  QDBusArgument data;
  data.beginStructure();
  data << pixels.width() << pixels.height() << static_cast<int>(pixels.bytesPerLine()) << true << 8 << 4
       << QByteArray(reinterpret_cast<const char*>(pixels.constBits()), static_cast<int>(pixels.sizeInBytes()));
  data.endStructure();
  return QVariant::fromValue(data);
}

QVariantMap hints_of(const DesktopNotifications::Notice& notice) {
  QVariantMap hints;
  if (!notice.image_path.isEmpty()) {
    hints.insert(QStringLiteral("image-path"), notice.image_path);
  } else if (!notice.image.isNull()) {
    hints.insert(QStringLiteral("image-data"), image_data(notice.image));
  }
  if (notice.critical) hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyCritical));
  return hints;
}

}  // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(NotificationClosed(uint, uint)));
}

void DesktopNotifications::QueryCapabilities() {
  if (asked_) return;
  asked_ = true;
  const QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  const QDBusReply<QStringList> reply = bus_.call(ask, QDBus::Block, kCapabilitiesTimeoutMs);
  if (!reply.isValid()) {
    report_missing_server(reply.error().message());
    return;
  }
  takes_markup_ = reply.value().contains(QStringLiteral("body-markup"));
}

void DesktopNotifications::Post(const Notice& notice) {
  const QString body = takes_markup_ ? notice.description.toHtmlEscaped() : notice.description;
  const QStringList actions = notice.clickable ? QStringList{QStringLiteral("default"), QString()} : QStringList{};
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  notify << notice.app_name << 0U << QString() << notice.title << body << actions << hints_of(notice) << kServerTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, clickable = notice.clickable](QDBusPendingCallWatcher* done) { notice_posted(done, clickable); });
}

void DesktopNotifications::notice_posted(QDBusPendingCallWatcher* watcher, bool clickable) {
  watcher->deleteLater();
  const QDBusPendingReply<uint> reply = *watcher;
  if (reply.isError()) {
    report_missing_server(reply.error().message());
    return;
  }
  if (clickable) clickable_ids_.insert(reply.value());
}

void DesktopNotifications::ActionInvoked(uint id, const QString& action) {
  if (action == QLatin1String("default") && clickable_ids_.contains(id)) Q_EMIT Clicked();
}

void DesktopNotifications::NotificationClosed(uint id, uint /*reason*/) { clickable_ids_.remove(id); }

void DesktopNotifications::report_missing_server(const QString& why) {
  if (reported_) return;
  reported_ = true;
  qInfo().noquote() << "DesktopNotifications: no notification server:" << why;
}

}  // namespace platform
