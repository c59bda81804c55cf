// The call table: 5 call records, their finders and the call event handlers.
//
// Ownership: the table owns the records; their addresses stay valid for the life of the process, so the media engine
// may hold one while the call's media runs. The events passed in stay the caller's. Locks: every operation runs on the
// main thread without the stack's global lock held; the handlers and call_refer take it themselves where they touch
// the stack's dialogs and transactions (the lock is not recursive). The table has no lock of its own.
#pragma once

#include "engine/media/call_record.h"
#include "sipua/sipua.h"

namespace engine {

inline constexpr int kCallCount = 5;

// The table itself. Zero-filled until first searched (see __call_init).
extern call calls[kCallCount];

// Slot states of a record.
enum call_slot_state : int {
  SLOT_FREE = 0,
  SLOT_ACTIVE = 1,
  SLOT_ON_HOLD = 2,
  SLOT_RINGING_IN = 3,
  SLOT_CALLING_OUT = 4,
};

// Hold states of a record.
inline constexpr int kHoldNone = -1;
inline constexpr int kHoldByPeer = 1;
inline constexpr int kHoldSent = 3;

// Zero-fills all records, writes "ringback.wav" into each local_file and calls os_sound_init. Every search below
// runs it once first; calling it again empties the table.
void __call_init();

// Finders. All return null (or -1) when nothing matches.
// Modes: 0 the record at index value when in use; 1 first with cid value; 2 first in use ringing in; 3 first in use on
// hold; 4 first in use in states 1 to 4; 5 first free; 6 first calling out; 7 first in state 5 (never written); 8
// first whose ext_mode is value; other modes none.
call* call_find_call(int mode, int value);
// The record in use with the event's cid and did; else, with create set, the first record not in use, zero-filled
// and set up from the event (none when both ids are 0 or less). The record found gets textinfo and in_use = type.
call* call_locate_call(const sipua::sipua_event* event, int create);
// First record whose slot_state is not 0 with that cid.
call* call_locate_call_by_cid(int cid);
// Index of the first free record (slot_state 0), else -1.
int call_find_empty_call();
// The first record calling out, zero-filled and set up with the cid (did -1, in_use -1); none without one.
call* call_create_call(int cid);
// Records in use.
int count_calls();
// The record at the index 0 to 4, else none.
call* get_call_at_index(int index);
// 1 when any record, in use or not, has that local audio (video) port, else 0.
int call_is_any_on_port(int port);
int call_is_any_on_vport(int port);
// First record whose sdp_session_id equals the id.
call* get_call_with_id(int id);

// The table by line: records in use (as count_calls); the record at an index (as get_call_at_index); the index of
// the first record with the call id, of a record pointer, -1 when none; the call id of the first record in use and
// not on hold, else -1.
int call_get_number_of_pending_calls();
call* call_get_call(int index);
int call_get_line_number(int cid);
int call_get_callpos(const call* record);
int call_find_active_call();

// Stops the call's media when running and frees the record: 0, or -1 for no record.
int call_remove(call* record);
// Writes ext_mode of the record found by call_locate_call_by_cid; that record, or none.
call* call_set_ext_mode(int cid, int mode);
// cid -1: ext_mode 0 in all records; else in the first record with that cid.
void call_clear_ext_mode(int cid);

}  // namespace engine
