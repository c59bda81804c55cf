// The announcements of an incoming call on the desktop: the playing media players paused over MPRIS, the CRM
// application told of the caller's number by its URL and its session-bus method.
//
// Threads: main thread only. Ownership: the bus connection is shared; the layers are the announcer's.
#pragma once

#include <QDBusConnection>

#include "phone/nsip_call_events.h"
#include "platform/crm_announcement.h"
#include "platform/media_players.h"

namespace phone {

class DesktopAnnouncer : public CallAnnouncer {
 public:
  explicit DesktopAnnouncer(const QDBusConnection& session_bus) : players_(session_bus), crm_(session_bus) {}

  void SendNotificationToFC(const QString& number) override { crm_.Announce(number); }
  void PauseiTunes() override { players_.PausePlaying(); }

 private:
  platform::MediaPlayers players_;
  platform::CrmAnnouncement crm_;
};

}  // namespace phone
