// The pieces of the SDP answers: the session part, one answer line per offer line, the body, the local address.
//
// Ownership: the texts are the caller's; the offer stays the caller's. Locks: none.
#pragma once

#include <osipparser2/osip_message.h>
#include <osipparser2/sdp_message.h>

#include <string>

#include "engine/media/call_record.h"

namespace engine {

// "v=0" to "t=0 0" with the session id, version and address (o= and c=).
std::string session_part(int session_id, int version, const char* address);

// How the media lines of an offer are answered.
struct answer_plan {
  const char* audio_order;
  const char* video_order;
  int audio_port;
  int video_port;
  bool answer_video;  // video lines are negotiated (else they get port 0)
  bool omit_video;    // video lines are left out (another video section takes their place)
  const char* direction_line;
  bool telephone_event = true;  // payload 101 with its rtpmap and fmtp lines
};

// What answering the media lines gave.
struct answer_outcome {
  bool audio_failed = false;  // an audio line had no payload that fits
  bool video_answered = false;
  int video_codec = 0;  // 1 H.263, 2 H.264 when the answered video carries it (H.264 wins)
};

// The answer lines of every offer line in its order; when none is answered, the telephone-event and direction lines
// come first, at session level.
std::string media_answers(const sdp_message_t* offer, const answer_plan& plan, answer_outcome& outcome);

// The local address for the user (may be empty) towards the host, or towards the fallback address without host.
std::string local_address_for(const char* user, const char* host);
// The identity's RTP port when the user has an identity with one, else the port.
int identity_port_or(const char* user, int port);
// The URI's user and host, or null.
const char* uri_user(const osip_uri_t* uri);
const char* uri_host(const osip_uri_t* uri);

// Adds the text as the message's body with the content type "application/sdp": 0, or -1 with the message unchanged.
int set_sdp_body(osip_message_t* message, const std::string& text);

}  // namespace engine
