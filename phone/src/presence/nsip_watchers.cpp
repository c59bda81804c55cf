// NSIP(_handler): the people who subscribe to the user's presence: each new watcher authorized or refused, answered
// with a NOTIFY, and subscribed back when the user watches it.
#include <osipparser2/osip_parser.h>

#include "engine/calls/presence.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/display_name.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "phone/nspy_detector.h"
#include "platform/user_defaults.h"
#include "presence/presence_slots.h"
#include "support/sip_parties.h"

namespace phone {

namespace {

// The answer to a watcher by the authorization result.
struct WatcherAnswer {
  // Kept apart from the presence because the two can differ: a blocked watcher has an active
  // subscription that reports closed.
  int ss_status;
  int presence;
};

// To a blocked watcher the user merely looks offline; nothing in the answer tells of the block.
WatcherAnswer answer_for(int result) {
  switch (result) {
    case NSpyDetector::kAsked:
      return {sipua::SIPUA_SS_PENDING, engine::PRESENCE_PENDING};
    case NSpyDetector::kAllowed:
      return {sipua::SIPUA_SS_ACTIVE, engine::PRESENCE_ONLINE};
    default:  // blocked
      return {sipua::SIPUA_SS_ACTIVE, engine::PRESENCE_CLOSED};
  }
}

// A missing or empty Event header counts as "presence", so such a request goes through the
// authorization too.
QString event_package(const osip_message_t* request) {
  osip_header_t* header = nullptr;
  osip_message_header_get_byname(request, "event", 0, &header);
  if (header == nullptr || header->hvalue == nullptr || header->hvalue[0] == '\0') return QStringLiteral("presence");
  return QString::fromUtf8(header->hvalue);
}

// Returns a null string when the From has no display name; CheckAgainstSpy then uses the user part
// instead.
QString display_name(const osip_message_t* request) {
  return request->from != nullptr && request->from->displayname != nullptr
             ? Remove203302From(request->from->displayname)
             : QString();
}

}  // namespace

// Starts from "allowed" and asks NSpyDetector only when the list is switched on and the request is
// for presence with a full sender address. Other packages are answered as allowed, under their own
// package name.
void NSIP::CheckAgainstSpy(const sipua::sipua_event& event) {
  const osip_message_t* request = event.request;
  if (request == nullptr) return;
  int result = NSpyDetector::kAllowed;
  const Party from = from_party(request);
  const QString package = event_package(request);
  if (defaults_.boolean(setting::kBlock1Enabled) && from.has_user()) {
    // With the same user in From and To, no NOTIFY is sent from here.
    if (to_party(request).user == from.user) return;
    if (package == QLatin1String("presence") && from.has_host()) {
      const QString name = display_name(request);
      // The callback is kept with a queued question and captures this object, which must therefore
      // outlive the question. The watcher gets a pending NOTIFY now and the final one through
      // SpyUserResponseAllow.
      result = NSpyDetector::DetectedSpy(from.user, from.host, name.isNull() ? from.user : name, event.did,
                                         [this](bool allowed, int did) { SpyUserResponseAllow(allowed, did); });
    }
  }
  const WatcherAnswer answer = answer_for(result);
  engine::__jinsubscription_send_notify(event.did, answer.ss_status, 0, answer.presence, package.toUtf8().constData());
}

// Also called for each incoming MESSAGE, so a text from a contact can renew a lost subscription as
// well.
void NSIP::CheckWhoSubscribeMe(const sipua::sipua_event& event) {
  const Party from = from_party(event.request);
  if (!from.has_user() || !from.has_host() || seams_.book == nullptr) return;
  for (const ServerPtr& server : LoggedServers()) {
    if (server->text("address") != from.host) continue;
    // Returns instead of trying further accounts: the first one with the sender's host decides.
    if (!seams_.book->SubscribedUsersForServer(from.host).contains(from.user)) return;
    // A contact that already occupies a slot is not subscribed to a second time.
    if (!subscribed_uris().contains(watched_uri(from.user, from.host)))
      NSIPCommands::StartSubscribe(QStringList{from.user}, server, true);
    return;
  }
}

}  // namespace phone
