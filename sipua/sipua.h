// The SIP user-agent stack: what the rest of the program calls.
//
// Lock: every operation expects the caller to hold the stack's global lock, except those marked otherwise
// (the lifecycle, the lock operations, the event queue, sipua_is_public_address). A thread that holds the
// lock must not call sipua_lock or sipua_event_wait.
// Results: 0 (or a non-negative id) for success, a negative sipua_result for failure.
#pragma once

#include <osipparser2/osip_message.h>
#include <osipparser2/sdp_message.h>

#include <cstdint>
#include <string>

#include "sipua/sipua_nat.h"
#include "sipua/sipua_subscribe.h"

struct osip_transaction;  // libosip2's osip_transaction_t

namespace sipua {

enum sipua_result : int {
  SIPUA_OK = 0,
  SIPUA_UNDEFINED_ERROR = -1,
  SIPUA_BADPARAMETER = -2,
  SIPUA_WRONG_STATE = -3,
  SIPUA_NOMEM = -4,
  SIPUA_SYNTAXERROR = -5,
  SIPUA_NOTFOUND = -6,
  SIPUA_NO_NETWORK = -10,
  SIPUA_UNKNOWN_HOST = -12,
  SIPUA_WAIT_FAILED = -2000,
};

enum sipua_option : int {
  SIPUA_OPT_KEEP_ALIVE = 1,
  SIPUA_OPT_LEARN_PORT = 2,
  SIPUA_OPT_HTTP_PORT = 3,
  SIPUA_OPT_HTTP_PROXY = 4,
  SIPUA_OPT_HTTP_OUTBOUND_PROXY = 5,
  SIPUA_OPT_DONT_SEND_101 = 6,
  SIPUA_OPT_USE_RPORT = 7,
  SIPUA_OPT_IPV4_FOR_GATEWAY = 8,
  SIPUA_OPT_DNS_CACHE = 9,
  SIPUA_OPT_EVENT_PACKAGE = 10,
  SIPUA_OPT_IPV6_FOR_GATEWAY = 11,
  SIPUA_OPT_ACCOUNT_INFO = 12,
  SIPUA_OPT_DNS_CAPABILITIES = 13,
  // Bounds that keep one peer from holding what others need (int values):
  // milliseconds an accepted TCP or TLS connection may carry no traffic before it is closed (default 64000);
  SIPUA_OPT_STREAM_IDLE_TIME = 14,
  // milliseconds a message on a TCP or TLS connection may take from its first byte to its end (default 32000);
  SIPUA_OPT_STREAM_MESSAGE_TIME = 15,
  // accepted connections one remote address may hold in a transport's table of 200 (default 50);
  SIPUA_OPT_STREAM_SHARE_PER_ADDRESS = 16,
  // live transactions above which a new request outside dialogs gets 503 with Retry-After (default 20000).
  SIPUA_OPT_LIVE_TRANSACTIONS = 17,
  // The application's rule for OPTIONS outside dialogs (a sipua_options_rule).
  SIPUA_OPT_OPTIONS_ANSWER = 18,
};

// Value of SIPUA_OPT_OPTIONS_ANSWER. The stack's worker calls `status` for each OPTIONS outside dialogs, with the
// lock held (it must not take the lock and should return at once): a status from 200 to 699 is sent as the answer
// there and then, and the request is not reported; any other value hands the request to the application as a
// SIPUA_MESSAGE_NEW event, as without a rule. A null `status` removes the rule.
struct sipua_options_rule {
  int (*status)(void* context);
  void* context;
};

// Value of SIPUA_OPT_DNS_CACHE: a host name that resolves to a fixed address.
struct sipua_dns_cache {
  char host[1024];
  char ip[256];
};

// Value of SIPUA_OPT_ACCOUNT_INFO: the public address and port to advertise towards a proxy.
struct sipua_account_info {
  char proxy[1024];
  char nat_ip[256];
  int nat_port;
};

enum sipua_event_type : int {
  SIPUA_REGISTRATION_NEW = 0,
  SIPUA_REGISTRATION_SUCCESS,
  SIPUA_REGISTRATION_FAILURE,
  SIPUA_REGISTRATION_REFRESHED,
  SIPUA_REGISTRATION_TERMINATED,
  SIPUA_CALL_INVITE,
  SIPUA_CALL_REINVITE,
  SIPUA_CALL_NOANSWER,
  SIPUA_CALL_PROCEEDING,
  SIPUA_CALL_RINGING,
  SIPUA_CALL_ANSWERED,
  SIPUA_CALL_REDIRECTED,
  SIPUA_CALL_REQUESTFAILURE,
  SIPUA_CALL_SERVERFAILURE,
  SIPUA_CALL_GLOBALFAILURE,
  SIPUA_CALL_ACK,
  SIPUA_CALL_CANCELLED,
  SIPUA_CALL_TIMEOUT,
  SIPUA_CALL_MESSAGE_NEW,
  SIPUA_CALL_MESSAGE_PROCEEDING,
  SIPUA_CALL_MESSAGE_ANSWERED,
  SIPUA_CALL_MESSAGE_REDIRECTED,
  SIPUA_CALL_MESSAGE_REQUESTFAILURE,
  SIPUA_CALL_MESSAGE_SERVERFAILURE,
  SIPUA_CALL_MESSAGE_GLOBALFAILURE,
  SIPUA_CALL_CLOSED,
  SIPUA_CALL_RELEASED,
  SIPUA_MESSAGE_NEW,
  SIPUA_MESSAGE_PROCEEDING,
  SIPUA_MESSAGE_ANSWERED,
  SIPUA_MESSAGE_REDIRECTED,
  SIPUA_MESSAGE_REQUESTFAILURE,
  SIPUA_MESSAGE_SERVERFAILURE,
  SIPUA_MESSAGE_GLOBALFAILURE,
  SIPUA_SUBSCRIPTION_UPDATE,
  SIPUA_SUBSCRIPTION_CLOSED,
  SIPUA_SUBSCRIPTION_NOANSWER,
  SIPUA_SUBSCRIPTION_PROCEEDING,
  SIPUA_SUBSCRIPTION_ANSWERED,
  SIPUA_SUBSCRIPTION_REDIRECTED,
  SIPUA_SUBSCRIPTION_REQUESTFAILURE,
  SIPUA_SUBSCRIPTION_SERVERFAILURE,
  SIPUA_SUBSCRIPTION_GLOBALFAILURE,
  SIPUA_SUBSCRIPTION_NOTIFY,
  SIPUA_SUBSCRIPTION_RELEASED,
  SIPUA_IN_SUBSCRIPTION_NEW,
  SIPUA_IN_SUBSCRIPTION_RELEASED,
  SIPUA_NOTIFICATION_NOANSWER,
  SIPUA_NOTIFICATION_PROCEEDING,
  SIPUA_NOTIFICATION_ANSWERED,
  SIPUA_NOTIFICATION_REDIRECTED,
  SIPUA_NOTIFICATION_REQUESTFAILURE,
  SIPUA_NOTIFICATION_SERVERFAILURE,
  SIPUA_NOTIFICATION_GLOBALFAILURE,
  // Never produced by the stack; the application re-types a 200 to PUBLISH to it.
  SIPUA_PUBLISH_ANSWERED,
  SIPUA_EVENT_COUNT,
};

// Fixed text of an event type ("" for types without one and for unknown numbers).
const char* sipua_event_text(int type);
// The enumerator's name ("SIPUA_CALL_INVITE"), "" for unknown numbers.
const char* sipua_event_name(int type);

// One event. The record owns its three message copies; a copy of the record by value
// shares them, so the queued record must outlive every copy and be freed once.
struct sipua_event {
  int type;
  char textinfo[256];
  void* external_reference;
  osip_message_t* request;
  osip_message_t* response;
  osip_message_t* ack;
  int tid;
  int did;
  int rid;
  int cid;
  int sid;
  int nid;
  int ss_status;
  int ss_reason;
  int duplicate;  // set on the second delivery of a terminating NOTIFY, which the event thread skips
};

// Lifecycle. sipua_init creates the stack (SIPUA_OK, SIPUA_UNDEFINED_ERROR, SIPUA_NOMEM or libosip2's error;
// a failure leaves nothing allocated); sipua_listen_addr opens the listening transport (protocol 17 UDP or
// 6 TCP, secure for TLS/DTLS; port 0 = any free port) and starts the worker thread: SIPUA_WRONG_STATE when
// already listening, SIPUA_BADPARAMETER for another protocol, or the transport's error; sipua_quit stops the
// worker and frees everything. Lock: none of them takes it, and the caller must not hold it.
int sipua_init();
void sipua_quit();
int sipua_listen_addr(int protocol, const char* address, int port, int family, int secure);
int sipua_set_socket(int protocol, int socket, int port);
// The value points to an int for number options, a C text for text options, a
// sipua_dns_cache or sipua_account_info record for options 9 and 12. SIPUA_BADPARAMETER for an
// unknown option or a missing value; SIPUA_UNDEFINED_ERROR when the DNS cache or account table is full.
// Lock: before sipua_listen_addr it is not needed; afterwards the caller holds it.
int sipua_set_option(int option, const void* value);
void sipua_set_user_agent(const char* user_agent);
const char* sipua_get_version();
int sipua_get_sip_port();
void sipua_enable_ipv6(int enable);
// Called with every message just before it is sent (0) and with every parsed received one (1).
using sipua_message_hook = void (*)(osip_message_t* message, int received);
int sipua_set_cbsip_message(sipua_message_hook hook);

// TLS parameters: paths of PEM files and the passwords of the two keys; empty texts are unset.
struct sipua_tls_ctx {
  char random_file[1024];   // stored only
  char dh_param[1024];      // Diffie-Hellman parameters of the server side; automatic ones when empty
  char root_ca_cert[1024];  // trusted CAs; the system's trust store when empty
  char client_key[1024];
  char client_passwd[1024];
  char client_cert[1024];
  char server_key[1024];
  char server_passwd[1024];
  char server_cert[1024];
};

// Stores the TLS parameters for the next TLS listen and outgoing TLS connections. -5 when a side has a
// certificate without a key or a key without a certificate, -3 when a side has a key without its password;
// nothing is stored then. A side given alone serves as both client and server credentials.
int sipua_set_tls_ctx(const sipua_tls_ctx* params);

// The global lock. Not recursive. sipua_lock retries every 50 ms until it gets the lock
// and returns SIPUA_OK; on a stack that is not running it fails at once with SIPUA_WRONG_STATE.
// sipua_trylock makes one attempt: SIPUA_OK taken, non-zero busy or not running. sipua_lock_for waits at most that
// many milliseconds and takes the lock as soon as it is let go: SIPUA_OK taken, 1 still busy, SIPUA_WRONG_STATE.
int sipua_lock();
int sipua_trylock();
int sipua_lock_for(int milliseconds);
int sipua_unlock();

// Events. sipua_event_wait takes the next event, waiting at most the given time (without bound for negative
// seconds; kept 2xx answers still get their resends on time); null on timeout, on a failed wait, with a zero
// timeout and an empty queue, and while stopping.
// The caller owns the event and frees it with sipua_event_free. Lock: the caller must not hold it
// (sipua_event_wait takes it); sipua_event_free and sipua_event_geteventsocket do not need it.
sipua_event* sipua_event_wait(int seconds, int milliseconds);
void sipua_event_free(sipua_event* event);
int sipua_event_geteventsocket();

// Addresses. 1 public, 0 private (plain prefix test). Lock: not needed.
int sipua_is_public_address(const char* address);
// The address to advertise for the account user (may be empty) towards the destination host (may be empty:
// no route lookup): the STUN mapping of the user on the interface of the route, else the interface's own
// address, else a probe's, else the first running interface. SIPUA_OK with the text in the buffer, or
// SIPUA_NO_NETWORK / SIPUA_UNDEFINED_ERROR with "127.0.0.1" ("::1" for AF_INET6) left in it.
int sipua_guess_ip_for_via(const char* user, int family, char* buffer, int size, const char* destination);
// The local address to advertise when no account is concerned: the result of the last attempt.
int sipua_guess_localip(int family, char* buffer, int size);
void sipua_masquerade_contact(const char* public_address, int port);
// Puts the protocol name ("UDP", "TCP", "TLS") into the message's top Via, which decides the transport the message
// leaves on. -1 when the message has no top Via or that Via no protocol; else 0, the protocol replaced by a copy of
// the name when the two differ ignoring case. The message stays the caller's.
int sipua_transport_set(osip_message_t* message, const char* name);
// A free pair of ports (base + 2i, base + 2i + 1) from the base, else any free port; SIPUA_UNDEFINED_ERROR
// when none, or the resolution error.
int sipua_find_free_port(int base_port, int protocol);

// SDP of calls and messages. Every parsed SDP returned is the caller's to free (sdp_message_free); null means
// there is none. The lookups by dialog or transaction id take the dialog's last INVITE exchange.
sdp_message_t* sipua_get_remote_sdp(int did);
sdp_message_t* sipua_get_local_sdp(int did);
sdp_message_t* sipua_get_remote_sdp_from_tid(int tid);
sdp_message_t* sipua_get_local_sdp_from_tid(int tid);
// The own SDP of the INVITE before the dialog's last one.
sdp_message_t* sipua_get_previous_local_sdp(int did);
// The first body of an SDP or multipart message that parses as SDP. Lock: not needed for a message the
// caller owns.
sdp_message_t* sipua_get_sdp_info(osip_message_t* message);
// First media of the kind ("audio", "video", compared without case), and its connection line or, without
// one, the session's; they point into the SDP. Lock: not needed.
sdp_media_t* sipua_get_media(sdp_message_t* sdp, const char* kind);
sdp_connection_t* sipua_get_connection(sdp_message_t* sdp, const char* kind);
sdp_media_t* sipua_get_audio_media(sdp_message_t* sdp);
sdp_media_t* sipua_get_video_media(sdp_message_t* sdp);
sdp_connection_t* sipua_get_audio_connection(sdp_message_t* sdp);
sdp_connection_t* sipua_get_video_connection(sdp_message_t* sdp);

// Calls. Ids are those of sipua_event (cid, did, tid). A built message is the caller's to change and free until it
// is sent; every send operation takes the message over, also when it fails (sipua_call_send_ack with did < 1
// excepted). -3 means the request overlaps a pending one and may be tried again later.
int sipua_call_build_initial_invite(osip_message_t** invite, const char* to, const char* from, const char* route,
                                    const char* subject);
// The new call's cid (valid at once for its events), or -2, -4, a transaction error.
int sipua_call_send_initial_invite(osip_message_t* invite);
int sipua_call_build_ack(int did, osip_message_t** ack);
// A null ACK is built here. The dialog keeps the ACK to answer 2xx retransmissions.
int sipua_call_send_ack(int did, osip_message_t* ack);
int sipua_call_build_request(int did, const char* method, osip_message_t** request);
int sipua_call_send_request(int did, osip_message_t* request);
int sipua_call_build_refer(int did, const char* refer_to, osip_message_t** request);
int sipua_call_build_info(int did, osip_message_t** request);
int sipua_call_build_options(int did, osip_message_t** request);
int sipua_call_build_update(int did, osip_message_t** request);
// State 1 pending, 2 active, 3 terminated.
int sipua_call_build_notify(int did, int subscription_state, osip_message_t** request);
// PRACK for a reliable provisional answer to the INVITE client transaction tid.
int sipua_call_build_prack(int tid, osip_message_t** prack);
int sipua_call_send_prack(int tid, osip_message_t* prack);
int sipua_call_build_answer(int tid, int status, osip_message_t** answer);
// A 2xx to an INVITE must be built first; other answers may be null to have them built here.
int sipua_call_send_answer(int tid, int status, osip_message_t* answer);
// CANCEL, 486 or BYE as the call's state needs. An outgoing call with no answer yet returns 0: its CANCEL goes
// out with the first provisional answer, and a 2xx that comes first is acknowledged and ended with BYE.
int sipua_call_terminate(int cid, int did);
int sipua_call_set_reference(int id, void* reference);
void* sipua_call_get_reference(int id);
// The peer's address with a Replaces header naming this dialog, into the buffer: 0, -2, -6, -4 (too small).
int sipua_call_get_referto(int did, char* refer_to, int size);
// The cid of the call a Replaces value names, -2, -3, -5, -6.
int sipua_call_find_by_replaces(const char* replaces);
// Copies of a dialog's Call-ID and tags (a tag not yet known is empty); the records stay the stack's.
struct sipua_dialog_ids {
  std::string call_id;
  std::string local_tag;
  std::string remote_tag;
};
// 0, -2 for a did below 1 or no record to fill, -6 for a dialog not found or without SIP dialog.
int sipua_call_dialog_ids(int did, sipua_dialog_ids* ids);

// Registrations.
struct sipua_reg;
// The new rid, -2, -4 or a builder's error; a registration of the same AOR and registrar is replaced.
int sipua_register_build_initial_register(const char* from, const char* registrar, const char* contact, int expires,
                                          osip_message_t** reg);
// Expires 0 un-registers. -3 while the last REGISTER is in flight (an un-REGISTER then changes nothing).
int sipua_register_build_register(int rid, int expires, osip_message_t** reg);
// A null message is built here.
int sipua_register_send_register(int rid, osip_message_t* reg);
int sipua_register_remove(int rid);
// The record stays the stack's; the application writes its refresh period through sipua_reg_set_period.
int sipua_reg_find_id(sipua_reg** registration, int rid);
// Sets the refresh period, in seconds, that the automatic refresh of the registration works from (taken as given:
// the caller clamps it). 0, -2 for an id of 0 or less, -6 for an id that names no registration.
int sipua_reg_set_period(int rid, int period);
// The Expires value of the registration's refreshes: 0, -1.
int sipua_set_min_expire_for(int rid, int expires);

// Automatic actions, called by the event thread with the lock held. 0 a request was sent, 1 nothing to do,
// negative on failure (-2 without event or answer).
int sipua_default_action(sipua_event* event);
void sipua_automatic_refresh();
// Milliseconds on the stack's clock until sipua_automatic_refresh has a registration or subscription to refresh: 0
// when one is due, -1 when none is kept up. A consumer that runs the refresh after each wait waits no longer.
long long sipua_automatic_refresh_wait_ms();
void sipua_automatic_action();
// Resends a publication's PUBLISH (the transaction the reference names, which then names the new one) after 401,
// 407, 412 or 423: without SIP-If-Match after a 412, with the answer's Min-Expires as Expires after a 423, with
// credentials where there are any. The counter (may be null) caps the resends at three, as for
// _sipua_retry_with_auth; callers give no dialog. 0, -1 (capped), -2, -5 (a 423 without Min-Expires or a PUBLISH
// without Expires), or the resend's error.
struct sipua_dialog;
int _sipua_publish_refresh(sipua_dialog* dialog, ::osip_transaction** transaction, int* counter);
// Resends kept 200 OK answers that are due and ends calls whose ACK never came (sipua_event_wait runs it).
void sipua_retransmit_lost200ok();

// Credentials: see also sipua_find_authentication_info (private).
int sipua_add_authentication_info(const char* username, const char* userid, const char* passwd, const char* ha1,
                                  const char* realm);
void sipua_clear_authentication_info();

}  // namespace sipua
