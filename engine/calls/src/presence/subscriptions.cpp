// The outgoing-subscription table: lookups and the stack's answers to the SUBSCRIBEs of the request layer.
#include <osipparser2/osip_message.h>

#include "common/fixed_text.h"
#include "fields/rendered_header.h"
#include "presence/slot_table.h"
#include "presence/subscription_table.h"

namespace engine {
namespace {

// Keeps the table of outgoing subscriptions in step with the stack's answers. Progress and success
// go through record_subscription, which finds or takes a slot and marks it in use; final failures
// go through end_by_failure, which frees it by setting its state to 0. Each public operation takes
// the table's lock itself, and lookups hand out copies, so no slot pointer leaves the lock.
constexpr int kUnauthorized = 401;
constexpr int kProxyAuthenticationRequired = 407;

// What every answer event leaves in its slot: the subscription state, the answer and the contact.
void store_answer(jsubscription& slot, const sipua::sipua_event& event) {
  slot.ss_status = event.ss_status;
  slot.ss_reason = event.ss_reason;
  // Without a response the slot keeps its earlier status code and reason phrase.
  if (event.response != nullptr) {
    slot.status_code = event.response->status_code;
    tvx::copy_text(slot.reason_phrase, event.response->reason_phrase);
  }
  // These requests are our own, so the contact stands in To; an early NOTIFY takes it from From
  // instead.
  if (event.request != nullptr) copy_rendered_header(slot.remote_uri, event.request->to);
}

// Says whether recording an answer forgets the contact's known presence.
enum class online_on_record { reset, keep };
enum class slot_choice { existing_first, always_new };

int record_subscription(const sipua::sipua_event* event, online_on_record online, slot_choice choice) {
  if (event == nullptr) return -1;
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  jsubscription* slot = choice == slot_choice::existing_first ? slot_of_event(table, *event) : nullptr;
  if (slot == nullptr) slot = new_slot_for_event(table, *event);
  // No slot could be had: the table is full or the event's dialog id is not above 0.
  if (slot == nullptr) return -1;
  if (online == online_on_record::reset) slot->online_status = PRESENCE_UNKNOWN;
  tvx::copy_text(slot->textinfo, event->textinfo);
  store_answer(*slot, *event);
  // A new slot still has state 0 and counts as free until this line, so it must be set before the
  // lock is released.
  slot->state = event->type;
  return 0;
}

int end_by_failure(const sipua::sipua_event* event) {
  if (event == nullptr) return -1;
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  jsubscription* slot = slot_of_event(table, *event);
  if (slot == nullptr) return -1;
  store_answer(*slot, *event);
  // Frees the slot but leaves its contents, which are cleared when it is next taken.
  slot->state = 0;
  return 0;
}

std::optional<jsubscription> copy_of(const jsubscription* slot) {
  if (slot == nullptr) return std::nullopt;
  // Copied while the caller still holds the lock, so the result stays usable after the slot is
  // reused.
  return *slot;
}

}  // namespace

subscription_table& subscriptions() {
  static subscription_table table;
  return table;
}

jsubscription* slot_of_event(subscription_table& table, const sipua::sipua_event& event) {
  // Both ids must agree: a slot with sid 5 and did 9 does not match an event with sid 5 and did 0.
  return first_in_use(table.slots,
                      [&](const jsubscription& slot) { return slot.sid == event.sid && slot.did == event.did; });
}

jsubscription* new_slot_for_event(subscription_table& table, const sipua::sipua_event& event) {
  jsubscription* slot = first_free(table.slots);
  // Checked before clearing, so a refused event leaves the free slot untouched.
  if (slot == nullptr || event.did <= 0) return nullptr;
  clear_slot(*slot);
  slot->sid = event.sid;
  slot->did = event.did;
  return slot;
}

std::optional<jsubscription> jsubscription_find_subscription(int position) {
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  // The position counts slots in use, not array indexes: with slots 0 and 3 in use, position 1
  // gives slot 3. Positions shift when an earlier slot is freed.
  return copy_of(nth_in_use(table.slots, position));
}

std::optional<jsubscription> jsubscription_match_subscription(int sid) {
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  return copy_of(first_in_use(table.slots, [sid](const jsubscription& slot) { return slot.sid == sid; }));
}

int jsubscription_remove(const jsubscription* copy) {
  if (copy == nullptr) return -1;
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  // The caller holds only a copy, so the real slot is found again by its ids; the result is 0 even
  // when it is already gone.
  jsubscription* slot = first_in_use(
      table.slots, [copy](const jsubscription& slot) { return slot.sid == copy->sid && slot.did == copy->did; });
  if (slot != nullptr) slot->state = 0;
  return 0;
}

int jsubscription_get_number_of_pending_subscriptions() {
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  // Counts every slot in use, whatever its subscription status.
  return count_in_use(table.slots);
}

int jsubscription_proceeding(const sipua::sipua_event* event) {
  return record_subscription(event, online_on_record::reset, slot_choice::existing_first);
}

int jsubscription_answered(const sipua::sipua_event* event) {
  // A NOTIFY may have come before this answer and stored the contact's presence, which a reset
  // would lose.
  return record_subscription(event, online_on_record::keep, slot_choice::existing_first);
}

int jsubscription_redirected(const sipua::sipua_event* event) { return end_by_failure(event); }

int jsubscription_requestfailure(const sipua::sipua_event* event) {
  // 401 and 407 ask for credentials and do not end the subscription, so the slot stays unchanged;
  // a 404 goes on and frees it.
  if (event != nullptr && event->response != nullptr &&
      (event->response->status_code == kUnauthorized || event->response->status_code == kProxyAuthenticationRequired))
    return 0;
  return end_by_failure(event);
}

int jsubscription_serverfailure(const sipua::sipua_event* event) { return end_by_failure(event); }

int jsubscription_globalfailure(const sipua::sipua_event* event) { return end_by_failure(event); }

int jsubscription_new(const sipua::sipua_event* event) {
  // Takes a fresh slot even if the same ids are already present; searches then return whichever
  // stands first in the table.
  return record_subscription(event, online_on_record::reset, slot_choice::always_new);
}

int jsubscription_closed(const sipua::sipua_event* event) {
  if (event == nullptr) return -1;
  subscription_table& table = subscriptions();
  tvx::MutexLock guard(table.lock);
  // Matches by sid alone, so the event's dialog id plays no part, and the first such slot in use
  // is freed.
  jsubscription* slot =
      first_in_use(table.slots, [event](const jsubscription& slot) { return slot.sid == event->sid; });
  if (slot == nullptr) return -1;
  slot->ss_status = event->ss_status;
  slot->ss_reason = event->ss_reason;
  slot->state = 0;
  return 0;
}

}  // namespace engine
