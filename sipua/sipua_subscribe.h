// Subscriptions both ways, NOTIFY, PUBLISH, MESSAGE and OPTIONS: the part of the stack's public interface that
// serves presence, message-waiting and instant messages.
//
// Lock: every operation expects the caller to hold the stack's global lock.
// Ownership: a built message is the caller's to change and free until it is sent; every send operation takes the
// message over, also when it fails (after its first argument check where one is named below).
// Ids: sid (outgoing subscription), nid (incoming subscription), did (a dialog of either), tid (a transaction) are
// those of sipua_event.
#pragma once

#include <osipparser2/osip_message.h>

namespace sipua {

struct sipua_event;

// Values of sipua_event::ss_status.
enum sipua_subscription_status : int {
  SIPUA_SS_UNKNOWN = 0,
  SIPUA_SS_PENDING = 1,
  SIPUA_SS_ACTIVE = 2,
  SIPUA_SS_TERMINATED = 3,
};

// Values of sipua_event::ss_reason (a NOTIFY built with another reason says "noresource").
enum sipua_subscription_reason : int {
  SIPUA_SS_REASON_DEACTIVATED = 0,
  SIPUA_SS_REASON_PROBATION = 1,
  SIPUA_SS_REASON_REJECTED = 2,
  SIPUA_SS_REASON_TIMEOUT = 3,
  SIPUA_SS_REASON_GIVEUP = 4,
  SIPUA_SS_REASON_NORESOURCE = 5,
};

// Outgoing subscriptions.
// Initial SUBSCRIBE with Contact, Expires and Event: 0, -2 (To, From or event missing or empty), or a build error.
// An empty route counts as none.
int sipua_subscribe_build_initial_request(osip_message_t** subscribe, const char* to, const char* from,
                                          const char* route, const char* event, int expires);
// Creates the subscription and sends the SUBSCRIBE: the new sid, or -4 / a transaction error.
int sipua_subscribe_send_initial_request(osip_message_t* subscribe);
// SUBSCRIBE inside the subscription's dialog (cached credentials added; Expires, Event and Accept are the
// caller's): 0, -2 (did <= 0), -6 (no such dialog, also for a sid), -3 (last SUBSCRIBE still in progress), or a
// build error.
int sipua_subscribe_build_refresh_request(int did, osip_message_t** subscribe);
// 0, -2, -6, -3, or a transaction error; the request is freed on every failure after the did check.
int sipua_subscribe_send_refresh_request(int did, osip_message_t* subscribe);
// Unlinks and frees the subscription named by its sid or one of its dids; nothing is sent. 0, -2, -6.
int sipua_subscribe_remove(int id);

// Incoming subscriptions (watchers).
// Answer to a SUBSCRIBE (or another request) of an incoming subscription, status 101 to 699; a 2xx carries
// Expires with the seconds left. 0, -2, -6, or a build error.
int sipua_insubscription_build_answer(int tid, int status, osip_message_t** answer);
// Sends the given answer, or a default one (a 2xx to SUBSCRIBE must be built first): 0, -2, -3 (already
// answered), -6, or an error. A given answer is freed on every failure after the tid check.
int sipua_insubscription_send_answer(int tid, int status, osip_message_t* answer);
// NOTIFY with Subscription-State for the state (sipua_subscription_status) and reason (for the terminated state):
// 0, -2 (did <= 0), -6, -3 (previous NOTIFY still in progress), or a build error. Event, body and Content-Type are
// the caller's.
int sipua_insubscription_build_notify(int did, int state, int reason, osip_message_t** notify);
// Any request inside the incoming subscription's dialog: 0, -2, -6, -3, or a build error.
int sipua_insubscription_build_request(int did, const char* method, osip_message_t** request);
// Sends it in a new transaction of the dialog: 0, -2, -6, -3, or an error; takes the request in every case.
int sipua_insubscription_send_request(int did, osip_message_t* request);
// Unlinks and frees the incoming subscription of the dialog; nothing is sent. 0, -2, -6.
int sipua_insubscription_remove(int did);
// Answers a new incoming subscription to the "dialog" event package by itself (202 and a NOTIFY listing the
// calls' dialogs; 489 for another package, 400 without Event): 0, -2, -6, or an error. The event stays the
// caller's.
int sipua_insubscription_automatic(sipua_event* event);

// Publications. PUBLISH with Expires ("3600" when none is given) and Event, and the body when both body and
// content type are given: 0, -2, or a build error.
int sipua_build_publish(osip_message_t** publish, const char* to, const char* from, const char* route,
                        const char* event, const char* expires, const char* content_type, const char* body);
// Sends it for the address of record, adding the publication's entity tag (SIP-If-Match) and the next CSeq
// number: 0, -2, -5 (no CSeq or Expires), -4, or an error; takes the message in every case.
int sipua_publish(osip_message_t* publish, const char* aor);

// Requests outside dialogs (MESSAGE and any other method) and their answers.
// 0, -2 (method, To or From given but empty), or a build error; an empty route counts as none.
int sipua_message_build_request(osip_message_t** request, const char* method, const char* to, const char* from,
                                const char* route);
// Sends it in a new transaction: 0 or an error; takes the request in every case.
int sipua_message_send_request(osip_message_t* request);
// Default answer (status 200 to 699) to a request outside dialogs: 0, -2, -6, -1 (status 300), or a build error.
int sipua_message_build_answer(int tid, int status, osip_message_t** answer);
// Sends the given answer, or a default one (status 101 to 699; a provisional one must be given): 0, -2, -6, -3
// (already answered), -1 (status 300 without answer), or a build error. A given answer is freed on failure.
int sipua_message_send_answer(int tid, int status, osip_message_t* answer);

// OPTIONS outside dialogs (Accept "application/sdp", Expires "120"): 0, -2, or a build error.
int sipua_options_build_request(osip_message_t** options, const char* to, const char* from, const char* route);
int sipua_options_send_request(osip_message_t* options);
int sipua_options_build_answer(int tid, int status, osip_message_t** answer);
int sipua_options_send_answer(int tid, int status, osip_message_t* answer);

}  // namespace sipua
