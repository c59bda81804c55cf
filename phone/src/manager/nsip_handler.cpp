// NSIP(_handler): the SIP events the event thread hands to the main thread. Which line and account an event belongs
// to, the rows of the dispatch built so far, and the common tail that shows a failure answer on the line.
#include <osipparser2/osip_parser.h>

#include <QtDebug>
#include <algorithm>

#include "manager/publish_schedule.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/main_thread.h"

namespace phone {

namespace {

// Takes each SIP event through three steps on the main thread: SIPHandler finds the line and the
// account it belongs to, hands it to the handler for its type, and lets a common tail show an
// answer other than 200 on the line. Registration results can stop before the tail, and
// subscription failures always do. An answered PUBLISH sets the timer for the next one, so a
// publication renews itself.
constexpr int kTextClearSeconds = 10;

// Events whose request came from the peer: the account is the one it was sent to (its To), not the sender's.
bool is_received_request(int type) {
  constexpr int kReceived[] = {
      sipua::SIPUA_CALL_INVITE,    sipua::SIPUA_CALL_REINVITE,       sipua::SIPUA_CALL_ACK,
      sipua::SIPUA_CALL_CANCELLED, sipua::SIPUA_CALL_MESSAGE_NEW,    sipua::SIPUA_CALL_CLOSED,
      sipua::SIPUA_MESSAGE_NEW,    sipua::SIPUA_SUBSCRIPTION_NOTIFY, sipua::SIPUA_IN_SUBSCRIPTION_NEW};
  return std::find(std::begin(kReceived), std::end(kReceived), type) != std::end(kReceived);
}

bool is_subscription_failure(int type) {
  // A range test, so it relies on the failure types standing together in the enumeration;
  // is_call_event relies on the order in the same way.
  return type >= sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE && type <= sipua::SIPUA_SUBSCRIPTION_GLOBALFAILURE;
}

bool is_call_event(int type) {
  return (type >= sipua::SIPUA_CALL_INVITE && type <= sipua::SIPUA_CALL_ACK) || type == sipua::SIPUA_CALL_MESSAGE_NEW ||
         type == sipua::SIPUA_CALL_CLOSED || type == sipua::SIPUA_CALL_RELEASED;
}

QString text_of(const char* text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }

}  // namespace

CallLine* NSIP::GetLineTheMessageGoesFor(const sipua::sipua_event& event) const {
  if (seams_.lines == nullptr) return nullptr;
  if (event.rid > 0) return seams_.lines->Line0();
  if (event.cid <= 0) return nullptr;
  const QList<CallLine*> lines = seams_.lines->lineArray();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i] != nullptr && lines[i]->callId() == event.cid) return lines[i];
  }
  return nullptr;
}

ServerPtr NSIP::GetServerTheMessageGoesFor(const sipua::sipua_event& event) const {
  // A single account gets every event, even one that names another host or user.
  if (iServers.size() == 1) return iServers.front();
  osip_from_t* party = nullptr;
  if (event.request != nullptr)
    party = is_received_request(event.type) ? osip_message_get_to(event.request) : osip_message_get_from(event.request);
  const bool named =
      party != nullptr && party->url != nullptr && party->url->host != nullptr && party->url->username != nullptr;
  ServerPtr candidate;
  // A matching registration id wins at once. Otherwise the first account on the named host is the
  // candidate, and a later one replaces it only if its user matches too. With a and b on one host,
  // an event for b ends at b, and one for an unknown user stays with a. Null when no host matches.
  for (const ServerPtr& server : iServers) {
    if (event.rid > 0 && server->number(QStringLiteral("regId")) == event.rid) return server;
    if (!named || server->text(QStringLiteral("address")) != text_of(party->url->host)) continue;
    if (candidate == nullptr || server->text(QStringLiteral("user")) == text_of(party->url->username))
      candidate = server;
  }
  return candidate;
}

void NSIP::SetMessageForLine(CallLine* line, const NServer* server, const sipua::sipua_event& event) {
  // Without a reason phrase the line keeps the message it has.
  if (event.response == nullptr || event.response->reason_phrase == nullptr) return;
  const QString code = QString::number(event.response->status_code);
  const QString reason = text_of(event.response->reason_phrase);
  const QString address = server != nullptr ? server->text(QStringLiteral("address")) : QString();
  const osip_uri_t* uri = event.request != nullptr ? event.request->req_uri : nullptr;
  // One-pass arguments: peer text is never read as a format.
  QString text;
  // The account's address goes first, else the request's host, else nothing: "host: 486 Busy Here"
  // or just "486 Busy Here".
  if (!address.isEmpty())
    text = QStringLiteral("%1: %2 %3").arg(address, code, reason);
  else if (uri != nullptr && uri->host != nullptr)
    text = QStringLiteral("%1: %2 %3").arg(text_of(uri->host), code, reason);
  else
    text = QStringLiteral("%1 %2").arg(code, reason);
  // A repeat of the same text returns before SetTimeToClear, so it does not restart the 10
  // seconds.
  if (line == nullptr || line->msg() == text) return;
  line->setMsg(text);
  line->SetTimeToClear(kTextClearSeconds);
}

void NSIP::SIPHandler(sipua::sipua_event event) {
  CallLine* line = GetLineTheMessageGoesFor(event);
  const ServerPtr server = GetServerTheMessageGoesFor(event);
  switch (event.type) {
    case sipua::SIPUA_REGISTRATION_SUCCESS:
    case sipua::SIPUA_REGISTRATION_FAILURE:
    case sipua::SIPUA_REGISTRATION_TERMINATED:
      // False means a new DNS lookup has taken over a 401, so the answer is not shown as a
      // failure. Without an account the event goes straight to the tail.
      if (server != nullptr && !registration_result(event, line, server)) return;
      break;
    case kPublishAnswered:
      publish_answered(event, server);
      break;
    case sipua::SIPUA_MESSAGE_NEW:
      IMMessage(event);
      break;
    case sipua::SIPUA_MESSAGE_REQUESTFAILURE:
    case sipua::SIPUA_MESSAGE_SERVERFAILURE:
    case sipua::SIPUA_MESSAGE_GLOBALFAILURE:
      MessageFailure(event);
      break;
    case sipua::SIPUA_IN_SUBSCRIPTION_NEW:
      CheckAgainstSpy(event);
      CheckWhoSubscribeMe(event);
      break;
    case sipua::SIPUA_SUBSCRIPTION_NOTIFY:
    case sipua::SIPUA_SUBSCRIPTION_CLOSED:
    case sipua::SIPUA_SUBSCRIPTION_REQUESTFAILURE:
    case sipua::SIPUA_SUBSCRIPTION_SERVERFAILURE:
    case sipua::SIPUA_SUBSCRIPTION_GLOBALFAILURE:
      presence_event(event);
      break;
    default:
      if (is_call_event(event.type) && call_events_ != nullptr) call_events_->call_event(event, server);
      break;
  }
  if (is_subscription_failure(event.type)) return;
  // Anything but 200 gets through, so a provisional answer such as 180 is shown as well.
  if (event.response != nullptr && event.response->status_code != 200) SetMessageForLine(line, server.get(), event);
}

void NSIP::publish_answered(const sipua::sipua_event& event, const ServerPtr& server) {
  if (server == nullptr || event.request == nullptr) return;
  // The server's 200 names the lifetime it granted, which may be shorter than the one asked for.
  osip_header_t* expires = nullptr;
  if (event.response != nullptr) osip_message_get_expires(event.response, 0, &expires);
  if (expires == nullptr) osip_message_get_expires(event.request, 0, &expires);
  // The delay leaves a tenth of the lifetime in hand: an Expires of 3600 gives 3600 - 360 = 3240
  // seconds. With no Expires on either message there is no delay and nothing is scheduled.
  const auto delay = next_publish_delay(expires != nullptr ? expires->hvalue : nullptr);
  if (!delay || server->text(QStringLiteral("pContact")).isEmpty()) return;
  // The account object is the key of the delayed work, so cancelling first keeps one pending
  // PUBLISH per account. The lambda holds the pointer, which keeps that key alive until it runs.
  main_thread_.cancel_delayed_for(server.get());
  main_thread_.post_after(server.get(), *delay, [server] { NSIPCommands::PublishMyselfForServer(server); });
}

}  // namespace phone
