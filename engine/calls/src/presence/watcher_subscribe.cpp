// A watcher's SUBSCRIBE: a new watcher is accepted with 202 and takes a slot; a known one is answered and told again
// what it was last told, or that its subscription has ended.
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/fixed_text.h"
#include "presence/slot_table.h"
#include "presence/watcher_table.h"

namespace engine {
namespace {

constexpr int kAccepted = 202;
constexpr int kOk = 200;
// Lets the 202 reach the watcher before the SIP manager's first NOTIFY.
constexpr std::chrono::milliseconds kPauseAfterAccept{300};

// The watcher's user and host from the SUBSCRIBE's From URI.
void store_watcher(jinsubscription& slot, const osip_message_t* subscribe) {
  const osip_uri_t* uri = subscribe != nullptr && subscribe->from != nullptr ? subscribe->from->url : nullptr;
  if (uri == nullptr || uri->username == nullptr) return;
  std::string remote = uri->username;
  tvx::copy_text(slot.remote_user, uri->username);
  if (uri->host != nullptr) {
    remote.append("@").append(uri->host);
    tvx::copy_text(slot.remote_host, uri->host);
  }
  tvx::copy_text(slot.remote_uri, remote);
}

// Answers the SUBSCRIBE's transaction under the stack's lock: whether the answer was sent.
bool answer_subscribe(int tid, int status, bool closed) {
  if (sipua::sipua_lock() != sipua::SIPUA_OK) return false;
  osip_message_t* answer = nullptr;
  bool sent = false;
  if (sipua::sipua_insubscription_build_answer(tid, status, &answer) == 0 && answer != nullptr) {
    if (closed) {
      osip_free(answer->reason_phrase);
      answer->reason_phrase = osip_strdup("Closed Subscription");
    }
    sent = sipua::sipua_insubscription_send_answer(tid, status, answer) == 0;
  }
  sipua::sipua_unlock();
  return sent;
}

bool asks_to_end(const osip_message_t* subscribe) { return subscribe_expires(subscribe) == 0; }

// The Event value of the SUBSCRIBE, null when it has none or an empty one.
const char* event_value(const osip_message_t* subscribe) {
  osip_header_t* header = nullptr;
  if (subscribe == nullptr || osip_message_header_get_byname(subscribe, "event", 0, &header) < 0 || header == nullptr ||
      header->hvalue == nullptr || header->hvalue[0] == '\0')
    return nullptr;
  return header->hvalue;
}

void free_watcher(int nid) {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  if (jinsubscription* slot = watcher_by_nid(table, nid)) slot->state = 0;
}

int new_watcher(const sipua::sipua_event& event) {
  {
    watcher_table& table = watchers();
    tvx::MutexLock guard(table.lock);
    free_run_out(table);
    jinsubscription* slot = first_free(table.slots);
    if (slot == nullptr || (event.did <= 0 && event.nid <= 0)) return -1;
    clear_slot(*slot);
    slot->nid = event.nid;
    slot->did = event.did;
    slot->tid = event.tid;
    slot->status = 2;
    store_watcher(*slot, event.request);
    slot->ss_status = sipua::SIPUA_SS_ACTIVE;
    slot->ss_reason = sipua::SIPUA_SS_REASON_DEACTIVATED;
    tvx::copy_text(slot->textinfo, event.textinfo);
    slot->state = event.type;
    set_runs_out(table, *slot, event.request);
  }
  if (!answer_subscribe(event.tid, kAccepted, false)) return 0;
  std::this_thread::sleep_for(kPauseAfterAccept);
  if (!asks_to_end(event.request)) return 0;
  free_watcher(event.nid);
  return 1;
}

int known_watcher(const sipua::sipua_event& event, const jinsubscription& told) {
  int status =
      told.ss_status == sipua::SIPUA_SS_ACTIVE || told.ss_status == sipua::SIPUA_SS_TERMINATED ? kOk : kAccepted;
  int result = 0;
  if (answer_subscribe(event.tid, status, told.ss_status == sipua::SIPUA_SS_TERMINATED)) {
    int ss_status = told.ss_status;
    int ss_reason = told.ss_reason;
    if (asks_to_end(event.request)) {
      result = 1;
      ss_status = sipua::SIPUA_SS_TERMINATED;
      ss_reason = sipua::SIPUA_SS_REASON_TIMEOUT;
    }
    __jinsubscription_send_notify(event.did, ss_status, ss_reason, told.presence_shown, event_value(event.request));
  }
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  jinsubscription* slot = watcher_by_nid(table, event.nid);
  if (slot != nullptr && slot->ss_status == sipua::SIPUA_SS_TERMINATED) slot->state = 0;
  return result;
}

// The slot of a known watcher, its transaction and expiry brought up to date; a copy of it.
std::optional<jinsubscription> refresh_known(const sipua::sipua_event& event) {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  jinsubscription* slot = watcher_by_nid(table, event.nid);
  if (slot == nullptr) return std::nullopt;
  slot->tid = event.tid;
  set_runs_out(table, *slot, event.request);
  return *slot;
}

}  // namespace

int jinsubscription_new(const sipua::sipua_event* event) {
  if (event == nullptr) return -1;
  std::optional<jinsubscription> known = refresh_known(*event);
  return known ? known_watcher(*event, *known) : new_watcher(*event);
}

}  // namespace engine
