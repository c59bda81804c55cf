// NSIP(_handler): the contacts' presence (their NOTIFYs, closed and refused subscriptions), message-waiting NOTIFYs
// and the upkeep of the presence subscriptions.
#include <osipparser2/osip_parser.h>

#include "bodies/presence_bodies.h"
#include "engine/calls/main_looper.h"
#include "engine/calls/presence.h"
#include "phone/message_class.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "presence/presence_slots.h"
#include "support/notice_texts.h"
#include "support/sip_parties.h"

namespace phone {

namespace {

// Presence codes of the address book for the present states.
int presence_code(int state) {
  // Notify calls this only for states from PRESENCE_BUSY to PRESENCE_OUT_TO_LUNCH, so the default
  // stands for the rest of that range.
  switch (state) {
    case engine::PRESENCE_BUSY:
      return 2;
    case engine::PRESENCE_ON_THE_PHONE:
      return 5;
    default:  // be right back, away, out to lunch
      return 3;
  }
}

}  // namespace

// The three kinds of failure share one handler, which reads event.type again to tell a server
// failure from the others. Other event types are ignored.
void NSIP::presence_event(const sipua::sipua_event& event) {
  switch (event.type) {
    case sipua::SIPUA_SUBSCRIPTION_NOTIFY:
      Notify(event);
      break;
    case sipua::SIPUA_SUBSCRIPTION_CLOSED:
      subscription_closed(event);
      break;
    case sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE:
    case sipua::SIPUA_SUBSCRIPTION_SERVERFAILURE:
    case sipua::SIPUA_SUBSCRIPTION_GLOBALFAILURE:
      subscription_refused(event);
      break;
    default:
      break;
  }
}

// The text's placeholder takes the book's name for the user, or the user itself when the book has
// none.
void NSIP::presence_notice(const char* title_key, const char* text_key, const QString& user, const QString& host,
                           const QString& image) {
  if (seams_.notices == nullptr) return;
  const QString name = seams_.book != nullptr ? seams_.book->NameForNumber(user) : QString();
  seams_.notices->SendEventToGrowlWithImage(
      platform::TextFor(NoticeTexts(), title_key),
      platform::TextFor(NoticeTexts(), text_key).arg(name.isEmpty() ? user : name), host, image);
}

// Turns one NOTIFY into a call on the book: online, present with a code, or unavailable. Only
// going online and going unavailable can raise a notice, and only when the book returns an image.
void NSIP::Notify(const sipua::sipua_event& event) {
  const osip_message_t* request = event.request;
  if (request == nullptr) return;
  // Tested before the slot lookup, so a message-waiting NOTIFY is handled even if its sid belongs
  // to no presence slot.
  if (engine::NMainLooper::IsVoicemailMessage(request)) {
    if (seams_.book != nullptr) seams_.book->VoicemailWaiting(request);
    return;
  }
  const std::optional<engine::jsubscription> slot = engine::jsubscription_match_subscription(event.sid);
  const Party from = from_party(request);
  if (!slot || !from.has_user()) return;
  const QString host = from.has_host() ? from.host : QStringLiteral("?");
  // The book also gets the port when the From names one, so a contact stored at another port is not taken for it.
  const QString server = from.has_host() ? from.address() : host;
  int state = ParsePresence(IMContent(request));
  // A result of 0 from the body falls back to the status held in the subscription slot.
  if (state == 0) state = slot->online_status;
  // States beyond PRESENCE_CLOSED leave the book as it is.
  if (state > engine::PRESENCE_CLOSED || seams_.book == nullptr) return;
  if (state == engine::PRESENCE_ONLINE) {
    const QString image = seams_.book->SetAvailability(true, from.user, server, event.sid);
    if (!image.isEmpty()) presence_notice("GrowlShowInA", "GrowlShowIn", from.user, host, image);
    return;
  }
  // Relies on the numeric order of the presence constants: a state added between these two would
  // be reported as present, with code 3 unless presence_code gets a case for it.
  if (state >= engine::PRESENCE_BUSY && state <= engine::PRESENCE_OUT_TO_LUNCH) {
    seams_.book->SetAvailability(true, from.user, server, event.sid, presence_code(state));
    return;
  }
  // What remains is neither online nor in the busy range, so the contact becomes unavailable.
  const QString image = seams_.book->SetAvailability(false, from.user, server, event.sid);
  if (image.isEmpty()) return;
  const QString user = from.user.isEmpty() ? NServer::UserFromSIP(slot->remote_uri) : from.user;
  presence_notice("GrowlShowOutA", "GrowlShowOut", user, host, image);
}

// Marks the contact unavailable by the subscription's sid alone; user and server are passed empty.
void NSIP::subscription_closed(const sipua::sipua_event& event) {
  if (seams_.book == nullptr) return;
  const QString image = seams_.book->SetAvailability(false, QString(), QString(), event.sid);
  // The slot is needed only for the notice, so the book has been updated even when no slot matches
  // any more.
  const std::optional<engine::jsubscription> slot = engine::jsubscription_match_subscription(event.sid);
  if (image.isEmpty() || !slot) return;
  const Party from = from_party(event.request);
  // Without a user in the From, the name comes from the contact address the slot was opened for.
  const QString user = from.user.isEmpty() ? NServer::UserFromSIP(slot->remote_uri) : from.user;
  presence_notice("GrowlShowOutA", "GrowlShowOut", user, from.has_host() ? from.host : QString(), image);
}

// A missing answer counts as status 0, which meets neither condition below, so nothing is recorded
// or removed.
void NSIP::subscription_refused(const sipua::sipua_event& event) {
  const int status = event.response != nullptr ? event.response->status_code : 0;
  const Party to = to_party(event.request);
  // A server failure stops here whatever its status: 503 puts the contact on the not-supported
  // list, while 500 itself does not.
  if (event.type == sipua::SIPUA_SUBSCRIPTION_SERVERFAILURE) {
    // Kept by the account's address (with its port), which the request layer and the timer look it up by.
    if (status > 500 && to.has_user() && to.has_host()) NSIPCommands::AddToNotSupportedUser(to.user, to.address());
    return;
  }
  // Of the remaining failures only 404 drops the subscription and keeps SubscribeTimer from trying
  // that contact again.
  if (status != 404) return;
  {
    // The dispatch waits for the lock: the stack must forget the subscription without sending anything.
    sipua::sipua_lock();
    sipua::sipua_subscribe_remove(event.sid);
    sipua::sipua_unlock();
  }
  if (to.has_user() && to.has_host()) AddNotValidSubscriptionForServer(to.address(), to.user);
}

void NSIP::AddNotValidSubscriptionForServer(const QString& host, const QString& user) {
  // The order, host first and user second, must match the pair SubscribeTimer looks for. A
  // repeated pair is appended again, which does not change the lookup.
  iNotValidSubscriptions.append({host, user});
}

// Compares the contacts the book wants watched with the occupied slots, account by account, and
// subscribes to those missing. The slots are read once, before the loop.
void NSIP::SubscribeTimer() {
  if (seams_.book == nullptr) return;
  const QStringList uris = subscribed_uris();
  for (const ServerPtr& server : LoggedServers()) {
    const QString host = server->text("address");
    QStringList missing;
    for (const QString& user : seams_.book->SubscribedUsersForServer(host)) {
      if (!uris.contains(watched_uri(user, host)) && !iNotValidSubscriptions.contains({host, user}))
        missing.append(user);
    }
    if (!missing.isEmpty()) NSIPCommands::StartSubscribe(missing, server, true);
  }
}

}  // namespace phone
