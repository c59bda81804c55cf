// The call engine's presence tables: the contacts whose presence the accounts watch (outgoing subscriptions) and
// the watchers of the user's own presence (incoming subscriptions), 100 slots each, and the user's own state.
//
// Ownership: the tables are the engine's. Lookups hand out copies of a slot, so nothing the caller keeps points into a
// table. Event records passed in stay the caller's.
// Locks: each table has a lock of its own, taken inside its operations and never held while waiting for the stack's
// global lock. The caller must not hold the stack's lock when it calls jsubscription_close, jsubscription_close_all,
// jinsubscription_new, __jinsubscription_send_notify or jinsubscription_notify_own_state, which take it; the other
// operations do not touch it.
#pragma once

#include <optional>

#include "sipua/sipua.h"

namespace engine {

// Presence state numbers shared with the rest of the program.
enum presence_state : int {
  PRESENCE_UNKNOWN = 0,
  PRESENCE_PENDING = 1,
  PRESENCE_ONLINE = 2,
  PRESENCE_BUSY = 3,
  PRESENCE_BE_RIGHT_BACK = 4,
  PRESENCE_AWAY = 5,
  PRESENCE_ON_THE_PHONE = 6,
  PRESENCE_OUT_TO_LUNCH = 7,
  PRESENCE_CLOSED = 8,
};

constexpr int kPresenceSlots = 100;

// One contact whose presence an account watches. In use while state is not 0 (then the type of the event that last
// filled it). Texts are cut at their field size less one and always terminated.
struct jsubscription {
  int sid;  // the stack's outgoing-subscription id
  int did;  // its dialog id, above 0 in a slot in use
  char reason_phrase[50];
  int status_code;  // of the last answer seen
  char textinfo[256];
  char req_uri[256];     // stays empty
  char local_uri[256];   // stays empty
  char remote_uri[256];  // the contact as rendered from the SUBSCRIBE's To ("<sip:user@host>", a tag after refreshes)
  int online_status;     // presence_state from the last NOTIFY
  int ss_status;
  int ss_reason;
  int state;
};

// Lookups. The n-th slot in use (0-based, table order); the first slot in use with the subscription id.
std::optional<jsubscription> jsubscription_find_subscription(int position);
std::optional<jsubscription> jsubscription_match_subscription(int sid);
// Frees the slot in use with the subscription and dialog id of `slot` (a copy from a lookup): 0, -1 without one.
int jsubscription_remove(const jsubscription* slot);
int jsubscription_get_number_of_pending_subscriptions();

// The stack's outgoing-subscription events (types 37 to 43). A slot is found by the event's sid and did.
// proceeding, answered: record the subscription, taking a free slot for a new one: 0, -1 when the table is full or
// the dialog id is not above 0. proceeding resets the online status, answered keeps it.
int jsubscription_proceeding(const sipua::sipua_event* event);
int jsubscription_answered(const sipua::sipua_event* event);
// Failure answers free the slot: 0, -1 when no slot matches. A 401 or 407 changes nothing and gives 0 (the stack
// retries with credentials).
int jsubscription_redirected(const sipua::sipua_event* event);
int jsubscription_requestfailure(const sipua::sipua_event* event);
int jsubscription_serverfailure(const sipua::sipua_event* event);
int jsubscription_globalfailure(const sipua::sipua_event* event);
// Reads the NOTIFY's presence document into the slot's online status: 1, or -1 when no slot can hold it. A NOTIFY
// that arrives before the answer to its SUBSCRIBE takes a free slot, with the contact from its From header.
int jsubscription_notify(const sipua::sipua_event* event);
// Not used by the running program: takes the first free slot as proceeding fills it; frees the slot after storing
// the subscription state (-1 when no slot has the sid).
int jsubscription_new(const sipua::sipua_event* event);
int jsubscription_closed(const sipua::sipua_event* event);

// Unsubscribes one contact (a refresh with Expires 0), waiting for the stack's lock. The slot stays in use until the
// answer or the final NOTIFY ends the subscription. A negative or unknown id does nothing.
void jsubscription_close(int sid);
// Unsubscribes every contact whose remote URI names the server's host (compared without case, ports ignored), or
// every contact when server is null.
void jsubscription_close_all(const char* server);

// One watcher of the user's presence, found by its incoming-subscription id. In use while state is not 0.
struct jinsubscription {
  int nid;                 // the stack's incoming-subscription id
  int did;                 // its dialog id
  int tid;                 // the transaction of the watcher's last SUBSCRIBE
  char reason_phrase[50];  // stays empty
  int status_code;         // stays 0
  char textinfo[256];
  char req_uri[256];      // stays empty
  char local_uri[256];    // stays empty
  char remote_uri[256];   // "user@host" of the SUBSCRIBE's From
  char remote_user[256];  // the From user
  char remote_host[256];  // the From host
  int status;
  int ss_status;  // subscription state last notified (active at creation)
  int ss_reason;
  int presence_shown;  // presence state last asked for in a NOTIFY; a refresh repeats it
  int state;
};

// A watcher's SUBSCRIBE (event type 45). A new watcher gets 202 and a slot; a known one gets 200 (202 while
// pending, "Closed Subscription" once terminated) and a NOTIFY repeating what it was last told. 1 when the SUBSCRIBE
// ends the subscription (Expires 0), 0 otherwise, -1 when no slot can be given (nothing is answered then).
// Waits for the stack's lock and sleeps 300 ms after a new watcher's 202, holding no lock.
int jinsubscription_new(const sipua::sipua_event* event);

// Sends a NOTIFY in the watcher dialog: subscription state and reason, presence state asked for (8 sends the closed
// document, anything else the document of the own state) and the Event value (null for none). Only an active NOTIFY
// carries a PIDF document. 0 when handed to the stack, -1 when the stack's lock stayed busy (50 tries 30 ms apart),
// else the stack's negative code.
int __jinsubscription_send_notify(int did, int ss_status, int ss_reason, int presence_asked, const char* event_value);
// Sends every watcher last told the own state (active, shown online) an active NOTIFY with the document of the own
// state, all under one hold of the stack's lock: the number sent, -1 when the lock stayed busy.
int jinsubscription_notify_own_state(const char* event_value);

std::optional<jinsubscription> jinsubscription_find_insubscription(int position);
// Dialog id of the first watcher whose From user equals `user` exactly, 0 when none; its host is copied into
// `host` (256 bytes) when given.
int jinsubscription_get_for_user(const char* user, char* host);
int jinsubscription_get_number_of_pending_insubscriptions();
int jinsubscription_remove(const jinsubscription* slot);

// The user's own presence state (online at start); either thread may read it.
int jinsubscription_MyState();
void jinsubscription_SetMyState(int state);

// Not used by the running program, kept for the stack's other watcher events.
int jinsubscription_proceeding(const sipua::sipua_event* event);
int jinsubscription_answered(const sipua::sipua_event* event);
int jinsubscription_redirected(const sipua::sipua_event* event);
int jinsubscription_requestfailure(const sipua::sipua_event* event);
int jinsubscription_serverfailure(const sipua::sipua_event* event);
int jinsubscription_globalfailure(const sipua::sipua_event* event);
// Frees the slot of the event's nid (the watcher's subscription was released): 0, -1 when none.
int jinsubscription_closed(const sipua::sipua_event* event);
// Prints "sub: %s:%s:%s\n" with the request, local and remote URI of every watcher to standard output.
void jinsubscription_show();

}  // namespace engine
