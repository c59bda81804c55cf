// The record steps the call table and the event handlers share.
//
// Locks: none; main thread. The records are the table's.
#pragma once

#include "engine/media/call_record.h"
#include "sipua/sipua.h"

namespace engine {

// The tone sent while an outgoing call rings, and the one once it is answered.
inline constexpr const char* kRingbackFile = "ringback.wav";
inline constexpr const char* kMusicOnHoldFile = "MusicOnHold.raw";

// Runs __call_init unless the table is set up.
void ensure_call_table();
// "ringback.wav" into local_file, the ids, and -1 into hold_state, sdp_session_id and sdp_version.
void set_up_call(call& record, int cid, int did);
void clear_call(call& record);
// in_use and slot_state 0.
void free_call(call& record);
// The record in use with the event's cid and did, or none.
call* event_call(const sipua::sipua_event& event);
call* first_unused_call();
// The first record in use with that cid (the dialog id not compared), or none.
call* in_use_call(int cid);
// The first record neither in use nor reserved for an outgoing call: incoming calls and unpaired answers never take
// a reservation.
call* first_free_call();
// The record reserved for our outgoing call with that cid (slot_state 4), or none.
call* reserved_call(int cid);
// The record of an answer to our INVITE: the event's, else the call's reservation, else none.
call* answered_call(const sipua::sipua_event& event);
// Re-initialises a reservation for the call's first answer, keeping its media ports, transfer mode and Call-ID.
void set_up_reserved_call(call& record, const sipua::sipua_event& event);
// When media_running is above 0: -1 and os_sound_close.
void stop_call_media(call& record);

}  // namespace engine
