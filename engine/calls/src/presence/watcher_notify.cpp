// NOTIFYs to watchers: the Subscription-State from the stack's builder and, while active, the PIDF document.
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "presence/pidf_document.h"
#include "presence/watcher_table.h"

namespace engine {
namespace {

// The stack's lock is busy only for short stretches; a few tries keep a NOTIFY from being lost to one of them.
constexpr int kLockTries = 50;
constexpr std::chrono::milliseconds kLockRetryPause{30};

bool take_stack_lock() {
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kLockRetryPause);
    if (sipua::sipua_trylock() == sipua::SIPUA_OK) return true;
  }
  return false;
}

// A refresh of the watcher repeats what it was last told.
void remember_told(int did, int ss_status, int ss_reason, int presence_asked) {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  jinsubscription* slot = watcher_by_did(table, did);
  if (slot == nullptr) return;
  slot->ss_status = ss_status;
  slot->ss_reason = ss_reason;
  slot->presence_shown = presence_asked;
}

// Once told that its subscription has ended, the watcher is gone: the stack refuses what else it sends in the dialog.
void forget_watcher(int did) {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  if (jinsubscription* slot = watcher_by_did(table, did)) slot->state = 0;
}

// The document naming the user by the NOTIFY's From URI; none when that cannot be rendered. Lock: the stack's.
void add_document(osip_message_t* notify, int presence_asked) {
  char* entity = nullptr;
  if (notify->from == nullptr || notify->from->url == nullptr || osip_uri_to_str(notify->from->url, &entity) != 0 ||
      entity == nullptr)
    return;
  std::string document = pidf_document(presence_asked, jinsubscription_MyState(), entity);
  osip_free(entity);
  osip_message_set_body(notify, document.data(), document.size());
  osip_message_set_content_type(notify, "application/pidf+xml");
}

// Builds and sends one NOTIFY. Lock: the stack's.
int send_notify(int did, int ss_status, int ss_reason, int presence_asked, const char* event_value) {
  osip_message_t* notify = nullptr;
  int result = sipua::sipua_insubscription_build_notify(did, ss_status, ss_reason, &notify);
  if (result == 0 && notify == nullptr) result = sipua::SIPUA_UNDEFINED_ERROR;
  if (result == 0) {
    if (ss_status == sipua::SIPUA_SS_ACTIVE) add_document(notify, presence_asked);
    if (event_value != nullptr) osip_message_set_header(notify, "Event", event_value);
    result = sipua::sipua_insubscription_send_request(did, notify);
  }
  return result;
}

// The dialogs of the watchers last told the own state: a pending or blocked watcher must not learn a new one.
std::vector<int> watchers_told_own_state() {
  watcher_table& table = watchers();
  tvx::MutexLock guard(table.lock);
  free_run_out(table);
  std::vector<int> dids;
  for (const jinsubscription& slot : table.slots)
    if (slot.state != 0 && slot.ss_status == sipua::SIPUA_SS_ACTIVE && slot.presence_shown == PRESENCE_ONLINE)
      dids.push_back(slot.did);
  return dids;
}

}  // namespace

int __jinsubscription_send_notify(int did, int ss_status, int ss_reason, int presence_asked, const char* event_value) {
  remember_told(did, ss_status, ss_reason, presence_asked);
  if (!take_stack_lock()) return -1;
  const int result = send_notify(did, ss_status, ss_reason, presence_asked, event_value);
  sipua::sipua_unlock();
  if (result == 0 && ss_status == sipua::SIPUA_SS_TERMINATED) forget_watcher(did);
  return result;
}

int jinsubscription_notify_own_state(const char* event_value) {
  const std::vector<int> dids = watchers_told_own_state();
  if (dids.empty()) return 0;
  // One hold of the lock for the whole fan-out: taken per NOTIFY, the event thread answering the first watchers'
  // 200s keeps it busy, and each busy try waits its pause.
  if (!take_stack_lock()) return -1;
  int sent = 0;
  for (int did : dids)
    if (send_notify(did, sipua::SIPUA_SS_ACTIVE, 0, PRESENCE_ONLINE, event_value) == 0) ++sent;
  sipua::sipua_unlock();
  return sent;
}

}  // namespace engine
