// The call table, its lazy set-up and its finders.
#include <cstring>

#include "calls/call_setup.h"
#include "common/fixed_text.h"
#include "engine/calls/calls.h"
#include "engine/calls/sound_control.h"

// Holds the calls in one fixed array, set up on first use and searched from index 0, so the lowest
// matching record wins. Two separate fields tell whether a record is taken: in_use, nonzero once
// an event or call_create_call has claimed it, and slot_state, which can mark a reservation while
// in_use is still 0. The finders differ mainly in which of the two they test, so choose one by
// that. Returned pointers refer into the array and stay valid, but the record behind them may be
// reused for another call.
call engine::calls[engine::kCallCount];

namespace engine {
namespace {

bool gCallTableReady = false;

constexpr int kUnwrittenSlotState = 5;

// Returns null when nothing matches. It does not set up the table itself.
template <typename Predicate>
call* first_call(Predicate matches) {
  for (call& record : calls)
    if (matches(record)) return &record;
  return nullptr;
}

bool in_use(const call& record) { return record.in_use != 0; }

}  // namespace

void __call_init() {
  // Set first, so that a finder reached during the set-up would not start it again.
  gCallTableReady = true;
  for (call& record : calls) {
    // Zeroing by memset requires call to stay a plain struct; a member such as std::string would
    // be corrupted here and in clear_call.
    std::memset(&record, 0, sizeof record);
    tvx::copy_text(record.local_file, kRingbackFile);
  }
  os_sound_init();
}

void ensure_call_table() {
  if (!gCallTableReady) __call_init();
}

// Leaves in_use, slot_state and the ports as they were, so a caller reusing an old record runs
// clear_call first.
void set_up_call(call& record, int cid, int did) {
  tvx::copy_text(record.local_file, kRingbackFile);
  record.cid = cid;
  record.did = did;
  record.hold_state = kHoldNone;
  record.sdp_session_id = -1;
  record.sdp_version = -1;
}

// Zero is not the idle value of hold_state and the session ids, which is -1, so set_up_call has to
// follow.
void clear_call(call& record) { std::memset(&record, 0, sizeof record); }

// The ids and ports stay, so finders that do not test in_use can still match a freed record.
void free_call(call& record) {
  record.in_use = 0;
  record.slot_state = SLOT_FREE;
}

call* event_call(const sipua::sipua_event& event) {
  ensure_call_table();
  return first_call([&](const call& r) { return in_use(r) && r.cid == event.cid && r.did == event.did; });
}

// Tests in_use alone, so a record reserved for an outgoing call can be returned, unlike with
// first_free_call.
call* first_unused_call() {
  ensure_call_table();
  return first_call([](const call& r) { return !in_use(r); });
}

call* in_use_call(int cid) {
  ensure_call_table();
  return first_call([&](const call& r) { return in_use(r) && r.cid == cid; });
}

call* first_free_call() {
  ensure_call_table();
  return first_call([](const call& r) { return !in_use(r) && r.slot_state == SLOT_FREE; });
}

// in_use is not tested, because call_proceeding sets it while the slot still counts as reserved.
call* reserved_call(int cid) {
  ensure_call_table();
  return first_call([&](const call& r) { return r.slot_state == SLOT_CALLING_OUT && r.cid == cid; });
}

call* answered_call(const sipua::sipua_event& event) {
  call* record = event_call(event);
  return record != nullptr ? record : reserved_call(event.cid);
}

void set_up_reserved_call(call& record, const sipua::sipua_event& event) {
  // Copied before the wipe, which would otherwise lose the fields put back below. in_use stays 0
  // until the caller stores the event type.
  call kept = record;
  clear_call(record);
  record.media_audio_port = kept.media_audio_port;
  record.media_video_port = kept.media_video_port;
  record.ext_mode = kept.ext_mode;
  record.slot_state = kept.slot_state;
  std::memcpy(record.call_id_number, kept.call_id_number, sizeof record.call_id_number);
  set_up_call(record, event.cid, event.did);
}

// value is an index in mode 0, a cid in mode 1 and an ext_mode in mode 8; the other modes ignore
// it. Modes 1 and 8 also match records not in use.
call* call_find_call(int mode, int value) {
  ensure_call_table();
  switch (mode) {
    case 0:
      if (value < 0 || value >= kCallCount) return nullptr;
      return in_use(calls[value]) || calls[value].slot_state == kUnwrittenSlotState ? &calls[value] : nullptr;
    case 1:
      return first_call([&](const call& r) { return r.cid == value; });
    case 2:
      return first_call([](const call& r) { return in_use(r) && r.slot_state == SLOT_RINGING_IN; });
    case 3:
      return first_call([](const call& r) { return in_use(r) && r.slot_state == SLOT_ON_HOLD; });
    case 4:
      return first_call(
          [](const call& r) { return in_use(r) && r.slot_state >= SLOT_ACTIVE && r.slot_state <= SLOT_CALLING_OUT; });
    case 5:
      return first_call([](const call& r) { return r.slot_state == SLOT_FREE; });
    case 6:
      return first_call([](const call& r) { return r.slot_state == SLOT_CALLING_OUT; });
    case 7:
      return first_call([](const call& r) { return r.slot_state == kUnwrittenSlotState; });
    case 8:
      return first_call([&](const call& r) { return r.ext_mode == value; });
    default:
      return nullptr;
  }
}

// With create 0 this only looks up. A new record needs at least one positive id and an unused
// slot; the text and in_use are refreshed in both cases.
call* call_locate_call(const sipua::sipua_event* event, int create) {
  if (event == nullptr) return nullptr;
  call* record = event_call(*event);
  if (record == nullptr && create != 0) {
    if (event->cid <= 0 && event->did <= 0) return nullptr;
    record = first_unused_call();
    if (record == nullptr) return nullptr;
    clear_call(*record);
    set_up_call(*record, event->cid, event->did);
  }
  if (record == nullptr) return nullptr;
  tvx::copy_text(record->textinfo, event->textinfo);
  record->in_use = event->type;
  return record;
}

// Goes by slot_state, so it also finds a reservation whose in_use is still 0.
call* call_locate_call_by_cid(int cid) {
  ensure_call_table();
  return first_call([&](const call& r) { return r.slot_state != SLOT_FREE && r.cid == cid; });
}

int call_find_empty_call() {
  ensure_call_table();
  for (int index = 0; index < kCallCount; ++index)
    if (calls[index].slot_state == SLOT_FREE) return index;
  return -1;
}

// Turns the first reservation into a call with no dialog yet, hence did -1; null when nothing is
// reserved.
call* call_create_call(int cid) {
  ensure_call_table();
  call* record = first_call([](const call& r) { return r.slot_state == SLOT_CALLING_OUT; });
  if (record == nullptr) return nullptr;
  clear_call(*record);
  set_up_call(*record, cid, -1);
  // Any nonzero value claims the record; an event's type replaces it later.
  record->in_use = -1;
  return record;
}

int count_calls() {
  ensure_call_table();
  int used = 0;
  for (const call& record : calls)
    if (in_use(record)) ++used;
  return used;
}

call* get_call_at_index(int index) { return index >= 0 && index < kCallCount ? &calls[index] : nullptr; }

// Needs no set-up, as the static array starts zeroed. Port 0 matches a record without a port.
int call_is_any_on_port(int port) {
  return first_call([&](const call& r) { return r.local_audio_port == port; }) != nullptr ? 1 : 0;
}

int call_is_any_on_vport(int port) {
  return first_call([&](const call& r) { return r.local_video_port == port; }) != nullptr ? 1 : 0;
}

call* get_call_with_id(int id) {
  return first_call([&](const call& r) { return r.sdp_session_id == id; });
}

int call_get_number_of_pending_calls() { return count_calls(); }

call* call_get_call(int index) { return get_call_at_index(index); }

// Compares addresses, so null or a pointer from outside the table gives -1; call_get_line_number
// relies on this when no cid matches.
int call_get_callpos(const call* record) {
  for (int index = 0; index < kCallCount; ++index)
    if (&calls[index] == record) return index;
  return -1;
}

int call_get_line_number(int cid) {
  ensure_call_table();
  return call_get_callpos(first_call([&](const call& r) { return r.cid == cid; }));
}

// Returns the call's cid, not its index.
int call_find_active_call() {
  ensure_call_table();
  const call* record = first_call([](const call& r) { return in_use(r) && r.hold_state == kHoldNone; });
  return record != nullptr ? record->cid : -1;
}

int call_remove(call* record) {
  if (record == nullptr) return -1;
  // Sound is closed while the record still has its contents.
  stop_call_media(*record);
  free_call(*record);
  record->hold_state = kHoldNone;
  record->sdp_session_id = -1;
  record->sdp_version = -1;
  return 0;
}

void stop_call_media(call& record) {
  if (record.media_running <= 0) return;
  // -1 means stopped, as opposed to 0 for never started; call_modified restarts media only from
  // -1. A second stop returns early.
  record.media_running = -1;
  os_sound_close(&record);
}

call* call_set_ext_mode(int cid, int mode) {
  call* record = call_locate_call_by_cid(cid);
  if (record != nullptr) record->ext_mode = mode;
  return record;
}

void call_clear_ext_mode(int cid) {
  // A cid of -1 stands for the whole table.
  if (cid == -1) {
    for (call& record : calls) record.ext_mode = 0;
    return;
  }
  call* record = first_call([&](const call& r) { return r.cid == cid; });
  if (record != nullptr) record->ext_mode = 0;
}

}  // namespace engine
