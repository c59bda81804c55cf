// The stack's own records and helpers: only the stack and its white-box tests include this.
#pragma once

#include "auth/nonce_entry.h"
#include "core/jpipe.h"
#include "core/osip.h"
#include "core/trace.h"
#include "sipua/sipua.h"

namespace sipua {

struct tl_transport;
struct sipua_reg;
struct sipua_call;
struct sipua_subscribe;
struct sipua_notify;
struct sipua_authinfo;

// The stack's one context. Value-initialised (all zero) before sipua_init and after sipua_quit.
// The global lock and the worker thread live beside it (lock.cpp, worker.cpp).
struct sipua_t {
  tl_transport* transport;  // current transport; null while not listening
  char transport_name[10];  // protocol name written into own Via headers
  char* user_agent;
  sipua_call* calls;  // newest first
  sipua_subscribe* subscriptions;
  sipua_notify* in_subscriptions;
  osip_list_t transactions;  // transactions of no call or subscription, awaiting release
  sipua_reg* registrations;
  osip_cond* cond;
  osip_t* osip;
  int stop;  // 0 running, 1 stopping, -1 stopped; read across threads through stack_stop_state()
  jpipe_t* wakeup_pipe;
  jpipe_t* event_pipe;
  osip_fifo_t* events;
  int keep_alive;  // milliseconds; 0 or less = none
  int learn_port;
  int http_port;
  char http_proxy[256];
  char http_outbound_proxy[256];
  int dont_send_101;
  int use_rport;
  int dns_capabilities;
  char ipv4_for_gateway[256];
  char ipv6_for_gateway[256];
  char event_package[256];
  sipua_dns_cache dns_cache[10];
  sipua_account_info account_info[10];
  sipua_nonce_entry nonces[MAX_SIPUA_HTTP_AUTH];  // the last digest challenge per Call-ID and realm
  sipua_message_hook message_hook;
  sipua_authinfo* credentials;  // newest first
};

extern sipua_t sipua_ctx;
extern int ipv6_enable;

int stack_stop_state();
void _sipua_enable_lock(bool usable);
void set_stack_stop_state(int state);

// Worker thread (worker.cpp).
int _sipua_start_worker();
bool _sipua_worker_exists();
void _sipua_join_worker();
int sipua_execute();
void _sipua_keep_alive();
void _sipua_reset_keep_alive();
int __sipua_wakeup();
int __sipua_wakeup_event();

// Read loop and hand-over of received messages (read_loop.cpp).
int sipua_read_message(int count, int seconds, int microseconds);
int _sipua_handle_incoming_message(char* bytes, size_t length, int socket, const char* host, int port);

// Transactions (transaction.cpp).
int _sipua_transaction_init(osip_transaction_t** out, osip_fsm_type_t kind, osip_t* osip, osip_message_t* message);
int sipua_transaction_find(int tid, osip_transaction_t** out);
void sipua_kill_transaction(osip_list_t* transactions);
bool _sipua_transaction_terminated(const osip_transaction_t* transaction);
void _sipua_release_transaction_list(osip_list_t* transactions);

// Events (events.cpp).
int sipua_event_init(sipua_event** out, int type);
sipua_event* sipua_event_init_for_message(int type, osip_transaction_t* transaction);
int _sipua_event_fill_messages(sipua_event* event, osip_transaction_t* transaction);
int report_event(sipua_event* event);
int sipua_event_add(sipua_event* event);
sipua_event* sipua_event_get();

// Transaction callbacks (callbacks.cpp).
void sipua_set_callbacks(osip_t* osip);
void __sipua_delete_jinfo(osip_transaction_t* transaction);
int _sipua_send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port,
                        int socket);

// Name resolution and address discovery (resolve.cpp, address.cpp).
int sipua_get_addrinfo(addrinfo** result, const char* host, int port, int protocol);
int _sipua_srv_lookup(osip_transaction_t* transaction, osip_message_t* message, osip_srv_record_t* record);
int setsockopt_ipv6only(int socket);
int sipua_guess_ip_for_via(const char* user, int family, char* buffer, int size, const char* destination);

// Copies at most width-1 characters of text and always terminates.
void copy_text(char* field, size_t width, const char* text);
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
  copy_text(field, N, text);
}

}  // namespace sipua
