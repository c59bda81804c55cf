// Notices to the user through the desktop's notification server (org.freedesktop.Notifications on the session bus):
// the title as summary, the description as body, a picture as a file path or as pixels, critical notices as urgent,
// and a click on a clickable notice as the Clicked signal.
//
// Threads: made and used on the main thread; the replies and signals of the server arrive on it. Without a server the
// object logs one line for its whole life and posts nothing.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

class QDBusPendingCallWatcher;

namespace platform {

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  struct Notice {
    QString app_name;
    QString title;
    QString description;  // plain text, often from a peer: escaped where the server reads markup
    QString image_path;   // a picture file; wins over `image`
    QImage image;         // sent as pixels when there is no file
    bool critical = false;
    bool clickable = false;  // a click on it emits Clicked
  };

  // Follows the server's action signals on that bus; the connection is shared, not owned.
  explicit DesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

  // Asks the server what it can do, waiting a few seconds at most; only the first call asks.
  void QueryCapabilities();
  // Whether the server said it reads markup in bodies; before the question is answered, true (bodies are escaped).
  bool TakesMarkup() const { return takes_markup_; }

  // Hands the notice to the server without waiting for its answer.
  void Post(const Notice& notice);

 Q_SIGNALS:
  // The default action of a clickable notice posted by this object was invoked.
  void Clicked();

 private Q_SLOTS:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  void notice_posted(QDBusPendingCallWatcher* watcher, bool clickable);
  void report_missing_server(const QString& why);

  QDBusConnection bus_;
  bool asked_ = false;
  bool takes_markup_ = true;
  bool reported_ = false;
  QSet<uint> clickable_ids_;
};

}  // namespace platform
