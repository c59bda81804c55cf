// Test-only stand-ins of the request layer's call actions: placing a call and reserving its record, answering,
// hanging up, and the hold and resume re-INVITEs. They build what the request layer builds, on loopback.
//
// Locks: each takes the stack's lock itself; the caller must not hold it. Main thread (the test's own).
#pragma once

#include <string>

#include "engine/media/call_record.h"

namespace calls_test {

struct placed_call {
  int cid = -1;
  int slot = -1;  // the reserved record's index, -1 when none was free
  std::string call_id;
};

// The ports a new call takes: the account's setting when above 0, else (seconds AND 0xFFE) + 10500 (audio) or
// + 11500 (video), raised by 2 while a record uses them, then by 2 x the calls in use from two calls on.
struct media_ports {
  int audio;
  int video;
};
media_ports choose_ports(int audio_setting, int video_setting);

// Sends an INVITE from `from` to the URI, with our audio offer unless `with_offer` is false, and reserves
// the first free record (cid, Call-ID number, ports, slot_state 4, sdp_version 1).
placed_call place_call(const std::string& to, bool with_offer = true, int audio_setting = 0, int video_setting = 0,
                       const std::string& from = "<sip:tvx@127.0.0.1>");
// The 200 to the ringing call: 0 with our answer, -2 with a fresh offer (the INVITE had none), -1 after a 415.
int answer_call(call* record);
// Ends the call of the cid as its state needs and frees its record; the stack's result.
int terminate_call(int cid);
// Our hold re-INVITE (0.0.0.0, sendonly), then hold_state 3 and slot_state 2; the stack's result.
int hold_line(call* record);
// Our resume re-INVITE, then hold_state -1 and slot_state 1; the stack's result.
int unhold_line(call* record);

}  // namespace calls_test
