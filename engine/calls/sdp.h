// SDP answers, re-offers and the codec negotiation of the call engine.
//
// Ownership: the SDP and messages passed in stay the caller's; a builder adds its text to the message as a body with
// the content type "application/sdp" (replacing a content type already there) and leaves the body untouched when it
// fails. Locks: sdp_complete_200ok looks up the call's dialog, so its caller holds the stack's global lock; the other
// operations do not touch the stack's dialogs and need no lock. All run on the main thread.
#pragma once

#include <osipparser2/osip_message.h>
#include <osipparser2/sdp_message.h>

#include <cstddef>

#include "engine/media/call_record.h"

namespace engine {

// Sizes of the negotiation's outputs: the payload list and the rtpmap lines it collects.
inline constexpr std::size_t kPayloadTextSize = 128;
inline constexpr std::size_t kRtpmapTextSize = 1024;
// At most this much of a codec order text is read.
inline constexpr std::size_t kCodecOrderReadSize = 511;

// Matches one media line against currentCodec (audio) or currentVideoCodec (video) and the order texts. The payload
// output (kPayloadTextSize) gets the matching payload numbers in the line's order, each followed by a blank, or with
// the first-match flag the first one alone without blank; the rtpmap output (kRtpmapTextSize, may be null) gets the
// offer's "a=rtpmap:" line of each matching payload that has one, with CR LF. Dynamic payloads match by their
// rtpmap's encoding name (the order's 97 is G726-32, 98 iLBC); one without rtpmap has only its static meaning.
// Payloads whose texts do not fit the outputs are left out. In video mode the first H264 and h263-1998 payload
// numbers of the line go to their outputs (when given; the H.264 one is set to 0 first).
// 0 when the payload output is not empty, else -1 (also without media line or payload output).
int retrive_payload_types(const sdp_media_t* media, char* payloads, char* rtpmaps, int first_match, int video,
                          int* h264_payload, int* h263_1998_payload, const char* audio_order, const char* video_order);

// 0 when the attribute is an rtpmap whose value contains the pattern (without case), after appending its line
// "a=field:value" with CR LF to the output of the given size; -1 otherwise, for a missing argument, or when the line
// does not fit (output unchanged).
int examine_attributes(const sdp_attribute_t* attribute, const char* pattern, char* output, std::size_t output_size);

// Direction codes of the call record.
enum sdp_direction : int {
  SDP_SENDRECV = 0,
  SDP_SENDONLY = 1,
  SDP_RECVONLY = 2,
  SDP_INACTIVE = 3,
};

// Rewrites a parsed SDP into our hold offer: "recvonly" and "sendrecv" attributes become "sendonly", the origin gets
// the session id 7367262 and the next version of a counter, a session "sendonly" attribute is added and the session
// connection becomes "IN IP4 0.0.0.0". 0, or -1 without SDP.
int _sdp_hold_call(sdp_message_t* sdp);
// Rewrites it back: "sendonly" and "recvonly" attributes become "sendrecv", the origin version goes up by 1, the
// origin and the session connection get the local address. 0, or -1 without SDP or address.
int _sdp_off_hold_call(sdp_message_t* sdp, const char* local_address);
// Nothing to do for a re-INVITE's connection; 0.
int sdp_reinvite_connection();

// The direction of a media line: its own first direction attribute, else the session's, else sendrecv.
int _sdp_analyse_attribute(const sdp_message_t* sdp, const sdp_media_t* media);

// Our SDP answer in the 200 to an incoming INVITE, from the offer of the call's dialog: 0 with the body set; -1
// without record or message, or when no audio payload fits (the caller answers 415); -2 when the INVITE had no SDP
// (the caller puts an offer of its own into the 200). Every offer line gets an answer line in its order; video is
// answered only while the record's video_wanted is 1, and a line not answered gets port 0.
int sdp_complete_200ok(call* record, osip_message_t* answer, const char* audio_order, const char* video_order);

// Our SDP answer to the peer's offer in an ACK (our INVITE had none) or in the 200 to a re-INVITE (reinvite set):
// 0 with the body set; -1 without record, SDP or message, or when no audio payload fits. In the 200 to a re-INVITE
// the video lines are left out while video_wanted is 1 (the caller adds its own video section).
int sdp_complete_message(call* record, const sdp_message_t* offer, osip_message_t* message, int reinvite,
                         const char* audio_order, const char* video_order);

// A fresh offer of our own in the 200 to a re-INVITE without SDP: 0 with the body set; -1 without record or message.
int sdp_add_new_offer(call* record, osip_message_t* message);

// The writer of our offers, shared by the SDP answers and the phone core's requests. Both write into a text buffer
// of kSdpTextSize bytes and cut what does not fit.
// Writes "v=0" to "m=audio %d RTP/AVP " (the codec part follows, InsertCodecSpecIntoBuffer): the origin address in
// "o=", the connection address in "c=" ("0.0.0.0" on hold).
void sdp_write_offer_head(char* text, int session_id, int version, const char* origin, const char* connection,
                          int audio_port);
// Appends the video part: "m=video %d RTP/AVP " with the port, by currentVideoCodec the H.264 payload with its
// rtpmap, bit-rate and packetization lines, the H.263 payload with its lines, or else the payload list (with its
// CR LF) followed by the H.264 rtpmap and bit-rate lines and the H.263 lines; then "a=sendrecv".
void sdp_append_video_offer(char* text, int video_port, int h264_payload, const char* video_order);

// The address towards which the local address is chosen when a message names no host. Only the route towards it is
// looked up; nothing is sent to it. The text is copied.
void sdp_set_fallback_address(const char* address);
const char* sdp_fallback_address();

// The default media ports: (seconds since 1970 AND 0xFFE) + 10500 for audio, + 11500 for video, raised by 2 while
// that port or the one above it cannot be bound (at most 64 times). Called on any thread.
int default_audio_port();
int default_video_port();

// The SDP session id of a new answer: the seconds since 1970.
int call_session_id();

}  // namespace engine
