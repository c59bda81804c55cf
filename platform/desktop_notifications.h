// Desktop notices over org.freedesktop.Notifications on the session bus. Without a notification server a posted
// notice is dropped after one log line. Main thread only; the bus connection is the caller's.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

namespace platform {

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  struct Notice {
    QString app_name, title, description, image_path;
    QImage image;
    bool critical = false;
    bool clickable = false;
  };

  DesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

  // Asks the server what it offers (once, at launch).
  void QueryCapabilities();
  // The server shows markup in bodies: peer texts must be escaped.
  bool TakesMarkup() const { return takes_markup_; }
  void Post(const Notice& notice);

 Q_SIGNALS:
  // The "default" action of a clickable notice.
  void Clicked();

 private Q_SLOTS:
  void action_invoked(uint id, const QString& action);

 private:
  QDBusConnection bus_;
  bool takes_markup_ = false;
  bool absence_logged_ = false;
  QSet<uint> clickable_ids_;
};

}  // namespace platform
