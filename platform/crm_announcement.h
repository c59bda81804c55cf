// The announcement of an incoming call to the CRM application: its "daylite4" announcement URL opened by the
// desktop's handler of that scheme, and its `incomingCall` method called on the session bus while its name has an
// owner. The caller's number travels as a percent-encoded query value and as a D-Bus argument, never as text of a
// command.
//
// Threads: made and used on the main thread. Nothing is reported when no handler or no CRM is there.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

namespace platform {

// Where the CRM application answers on the session bus.
struct CrmService {
  QString service = QStringLiteral("com.daylite.DayLite");
  QString path = QStringLiteral("/com/daylite/DayLite");
  QString interface = QStringLiteral("com.daylite.DayLite");
};

class CrmAnnouncement {
 public:
  // The connection is shared, not owned.
  explicit CrmAnnouncement(const QDBusConnection& session_bus, CrmService crm = {});

  // Announces a call from the number; nothing for an empty number.
  void Announce(const QString& number);
  // "daylite4://fone-connector/incoming?number=<the number, percent-encoded>".
  static QUrl AnnouncementUrl(const QString& number);

 private:
  QDBusConnection bus_;
  CrmService crm_;
};

}  // namespace platform
