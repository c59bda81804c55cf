// Reading SDP into a call record, the negotiation of one line, the direction rule and the media start.
#include "calls/call_media.h"

#include <osipparser2/osip_message.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/fixed_text.h"
#include "engine/calls/sdp.h"
#include "engine/calls/sound_control.h"
#include "fields/rendered_header.h"

namespace engine {
namespace {

// The rtpmap output holds "a=rtpmap:..." lines with CR LF; the record keeps the first without its line end.
std::string first_rtpmap(const char* rtpmaps) {
  // "a=rtpmap:97 iLBC/8000" followed by CR LF comes back without the line end; an empty text stays
  // empty.
  std::string text = rtpmaps;
  std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// A number field of a peer's SDP; out-of-range values are clamped rather than overflowing.
int sdp_number(const char* text) {
  // Reading stops at the first character that is not part of the number, so "5004/2" gives 5004,
  // and a text without digits gives 0.
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

parsed_sdp sdp_of(osip_message_t* message) { return parsed_sdp(sipua::sipua_get_sdp_info(message)); }

// A missing line and a line refused with port 0 both give 0, so callers need just one test for
// absent media.
int media_port(const sdp_media_t* media) {
  return media != nullptr && media->m_port != nullptr ? sdp_number(media->m_port) : 0;
}

std::string audio_address(sdp_message_t* sdp) {
  sdp_connection_t* connection = sipua::sipua_get_audio_connection(sdp);
  return connection != nullptr && connection->c_addr != nullptr ? connection->c_addr : "";
}

bool session_address_is_hold(const sdp_message_t* sdp) {
  return sdp != nullptr && sdp->c_connection != nullptr && sdp->c_connection->c_addr != nullptr &&
         std::strcmp(sdp->c_connection->c_addr, "0.0.0.0") == 0;
}

// Each number is replaced only when its text is present; otherwise the record keeps the one it
// had.
void take_session_ids(call& record, const sdp_message_t* sdp) {
  if (sdp == nullptr) return;
  if (sdp->o_sess_id != nullptr) record.sdp_session_id = sdp_number(sdp->o_sess_id);
  if (sdp->o_sess_version != nullptr) record.sdp_version = sdp_number(sdp->o_sess_version);
}

// Both fields are overwritten even when the peer has no audio line or address: they become 0 and
// empty, which take_offer and call_ack test before going on.
void take_remote_audio(call& record, sdp_message_t* peer) {
  tvx::copy_text(record.remote_audio_ip, audio_address(peer));
  record.remote_audio_port = media_port(sipua::sipua_get_audio_media(peer));
}

negotiation negotiate(const sdp_media_t* media, bool video, const char* audio_order, const char* video_order) {
  char payloads[kPayloadTextSize] = "";
  char rtpmaps[kRtpmapTextSize] = "";
  negotiation result;
  // The first-match flag is 1, so the payload text holds a single number that can be converted
  // directly.
  int found = retrive_payload_types(media, payloads, rtpmaps, 1, video ? 1 : 0, &result.h264_payload,
                                    &result.h263_1998_payload, audio_order, video_order);
  result.good = found == 0 && payloads[0] != '\0';
  // A failed match also gives payload 0, which is the valid number of PCMU, so callers must test
  // good before using it.
  result.payload = sdp_number(payloads);
  result.rtpmap = first_rtpmap(rtpmaps);
  return result;
}

// A payload without rtpmap leaves the previous text in the record, so audio_rtpmap need not belong
// to audio_payload.
void take_audio(call& record, const negotiation& result) {
  record.audio_payload = result.payload;
  if (!result.rtpmap.empty()) tvx::copy_text(record.audio_rtpmap, result.rtpmap);
}

void take_video(call& record, const negotiation& result) {
  record.video_payload = result.payload;
  if (!result.rtpmap.empty()) tvx::copy_text(record.video_rtpmap, result.rtpmap);
}

// Stores both directions, then lets the peer's override ours: a sendonly peer makes us recvonly
// even if our SDP said sendrecv. False means that no media may start.
bool apply_direction_rule(call& record, sdp_message_t* peer, sdp_message_t* ours) {
  record.remote_direction = _sdp_analyse_attribute(peer, sipua::sipua_get_audio_media(peer));
  record.local_direction = _sdp_analyse_attribute(ours, sipua::sipua_get_audio_media(ours));
  switch (record.remote_direction) {
    case SDP_INACTIVE:
      record.local_direction = SDP_INACTIVE;
      return false;
    case SDP_RECVONLY:
      record.local_direction = SDP_SENDONLY;
      return true;
    case SDP_SENDONLY:
      record.local_direction = SDP_RECVONLY;
      return true;
    default:
      // The peer is sendrecv here, so our own direction stands and only inactive prevents the
      // start.
      return record.local_direction != SDP_INACTIVE;
  }
}

bool start_call_media(call& record, int audio_port, int clear_mute, int video_port) {
  // The engine is given the record's address, so the record must outlive the participant.
  // media_running is set only after the engine took the call; call_ack reads it to avoid a second
  // start.
  if (os_sound_start(&record, audio_port, clear_mute, video_port, 0) != 0) return false;
  record.media_running = 1;
  return true;
}

// Status and reason change only with a response, the From text only with a request, so an event
// carrying one of them leaves the other's fields alone.
void take_event_texts(call& record, const sipua::sipua_event& event) {
  tvx::copy_text(record.textinfo, event.textinfo);
  if (event.response != nullptr) {
    record.status_code = event.response->status_code;
    tvx::copy_text(record.reason_phrase, event.response->reason_phrase);
  }
  if (event.request != nullptr) copy_rendered_header(record.from_header, event.request->from);
}

}  // namespace engine
