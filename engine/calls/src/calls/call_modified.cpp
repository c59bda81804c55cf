// A re-INVITE from the peer: hold detection, our answer in the 200, and the media restart after it.
#include <osipparser2/osip_parser.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <thread>

#include "calls/call_media.h"
#include "calls/call_setup.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"

namespace engine {
namespace {

constexpr const char* kH264VideoSection =
    "m=video %d RTP/AVP 125\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\n"
    "a=packetization-mode=1\r\na=sendrecv\r\n";
constexpr const char* kH263VideoSection =
    "m=video %d RTP/AVP 34\r\na=rtpmap:34 H263/90000\r\na=fmtp:34 QCIF=1; CIF=1; 4CIF=1; VGA=1\r\na=sendrecv\r\n";
constexpr const char* kBothVideoSection =
    "m=video %d RTP/AVP 125 34\r\na=rtpmap:125 H264/90000\r\na=fmtp:125 max-br=90000; max-mbps=19800\r\n"
    "a=packetization-mode=1\r\na=rtpmap:34 H263/90000\r\na=fmtp:34 QCIF=1; CIF=1 ;4CIF=1; VGA=1 \r\na=sendrecv\r\n";

const char* video_section_format() {
  switch (currentVideoCodec) {
    case VIDEO_CODEC_H264:
      return kH264VideoSection;
    case VIDEO_CODEC_H263:
      return kH263VideoSection;
    default:
      return kBothVideoSection;
  }
}

// The video section our 200 carries as a second body while the call is to carry video.
void add_video_section(call& record, sdp_message_t* offer, osip_message_t* answer) {
  int offered_port = media_port(sipua::sipua_get_video_media(offer));
  if (offered_port > 0) record.remote_video_port = offered_port;
  if (record.remote_video_port <= 0) return;
  if (record.local_video_port == 0) record.local_video_port = static_cast<int>(std::time(nullptr) & 0xFFE) + 11500;
  std::printf("local_video_port = %d\n", record.local_video_port);
  if (record.local_video_port < 0) return;
  char section[512];
  int length = std::snprintf(section, sizeof section, video_section_format(), record.local_video_port);
  osip_message_set_body(answer, section, static_cast<std::size_t>(length));
}

// Answers the re-INVITE in one holding of the lock: 1 after a 200, 0 after a 400 or 415.
int answer_reinvite(call& record, const sipua_event& event, bool& was_hold, const char* audio_order,
                    const char* video_order) {
  stack_lock lock;
  if (!lock.held()) return 0;
  osip_message_t* answer = nullptr;
  if (sipua::sipua_call_build_answer(event.tid, 200, &answer) != 0) {
    sipua::sipua_call_send_answer(event.tid, 400, nullptr);
    return 0;
  }
  take_session_ids(record, sdp_of(event.response).get());
  parsed_sdp offer = sdp_of(event.request);
  if (offer == nullptr) {
    sdp_add_new_offer(&record, answer);
    sipua::sipua_call_send_answer(event.tid, 200, answer);
    return 1;
  }
  was_hold = call_holded(&event) == 1;
  if (was_hold) {
    record.hold_state = kHoldByPeer;
    record.slot_state = SLOT_ON_HOLD;
  } else if (record.hold_state == kHoldByPeer) {
    record.hold_state = kHoldNone;
  }
  if (sdp_complete_message(&record, offer.get(), answer, 1, audio_order, video_order) != 0) {
    osip_message_free(answer);
    sipua::sipua_call_send_answer(event.tid, 415, nullptr);
    return 0;
  }
  if (record.video_wanted == 1) add_video_section(record, offer.get(), answer);
  sipua::sipua_call_send_answer(event.tid, 200, answer);
  stop_call_media(record);
  return 1;
}

// Starts the media again from the dialog's SDP after the answer, without clearing the speaker mute.
// The peer's SDP is the re-INVITE's offer when it has one: in a dialog we opened, the dialog's remote SDP is still
// the answer to our INVITE, which would miss the peer's new address, port and direction (a hold).
void restart_media(call& record, const sipua_event& event, const char* audio_order, const char* video_order) {
  parsed_sdp peer = sdp_of(event.request);
  parsed_sdp ours;
  {
    stack_lock lock;
    if (!lock.held()) return;
    if (peer == nullptr) peer.reset(sipua::sipua_get_remote_sdp(event.did));
    ours.reset(sipua::sipua_get_local_sdp(event.did));
  }
  if (ours == nullptr || peer == nullptr) return;
  take_session_ids(record, ours.get());
  sdp_media_t* our_audio = sipua::sipua_get_audio_media(ours.get());
  int peer_video_port = media_port(sipua::sipua_get_video_media(peer.get()));
  int our_video_port = media_port(sipua::sipua_get_video_media(ours.get()));
  take_remote_audio(record, peer.get());
  if (record.video_wanted == 1 && peer_video_port > 0) record.remote_video_port = peer_video_port;
  record.local_audio_port = media_port(our_audio);
  if (our_video_port > 0 && our_audio != nullptr) record.local_video_port = our_video_port;
  if (record.remote_audio_port <= 0 || record.remote_audio_ip[0] == '\0' || our_audio == nullptr) return;
  negotiation result = negotiate(our_audio, false, audio_order, video_order);
  if (!result.good) return;
  take_audio(record, result);
  if (record.local_audio_port <= 0 || !apply_direction_rule(record, peer.get(), ours.get())) return;
  set_local_uri(&event, &record, 0);
  if (start_call_media(record, record.local_audio_port, 0, record.local_video_port))
    store_shared(record.video_active, record.local_video_port != 0 ? 1 : 0);
}

// A peer that holds us with a sendonly offer from its own address goes on sending (its music on hold), which we are
// to hear; a hold from 0.0.0.0 sends nothing.
bool holder_still_sends(const sipua_event& event) {
  parsed_sdp offer = sdp_of(event.request);
  if (offer == nullptr || session_address_is_hold(offer.get())) return false;
  return _sdp_analyse_attribute(offer.get(), sipua::sipua_get_audio_media(offer.get())) == SDP_SENDONLY;
}

}  // namespace

int call_modified(const sipua_event* event, const char* audio_order, const char* video_order) {
  if (event == nullptr) return -1;
  call* record = event_call(*event);
  if (record == nullptr) return -1;
  std::printf("call_modified %d,%ux\n", record->media_audio_port,
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record)));
  record->tid = event->tid;
  take_event_texts(*record, *event);
  record->in_use = event->type;
  bool was_hold = false;
  if (answer_reinvite(*record, *event, was_hold, audio_order, video_order) == 0) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool resumed = record->hold_state == kHoldNone && !was_hold;
  const bool held_receiving = was_hold && holder_still_sends(*event);
  if (record->media_running == -1 && (resumed || held_receiving))
    restart_media(*record, *event, audio_order, video_order);
  return 1;
}

}  // namespace engine
