// The stack's own records and helpers: only the stack and its white-box tests include this.
//
// Lock: "held" means the caller holds the stack's global lock; "must not be held" that the function takes it
// itself (it is not recursive); "not needed" that it touches nothing the lock guards.
#pragma once

#include "common/fixed_text.h"
#include "core/jpipe.h"
#include "core/lock.h"
#include "core/nonce_entry.h"
#include "core/osip.h"
#include "core/trace.h"
#include "sipua/sipua.h"

namespace sipua {

struct tl_transport;
struct sipua_reg;
struct sipua_call;
struct sipua_subscribe;
struct sipua_notify;
struct sipua_pub;
struct sipua_authinfo;

// What sipua_init and the listen and socket operations set while no worker runs, and what stays as it is until
// the worker was joined: every thread reads it without the lock. The transaction stack's own lists are guarded.
struct sipua_fixed {
  tl_transport* transport;  // current transport; null while not listening
  char transport_name[10];  // protocol name written into own Via headers
  osip_cond* cond;
  osip_t* osip PT_GUARDED_BY(global_lock);
  jpipe_t* wakeup_pipe;  // a wake-up is one byte: writers need no lock
  jpipe_t* event_pipe;
  osip_fifo_t* events;  // locks itself
};

// The stack's one context. Value-initialised (all zero) before sipua_init and after sipua_quit.
// The global lock and the worker thread live beside it (lock.cpp, worker.cpp). Everything but `fixed` and the
// message hook is read and changed only under the lock; the options may also be set before the worker starts.
// `stop` is read and written through the two functions below.
struct sipua_t {
  sipua_fixed fixed;
  char* user_agent GUARDED_BY(global_lock);
  sipua_call* calls GUARDED_BY(global_lock);  // newest first
  sipua_subscribe* subscriptions GUARDED_BY(global_lock);
  sipua_notify* in_subscriptions GUARDED_BY(global_lock);
  // transactions of no call or subscription, awaiting release
  osip_list_t transactions GUARDED_BY(global_lock);
  sipua_reg* registrations GUARDED_BY(global_lock);
  sipua_pub* publications GUARDED_BY(global_lock);  // newest first
  // milliseconds; 0 or less = none
  int keep_alive GUARDED_BY(global_lock);
  int learn_port GUARDED_BY(global_lock);
  int http_port GUARDED_BY(global_lock);
  char http_proxy[256] GUARDED_BY(global_lock);
  char http_outbound_proxy[256] GUARDED_BY(global_lock);
  int dont_send_101 GUARDED_BY(global_lock);
  int use_rport GUARDED_BY(global_lock);
  int dns_capabilities GUARDED_BY(global_lock);
  int stream_idle_time GUARDED_BY(global_lock);     // milliseconds
  int stream_message_time GUARDED_BY(global_lock);  // milliseconds
  int stream_share_per_address GUARDED_BY(global_lock);
  int live_transactions GUARDED_BY(global_lock);
  sipua_options_rule options_rule GUARDED_BY(global_lock);
  char ipv4_for_gateway[256] GUARDED_BY(global_lock);
  char ipv6_for_gateway[256] GUARDED_BY(global_lock);
  char event_package[256] GUARDED_BY(global_lock);
  sipua_dns_cache dns_cache[10] GUARDED_BY(global_lock);
  sipua_account_info account_info[10] GUARDED_BY(global_lock);
  // the last digest challenge per Call-ID and realm
  sipua_nonce_entry nonces[MAX_SIPUA_HTTP_AUTH] GUARDED_BY(global_lock);
  // read and written atomically, through installed_message_hook
  sipua_message_hook message_hook;
  sipua_authinfo* credentials GUARDED_BY(global_lock);  // newest first
};

extern sipua_t sipua_ctx;
extern int ipv6_enable;

// The hook of sipua_set_cbsip_message, which any thread may set while the worker reads it. Lock: not needed.
sipua_message_hook installed_message_hook();

// Lock: not needed; any thread.
int stack_stop_state();
void set_stack_stop_state(int state);
// Lock: must not be held; sipua_init and sipua_quit make the lock usable and unusable.
void enable_lock(bool usable);

// Worker thread (worker.cpp). Start, test and join: lock must not be held (the worker takes it, so a join
// under it would never end); called by the lifecycle operations only.
int start_worker();
bool worker_exists();
void join_worker();
// One step of the worker: wait, read, then the machines and release passes under the lock it takes
// itself. Lock: must not be held; the worker thread.
// Ends the worker while the stack stays up; a later start_worker starts a new one.
void stop_worker();
int sipua_execute();
// Keep-alive datagrams when their period (the keep-alive option, read under the lock) is due. Lock: must not be
// held (the UDP keep-alive takes it).
void _sipua_keep_alive(int period_milliseconds);
void reset_keep_alive();
// Wake the worker out of its wait, and a consumer out of sipua_event_wait; the worker then walks every machine,
// for work queued straight on a transaction. Lock: not needed; any thread. A caller that holds the lock has its
// wake-up written when it lets go (sipua_unlock): the worker needs the lock for the machines, and woken earlier it
// would only wait for it.
int __sipua_wakeup();
// Wakes the worker for work queued through transaction_add_event only, which it runs without the walk.
int wakeup_for_indexed_work();
// Wakes the worker for a transaction just parked for release: an idle worker leaves the release pass out of its
// wait while nothing waited for it at its last step; nothing once quit has begun. Lock: held.
int wake_for_release_list();
// Wakes a consumer out of sipua_event_wait; a caller that holds the lock has it written when it lets go, once for
// all the events it queued meanwhile. Lock: not needed; any thread.
int __sipua_wakeup_event();
// Makes the worker's next wait end at once, without the walk of every machine: a stream connection still holds
// messages it was not read for. Lock: not needed.
void wake_for_backlog();
// Writes the wake-ups (worker and event consumer) the calling thread asked for while holding the lock, if any; only
// a holder has them, so the pipes still exist. Lock: sipua_unlock calls it before letting go.
void write_held_wakeup();

// Read loop and hand-over of received messages (read_loop.cpp). Lock: must not be held; the worker thread.
// The handler takes the lock around the dispatch of a message that no transaction took.
int sipua_read_message(int count, int seconds, int microseconds);
int _sipua_handle_incoming_message(char* bytes, size_t length, int socket, const char* host, int port);

// Transactions (transaction.cpp). Lock: held (sipua_kill_transaction also runs in sipua_quit after the worker
// was joined).
// Every transaction is created here; it then sits in exactly one place: a call's inc_tr or out_tr, a dialog's
// inc_trs or out_trs, a registration's last_tr, or the context's release list (release_later).
int _sipua_transaction_init(osip_transaction_t** out, osip_fsm_type_t kind, osip_t* osip, osip_message_t* message)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// SIPUA_OK, or SIPUA_NOTFOUND with a null out value.
int sipua_transaction_find(int tid, osip_transaction_t** out) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Takes the transaction off libosip2's lists and out of the stack's index; libosip2's result (an error when it had
// left the lists before).
int remove_transaction(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
void sipua_kill_transaction(osip_list_t* transactions) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
bool transaction_terminated(const osip_transaction_t* transaction);

// Events (events.cpp). The builders read the transaction's messages: lock held. sipua_event_add takes the
// event over (a queue that cannot take it frees it); lock not needed (the queue locks itself).
// sipua_event_get waits for the next event: lock must not be held.
int sipua_event_init(sipua_event** out, int type);
sipua_event* sipua_event_init_for_message(int type, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int _sipua_event_fill_messages(sipua_event* event, osip_transaction_t* transaction)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// Queues the event when there is one (a failed build gives null); 0 otherwise.
int report_event(sipua_event* event);
int sipua_event_add(sipua_event* event);
sipua_event* sipua_event_get();
// Returns once no consumer is inside sipua_event_wait any more (sipua_quit, after stopping and waking them).
void wait_for_consumers();

// Transaction callbacks (callbacks.cpp). sipua_set_callbacks: from sipua_init, lock not needed. The others:
// lock held.
void sipua_set_callbacks(osip_t* osip);
void __sipua_delete_jinfo(osip_transaction_t* transaction) EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int send_message(osip_transaction_t* transaction, osip_message_t* message, const char* host, int port, int socket)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);

// Name resolution and the SRV decision (resolve.cpp): lock held (the DNS cache is read). The caller frees the
// result list with freeaddrinfo. setsockopt_ipv6only: lock not needed.
int sipua_get_addrinfo(addrinfo** result, const char* host, int port, int protocol)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
// The address of a numeric host (after the DNS cache) of the family sipua_get_addrinfo asks for, without the
// resolver: the datagram path sends to the numeric source of each request. False for a name or another family.
bool sipua_numeric_address(const char* host, int port, sockaddr_storage* address, socklen_t* length)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int _sipua_srv_lookup(osip_transaction_t* transaction, osip_message_t* message, osip_srv_record_t* record)
    EXCLUSIVE_LOCKS_REQUIRED(global_lock);
int setsockopt_ipv6only(int socket);

// The fixed-width text fields of the stack's records are filled through the common copy.
using tvx::copy_text;

}  // namespace sipua
