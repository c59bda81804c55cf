// The SIP user-agent stack: what the rest of the program calls.
//
// Every operation except the lock operations, sipua_event_wait, sipua_event_free and
// sipua_is_public_address expects the caller to hold the stack's global lock.
// Results: 0 (or a non-negative id) for success, a negative SIPUA_ code for failure.
#pragma once

#include <osipparser2/osip_message.h>

#include <cstdint>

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

// Lifecycle. sipua_init creates the stack; sipua_listen_addr opens the listening transport
// (protocol 17 UDP or 6 TCP, secure for TLS/DTLS; port 0 = any free port) and starts the
// worker thread; sipua_quit stops the worker and frees everything. None of them needs the lock.
int sipua_init();
void sipua_quit();
int sipua_listen_addr(int protocol, const char* address, int port, int family, int secure);
int sipua_set_socket(int protocol, int socket, int port);
// The value points to an int for number options, a C text for text options, a
// sipua_dns_cache or sipua_account_info record for options 9 and 12.
int sipua_set_option(int option, const void* value);
void sipua_set_user_agent(const char* user_agent);
const char* sipua_get_version();
int sipua_get_sip_port();
void sipua_enable_ipv6(int enable);
// Called with every message just before it is sent (0) and with every parsed received one (1).
using sipua_message_hook = void (*)(osip_message_t* message, int received);
int sipua_set_cbsip_message(sipua_message_hook hook);

// The global lock. Not recursive. sipua_lock retries every 50 ms until it gets the lock
// and returns 0; on a stack that is not running it fails at once with SIPUA_WRONG_STATE.
// sipua_trylock makes one attempt: 0 taken, non-zero busy or not running.
int sipua_lock();
int sipua_trylock();
int sipua_unlock();

// Events. sipua_event_wait takes the next event, waiting at most the given time; null on
// timeout, on a failed wait, with a zero timeout and an empty queue, and while stopping.
// The caller owns the event and frees it with sipua_event_free. Must not hold the lock.
sipua_event* sipua_event_wait(int seconds, int milliseconds);
void sipua_event_free(sipua_event* event);
int sipua_event_geteventsocket();

// Addresses. 1 public, 0 private (plain prefix test).
int sipua_is_public_address(const char* address);
// The local address to advertise when no account is concerned.
int sipua_guess_localip(int family, char* buffer, int size);
void sipua_masquerade_contact(const char* public_address, int port);
int sipua_find_free_port(int base_port, int protocol);

}  // namespace sipua
