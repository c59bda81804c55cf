// The call event handlers: the SIP manager calls one per call event the SIP event thread hands to the main thread,
// with the account's audio and video codec order texts.
//
// Ownership: the event and its messages stay the caller's; the records are the call table's (calls.h). Locks: main
// thread, called WITHOUT the stack's global lock; the handlers that answer, acknowledge or look up a dialog take it
// themselves. call_new sleeps 300 ms and call_modified 500 ms on the calling thread.
#pragma once

#include "engine/media/call_record.h"
#include "sipua/sipua.h"

namespace engine {

using sipua::sipua_event;

// Incoming INVITE: the cid after the 180; -1 after a 486 (no free record) or without ids; -415 after a 415.
int call_new(const sipua_event* event, const char* audio_order, const char* video_order);
// 1xx without early media: 0, or -1 without record or ids.
int call_proceeding(const sipua_event* event);
// 180/183, with early media when the answer has SDP: 0, or -1 without an outgoing record or ids.
int call_ringing(const sipua_event* event, const char* audio_order, const char* video_order);
// 2xx to our INVITE or re-INVITE: ACK, media start; 0, or -1 without record or ids.
int call_answered(const sipua_event* event, const char* audio_order, const char* video_order);
// 3xx, 5xx, 6xx: the call's record is freed; 0, or -1 without record.
int call_redirected(const sipua_event* event);
int call_serverfailure(const sipua_event* event);
int call_globalfailure(const sipua_event* event);
// 4xx: 401 and 407 change nothing; else the call's record is freed. 0.
int call_requestfailure(const sipua_event* event);
// The peer's ACK to our 200: media start; 0, or -1 without record.
int call_ack(const sipua_event* event, const char* audio_order, const char* video_order);
// End of the call (closed or released): 0, or -1 without record with that cid.
int call_closed(const sipua_event* event);
// Re-INVITE: 1 after a 200; 0 after a 400 or 415; -1 without record.
int call_modified(const sipua_event* event, const char* audio_order, const char* video_order);

// One call event to its handler above, with empty codec orders (only a fixed account codec then matches an offer),
// and OPTIONS answered: inside a dialog 200, or 400 without a call id; outside dialogs 200, or 486 while all records
// are in use. The handler's result, 0 for an answered OPTIONS, -1 for any other event.
int call_action(const sipua_event* event);

// 1 when the SDP of the event's request has "sendonly" in any media or the session address 0.0.0.0, else 0.
int call_holded(const sipua_event* event);
// 1 when the SDP of the event's request has a video line, else 0.
int call_is_video_call(const sipua_event* event);
// The codec code of the record's audio payload (1 PCMU, 2 PCMA, 3 GSM, 4 G726-32, 5 iLBC, 7 G722), 8 for others.
int call_get_pt(const call* record);
// Fills local_ip towards the host of the call's From (outgoing) or To (incoming) URI. No lock needed.
void set_local_uri(const sipua_event* event, call* record, int outgoing);
// A REFER with that Refer-To inside the call's dialog: the stack's result, or -1 without record or text.
int call_refer(const call* record, const char* refer_to);

}  // namespace engine
