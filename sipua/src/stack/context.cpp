// The stack context: creating it, opening the listening transport and tearing everything down.
#include <atomic>
#include <cstring>

#include "address/kept_routes.h"
#include "auth/auth.h"
#include "auth/credentials.h"
#include "call/call.h"
#include "core/linked_records.h"
#include "core/osip_alloc.h"
#include "core/sipua_internal.h"
#include "notify/notify.h"
#include "publish/publish.h"
#include "register/registration.h"
#include "subscribe/subscribe.h"
#include "transaction/finished_answers.h"
#include "transaction/release_list.h"
#include "transaction/transaction_append.h"
#include "transaction/transaction_index.h"
#include "transport/keep_alive_targets.h"
#include "transport/transport.h"

namespace sipua {

sipua_t sipua_ctx{};
int ipv6_enable = 0;

namespace {

// Any reachable public hosts: only their routes matter, nothing is sent to them.
constexpr const char* kDefaultIpv4Gateway = "217.12.3.11";
constexpr const char* kDefaultIpv6Gateway = "2001:638:500:101:2e0:81ff:fe24:37c6";

void free_events() {
  while (auto* event = static_cast<sipua_event*>(osip_fifo_tryget(sipua_ctx.fixed.events))) sipua_event_free(event);
  osip_fifo_free(sipua_ctx.fixed.events);
}

void free_calls() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (sipua_call* call = sipua_ctx.calls) {
    unlink(sipua_ctx.calls, call);
    sipua_call_free(call);
  }
}

void free_subscriptions() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (sipua_subscribe* subscription = sipua_ctx.subscriptions) sipua_subscribe_release(subscription);
  while (sipua_notify* subscription = sipua_ctx.in_subscriptions) sipua_notify_release(subscription);
}

void free_registrations() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  while (sipua_reg* registration = sipua_ctx.registrations) {
    unlink(sipua_ctx.registrations, registration);
    sipua_reg_free(registration);
  }
}

void release_transaction_stack() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  osip_t* osip = sipua_ctx.fixed.osip;
  sipua_kill_transaction(&osip->osip_ict_transactions);
  sipua_kill_transaction(&osip->osip_nict_transactions);
  sipua_kill_transaction(&osip->osip_ist_transactions);
  sipua_kill_transaction(&osip->osip_nist_transactions);
  osip_release(osip);
}

// The steps of sipua_init that can fail; what they made stays in the context for free_context.
int build_context() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  copy_text(sipua_ctx.ipv4_for_gateway, kDefaultIpv4Gateway);
  copy_text(sipua_ctx.ipv6_for_gateway, kDefaultIpv6Gateway);
  copy_text(sipua_ctx.event_package, "dialog");
  osip_list_init(&sipua_ctx.transactions);
  sipua_ctx.user_agent = osip_strdup("sipua/1.0.0");
  if (sipua_ctx.user_agent == nullptr) return SIPUA_NOMEM;
  sipua_ctx.fixed.cond = osip_cond_init();
  if (sipua_ctx.fixed.cond == nullptr) return SIPUA_NOMEM;

  int result = osip_init(&sipua_ctx.fixed.osip);
  if (result != 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot initialize osip!\n");
    sipua_ctx.fixed.osip = nullptr;
    return result;
  }
  osip_set_application_context(sipua_ctx.fixed.osip, &sipua_ctx);
  sipua_set_callbacks(sipua_ctx.fixed.osip);

  sipua_ctx.fixed.wakeup_pipe = jpipe();
  if (sipua_ctx.fixed.wakeup_pipe == nullptr) return SIPUA_UNDEFINED_ERROR;
  sipua_ctx.fixed.event_pipe = jpipe();
  if (sipua_ctx.fixed.event_pipe == nullptr) return SIPUA_UNDEFINED_ERROR;
  sipua_ctx.fixed.events = osip_new<osip_fifo_t>();
  if (sipua_ctx.fixed.events == nullptr) return SIPUA_NOMEM;
  osip_fifo_init(sipua_ctx.fixed.events);
  return SIPUA_OK;
}

// Frees what the context holds, skipping what was never made: the one clean-up of sipua_quit and of a failed
// sipua_init. The transports are the caller's.
void free_context() EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  jpipe_close(sipua_ctx.fixed.wakeup_pipe);
  jpipe_close(sipua_ctx.fixed.event_pipe);
  osip_free(sipua_ctx.user_agent);
  free_calls();
  free_subscriptions();
  if (sipua_ctx.fixed.cond != nullptr) osip_cond_destroy(sipua_ctx.fixed.cond);
  free_registrations();
  free_publications();
  forget_all_min_expires();
  sipua_clear_authentication_info();
  free_release_list();
  if (sipua_ctx.fixed.osip != nullptr) release_transaction_stack();
  if (sipua_ctx.fixed.events != nullptr) free_events();
  free_nonces();
}

// 0 running, 1 stopping, -1 stopped. Kept out of the context, which init and quit overwrite whole while a consumer
// may be reading the state.
std::atomic<int> stop_state{0};

}  // namespace

int stack_stop_state() { return stop_state.load(); }

void set_stack_stop_state(int state) { stop_state.store(state); }

int sipua_init() {
  // The lock is unusable until the end: no other thread can be inside the stack meanwhile.
  global_lock.assert_held();
  sipua_ctx = sipua_t{};
  set_stack_stop_state(0);
  int result = build_context();
  if (result != SIPUA_OK) {
    free_context();
    sipua_ctx = sipua_t{};
    // Stopped, so that a later sipua_quit only traces.
    set_stack_stop_state(-1);
    return result;
  }
  sipua_ctx.use_rport = 1;
  sipua_ctx.dns_capabilities = 1;
  sipua_ctx.keep_alive = 17000;
  // RFC 3261's 64*T1 of silence, and Timer J's 32 s for one message to arrive whole.
  sipua_ctx.stream_idle_time = 64000;
  sipua_ctx.stream_message_time = 32000;
  sipua_ctx.stream_share_per_address = 50;
  sipua_ctx.live_transactions = 20000;
  set_keep_alive_targets({&remember_registrar_address, &for_each_registrar_address});
  for (tl_transport* transport : all_transports) transport->tl_init();
  global_lock.make_usable();
  return SIPUA_OK;
}

namespace {

tl_transport* choose_transport(int protocol, int secure, const char** via_name) {
  if (protocol == IPPROTO_UDP) {
    *via_name = secure ? "DTLS-UDP" : "UDP";
    return secure ? &tl_dtls : &tl_udp;
  }
  if (protocol == IPPROTO_TCP) {
    *via_name = secure ? "TLS" : "TCP";
    return secure ? &tl_tls : &tl_tcp;
  }
  return nullptr;
}

}  // namespace

int sipua_listen_addr(int protocol, const char* address, int port, int family, int secure) {
  if (sipua_ctx.fixed.transport != nullptr) {
    SIPUA_TRACE(trace_error, "sipua: already listening somewhere\n");
    return SIPUA_WRONG_STATE;
  }
  const char* via_name = nullptr;
  tl_transport* transport = choose_transport(protocol, secure, &via_name);
  if (transport == nullptr) return SIPUA_BADPARAMETER;

  transport->family = family;
  transport->port = port;
  if (address != nullptr)
    copy_text(transport->interface, address);
  else if (family == AF_INET6)
    copy_text(transport->interface, "::0");

  int result = transport->tl_open();
  if (result != 0) return result;
  sipua_ctx.fixed.transport = transport;
  copy_text(sipua_ctx.fixed.transport_name, via_name);

  if (worker_exists()) return SIPUA_OK;
  if (start_worker() != 0) {
    SIPUA_TRACE(trace_error, "sipua: Cannot start thread!\n");
    return SIPUA_UNDEFINED_ERROR;
  }
  return SIPUA_OK;
}

int sipua_set_socket(int protocol, int socket, int port) {
  tl_transport* transport = protocol == IPPROTO_UDP ? &tl_udp : protocol == IPPROTO_TCP ? &tl_tcp : nullptr;
  if (transport == nullptr) return SIPUA_BADPARAMETER;
  // The running worker reads the socket being replaced: it ends before the socket changes, and a new one starts.
  if (worker_exists()) stop_worker();
  sipua_ctx.fixed.transport = nullptr;
  transport->port = port;
  transport->tl_set_socket(socket);
  sipua_ctx.fixed.transport = transport;
  copy_text(sipua_ctx.fixed.transport_name, transport->name);
  return start_worker() == 0 ? SIPUA_OK : SIPUA_UNDEFINED_ERROR;
}

void sipua_quit() {
  if (stack_stop_state() == -1) {
    SIPUA_TRACE(trace_warning, "sipua: already stopped!\n");
    return;
  }
  set_stack_stop_state(1);
  __sipua_wakeup();
  __sipua_wakeup_event();
  // A caller that holds the lock would only have them held.
  write_held_wakeup();
  if (worker_exists()) join_worker();
  // From here on no other thread is inside the stack: lock waiters are sent away, the holder has let go and every
  // consumer has left its wait, so the queue, pipes and lists can go.
  global_lock.make_unusable();
  wait_for_consumers();
  global_lock.assert_held();

  free_context();
  for (tl_transport* transport : all_transports) transport->tl_free();
  clear_transaction_index();
  clear_finished_answers();
  forget_kept_routes();
  forget_transaction_lists();

  sipua_ctx = sipua_t{};
  set_stack_stop_state(-1);
}

void sipua_set_user_agent(const char* user_agent) {
  global_lock.assert_held();
  osip_free(sipua_ctx.user_agent);
  sipua_ctx.user_agent = user_agent != nullptr ? osip_strdup(user_agent) : nullptr;
}

const char* sipua_get_version() { return "1.0.0"; }

int sipua_get_sip_port() { return sipua_ctx.fixed.transport != nullptr ? sipua_ctx.fixed.transport->port : 0; }

void sipua_enable_ipv6(int enable) { ipv6_enable = enable; }

int sipua_set_cbsip_message(sipua_message_hook hook) {
  std::atomic_ref(sipua_ctx.message_hook).store(hook);
  return SIPUA_OK;
}

sipua_message_hook installed_message_hook() { return std::atomic_ref(sipua_ctx.message_hook).load(); }

void sipua_masquerade_contact(const char* public_address, int port) {
  for (tl_transport* transport : {&tl_udp, &tl_tcp, &tl_tls, &tl_dtls})
    transport->tl_masquerade_contact(public_address, port);
}

}  // namespace sipua
