// What the call event handlers share: the stack's lock, reading SDP into a record, the negotiation of one media line,
// the direction rule and the media start.
//
// Ownership: a parsed_sdp owns its SDP. Locks: stack_lock takes the stack's global lock; the other helpers need none
// (they read messages and SDP the caller holds). Main thread.
#pragma once

#include <osipparser2/sdp_message.h>

#include <memory>
#include <string>

#include "engine/media/call_record.h"
#include "sipua/sipua.h"

namespace engine {

struct sdp_free {
  void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
using parsed_sdp = std::unique_ptr<sdp_message_t, sdp_free>;

// The SDP of a message (none for a null message or one without SDP).
parsed_sdp sdp_of(osip_message_t* message);

// Holds the stack's global lock for its lifetime; held() is false when the stack is not running.
class stack_lock {
 public:
  stack_lock() : held_(sipua::sipua_lock() == 0) {}
  ~stack_lock() {
    if (held_) sipua::sipua_unlock();
  }
  stack_lock(const stack_lock&) = delete;
  stack_lock& operator=(const stack_lock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The port of a media line, 0 without line or port.
int media_port(const sdp_media_t* media);
// The connection address of the audio line (or the session's), empty without one.
std::string audio_address(sdp_message_t* sdp);
// True when the session connection address is "0.0.0.0".
bool session_address_is_hold(const sdp_message_t* sdp);
// sdp_session_id and sdp_version from the o= line.
void take_session_ids(call& record, const sdp_message_t* sdp);
// remote_audio_ip and remote_audio_port from the peer's SDP.
void take_remote_audio(call& record, sdp_message_t* peer);

// One media line negotiated in first-match mode against the account's orders: the payload and the rtpmap line
// (without CR LF), and in video mode the offer's H264 and h263-1998 payload numbers (0 when absent).
struct negotiation {
  bool good = false;
  int payload = 0;
  std::string rtpmap;
  int h264_payload = 0;
  int h263_1998_payload = 0;
};
negotiation negotiate(const sdp_media_t* media, bool video, const char* audio_order, const char* video_order);
// audio_payload and audio_rtpmap (when not empty) from a good negotiation.
void take_audio(call& record, const negotiation& result);
void take_video(call& record, const negotiation& result);

// Sets remote_direction and local_direction from the audio lines; false when the media must not start.
bool apply_direction_rule(call& record, sdp_message_t* peer, sdp_message_t* ours);

// os_sound_start with the audio mode; media_running 1 on success. True on success.
bool start_call_media(call& record, int audio_port, int clear_mute, int video_port);

// textinfo, and from the response status_code and reason_phrase; from_header from the request.
void take_event_texts(call& record, const sipua::sipua_event& event);

}  // namespace engine
