// NSIPCommands, the request layer: the REGISTER and un-REGISTER of an account, the reading of registration answers,
// the credentials handed to the stack, and the call requests with their SDP offers.
//
// Threads: main thread only. Lock: none of the operations may be called with the stack's lock held; each takes it
// by bounded attempts (StackLock) for the building and sending of one request, and a request that cannot get it is
// dropped and reported as -1 or NO. Events passed in stay the caller's.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "engine/calls/phone_services.h"
#include "engine/media/call_record.h"
#include "phone/nserver.h"
#include "sipua/sipua.h"

namespace platform {
class QtMainThread;
}

namespace phone {

class NLine;

class NSIPCommands {
 public:
  // The endpoint identifier a TLS account's From carries as "epid".
  static constexpr const char* kEndpointId = "5e1ec7ab1e";

  // The settings store the operations read (DNSevery, advUseLocalIP); must outlive every call. Set once before use.
  static void SetSettings(const engine::PhoneSettings* settings);

  // The account's REGISTER: its registration id, or -1 when it could not be built (twice, 2 s apart) or the lock
  // stayed busy.
  static int SendRegister(const NServer& server);
  // Closing PUBLISH; then, for a logged-in account with a registration, the end of its presence subscriptions and a
  // REGISTER with Expires 0.
  static void UnRegister(const ServerPtr& server);

  // The values of every Service-Route header joined with ",", those that would pass 2047 characters left out; null
  // when none.
  static QString GetServiceRoute(const osip_message_t* message);
  // 0 when the text parses as a From header value, else -1.
  static int CheckUrl(const char* text);
  // With DNSevery on, puts the resolved registrar's host into the request URI.
  static void SetHostInMessage(osip_message_t* request, const NServer& server);
  // YES when the registrar saw the REGISTER from another public port than the Contact names; the port and address
  // are then recorded for the account.
  static bool RPortNeedsRestart(const sipua::sipua_event* event, const QString& user);
  // The "line" parameter of a URI parameter list; null when none.
  static QString GetLineNumber(const osip_list_t* parameters);
  // The answer's Contact whose "line" parameter equals the request's first Contact's; null when none. Points into
  // the event's response.
  static osip_contact_t* GetMyContact(const sipua::sipua_event* event);
  // Writes the registration's refresh period from the answer's expiry: -1 without an event, else 0.
  static int UpdateExpireTime(const sipua::sipua_event* event, const NServer& server);
  // One credential for the stack (the user as authentication user when none); nothing without user, password or
  // realm.
  static void AddAuthInfo(const char* user, const char* auth, const char* passwd, const char* realm);
  // The local IPv4 address the stack advertises.
  static void GetLocalIP(char* buffer, int size);

  // Call requests (call_requests.cpp, call_answer.cpp, call_reinvites.cpp, call_end.cpp). A call is addressed by its
  // line: `callId`, `dial`, `referredBy` and the line's account. Each takes the lock itself by bounded attempts.
  // A new call through the line's account, or straight to the peer address: the stack's call id, or -1.
  static int Call(const NLine* line, bool p2p, const QString& p2p_server);
  // The 200 with our SDP answer to the ringing line's call (our own offer when the INVITE had none): 0 when the 200
  // went out; -1 after a 400 or 415 instead, without line, ringing state or call record, or when the lock stayed
  // busy.
  static int AnswerCall(const NLine* line);
  // Writes an offer of our own into the answer (lock held, called by AnswerCall): YES when written.
  static bool AttachSDP(osip_message_t* answer, call* record, const NServer* server);
  // Hold and resume re-INVITEs in the call's dialog: the send result; sipua::SIPUA_WRONG_STATE, with nothing sent
  // and the record unchanged, while an INVITE of the call is pending (also a 200 of ours not yet acknowledged);
  // -1 on any other failure.
  static int HoldLine(const NLine* line);
  static int UnHoldLine(const NLine* line);
  // After an accepted REFER: a new call to the line's number in a free record, whose id the line takes; the
  // stack's call id, or -1.
  static int ReInitBlindConnectionLine(NLine* line);
  // The REFER of the transferred line's call to the target line's number: call_refer's result, 0 without record.
  static int BlindConnection(const NLine* target, const NLine* transferred);
  // CANCEL, 486 or BYE as the call's state needs; the record goes when the stack took it.
  static void TerminateCall(const NLine* line);
  // A digit as RFC 2833 event (user default `dtmf` 2) or as SIP INFO in the line's call.
  static void SendDTMF(char16_t character, const NLine* line);
  static void SendRfc2833DTMF(char character);
  static void CallSendDTMF(int did, char character);

  // The main thread that keeps the delayed re-publications; must outlive every call. Set once before use.
  static void SetMainThread(platform::QtMainThread* main_thread);

  // Presence publication (with `advSendPub` on): from a registration's REGISTER (message) the contact is taken and
  // compared with `pContact`, nothing being sent for the same one; without a message the stored one is used. The
  // closing form empties `pContact` and `publishSent` and cancels the delayed re-publication, also when its PUBLISH
  // cannot be built or sent. 5 lock attempts; dropped when they fail.
  static void PublishMyself(const osip_message_t* message, const ServerPtr& server, int state, bool close);
  static void PublishMyself(const osip_message_t* message, const ServerPtr& server, bool close);
  // The delayed re-publication: state 2, not closing; nothing for an account no longer logged in.
  static void PublishMyselfForServer(const ServerPtr& server);

  // SUBSCRIBE to the account's message-summary (Expires 300).
  static void StartSubscribeVoiceMailForServer(const ServerPtr& server);
  // SUBSCRIBEs to the presence of the users on the account (Expires 900), skipping refused ones; without force only
  // once until the account's subscriptions are stopped.
  static void StartSubscribe(const QStringList& users, const ServerPtr& server, bool force);
  // One user on the logged-in account equal to the server text.
  static void StartSubscribe(const QString& user, const QString& server);
  // Unsubscribes every contact on the account's address.
  static void StopSubscribesForServer(const ServerPtr& server);
  // The refused subscriptions, never tried again in this process.
  static QVariantMap NotSupportedUser(const QString& user, const QString& server);
  static void AddToNotSupportedUser(const QString& user, const QString& server);

  // A new own state: published on every logged-in account, then told to every watcher last told the own state.
  static void NotifySubscribersOfNewState(int state);
  // The closing NOTIFY (terminated, closed) to every watcher.
  static void NotifySubscribers();

  // MESSAGE to "sip:number@address" of the logged-in account equal to `server`: mode 0 the text, 1 and 2 the
  // is-composing document (active, idle), any other an empty body. The stack's result (0 or above), -1 when it
  // could not be built or sent, or the lock stayed busy (50 attempts).
  static int SendMessage(const QString& number, const char* message, int mode, const NServer& server);
  static int SendMessage(const QString& number, const char* message, int mode, const QString& server);
  // A file-transfer MESSAGE (text/plain body, Expires 120) to "sip:user@address" of the account, whose From is the
  // account's URI alone with the single parameter tag=`from_tag`. YES when the stack took it; NO, logged, when the
  // URIs do not parse, it cannot be built, or the lock stayed busy (50 attempts).
  static bool SendFileMessage(const QString& user, const QByteArray& from_tag, const QByteArray& body,
                              const NServer& server);
};

// The REGISTER's period from the account's `expired`: 0 or missing 1200, at most 3600, at least 80.
int register_period(const NServer& server);
// The refresh period of a registration answer's expiry: above 3600 3600, below 60 75, 60 to 99 15 more.
int refresh_period(int expires);

}  // namespace phone
