// Our outgoing call: its provisional answers (with early media on SDP) and the 2xx, which is acknowledged here.
//
// Each answer is paired with its own call's record by the stack's call id, so two calls ringing at once never take
// each other's record.
#include "calls/call_media.h"
#include "calls/call_setup.h"
#include "common/fixed_text.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/sdp.h"

namespace engine {
namespace {

// Carries an outgoing call's record from the first provisional answer to the acknowledged 2xx.
// call_proceeding pairs the answer with a record, call_ringing can start early media from its SDP,
// and call_answered sends the ACK, ends early media that a new SDP replaces and starts the final
// media. Acknowledging comes before the media start, because our side's SDP may only come into
// being as the answer inside the ACK. Only the ACK step holds the stack's lock; negotiation and
// sound work on owned copies of the SDP afterwards.
bool has_ids(const sipua_event& event) { return event.cid > 0 || event.did > 0; }

// The SDP of the message, else that of the event's ACK.
parsed_sdp sdp_or_ack(osip_message_t* message, const sipua_event& event) {
  parsed_sdp sdp = sdp_of(message);
  return sdp != nullptr ? std::move(sdp) : sdp_of(event.ack);
}

// What the ACK step found.
struct ack_outcome {
  parsed_sdp our_answer;  // our SDP answer in the ACK, after our INVITE had no offer
};

// Builds, completes and sends the ACK in one holding of the lock.
ack_outcome acknowledge(call& record, const sipua_event& event, const char* audio_order, const char* video_order) {
  ack_outcome outcome;
  stack_lock lock;
  osip_message_t* ack = nullptr;
  // Without the lock or an ACK to fill in, nothing is sent and our_answer stays empty.
  if (!lock.held() || sipua::sipua_call_build_ack(event.did, &ack) != 0) return outcome;
  parsed_sdp our_offer = sdp_of(event.request);
  if (our_offer != nullptr) {
    take_session_ids(record, our_offer.get());
    if (session_address_is_hold(our_offer.get())) {
      // A hold_state already set is kept: kHoldSent still lets call_answered start media, while
      // the kHoldByPeer set here prevents it.
      if (record.hold_state == kHoldNone) record.hold_state = kHoldByPeer;
      record.slot_state = SLOT_ON_HOLD;
    }
  } else if (parsed_sdp offer = sdp_of(event.response); offer != nullptr) {
    // Our INVITE had no offer, so the 2xx carries the peer's and our answer has to travel in the
    // ACK. our_answer is read back from the ACK only when the answer was completed.
    if (sdp_complete_message(&record, offer.get(), ack, 0, audio_order, video_order) == 0)
      outcome.our_answer = sdp_of(ack);
  }
  // The ACK goes out even when no SDP answer could be completed, since a peer repeats its 2xx
  // until it is acknowledged.
  sipua::sipua_call_send_ack(event.did, ack);
  return outcome;
}

// Reads the peer's answer and ours, negotiates and starts the media.
void start_answered_media(call& record, const sipua_event& event, sdp_message_t* peer, sdp_message_t* ours,
                          const char* audio_order, const char* video_order) {
  take_remote_audio(record, peer);
  // These ports are overwritten even when a line is absent, so an answer without video resets the
  // port to 0.
  record.remote_video_port = media_port(sipua::sipua_get_video_media(peer));
  record.local_audio_port = media_port(sipua::sipua_get_audio_media(ours));
  record.local_video_port = media_port(sipua::sipua_get_video_media(ours));
  bool audio_ready = record.remote_audio_port > 0 && record.remote_audio_ip[0] != '\0';
  negotiation audio;
  if (audio_ready) {
    audio = negotiate(sipua::sipua_get_audio_media(peer), false, audio_order, video_order);
    if (audio.good) take_audio(record, audio);
  }
  if (record.remote_video_port > 0) {
    negotiation video = negotiate(sipua::sipua_get_video_media(peer), true, audio_order, video_order);
    if (video.good) take_video(record, video);
  }
  // Audio decides the start: video alone never starts media, though its payloads are already in
  // the record by now.
  if (!audio.good || !audio_ready || record.local_audio_port <= 0) return;
  // The rule runs before the file is chosen and the result tested, so both directions and the
  // music file are recorded even when media must not start.
  bool may_start = apply_direction_rule(record, peer, ours);
  tvx::copy_text(record.local_file, kMusicOnHoldFile);
  if (!may_start) return;
  set_local_uri(&event, &record, 1);
  start_call_media(record, record.local_audio_port, 1, record.local_video_port);
}

}  // namespace

// Returns 0 once a record carries the event's state, else -1. A reservation keeps its slot_state
// here, so call_ringing can still find it by cid.
int call_proceeding(const sipua_event* event) {
  if (event == nullptr) return -1;
  call* record = answered_call(*event);
  if (record == nullptr) record = first_free_call();
  if (record == nullptr) return -1;
  // A record that does not yet carry both ids was only reserved or free, and takes them only when
  // both are positive.
  if (record != event_call(*event)) {
    if (event->did <= 0 || event->cid <= 0) return -1;
    set_up_call(*record, event->cid, event->did);
  }
  take_event_texts(*record, *event);
  record->in_use = event->type;
  return 0;
}

// Needs the call's reservation. Once early media has made the slot SLOT_ACTIVE, a further ringing
// event finds none and returns -1, leaving the running media alone.
int call_ringing(const sipua_event* event, const char* audio_order, const char* video_order) {
  if (event == nullptr) return -1;
  call* record = reserved_call(event->cid);
  if (record == nullptr) return -1;
  // After call_proceeding has stored both ids this set-up is skipped.
  if (record->cid != event->cid || record->did != event->did) {
    if (event->did <= 0 || event->cid <= 0) return -1;
    set_up_reserved_call(*record, *event);
  }
  record->tid = event->tid;
  record->hold_state = kHoldNone;
  record->sdp_session_id = -1;
  record->sdp_version = -1;
  record->video_wanted = 0;
  record->h264_payload = 125;
  record->h263_1998_payload = -1;
  record->video_param = 0;
  take_event_texts(*record, *event);

  parsed_sdp ours = sdp_or_ack(event->request, *event);
  parsed_sdp peer = sdp_or_ack(event->response, *event);
  if (ours != nullptr && peer != nullptr) {
    take_remote_audio(*record, peer.get());
    int our_port = media_port(sipua::sipua_get_audio_media(ours.get()));
    sdp_media_t* peer_audio = sipua::sipua_get_audio_media(peer.get());
    if (record->remote_audio_port > 0 && record->remote_audio_ip[0] != '\0' && peer_audio != nullptr) {
      negotiation result = negotiate(peer_audio, false, audio_order, video_order);
      if (result.good) {
        take_audio(*record, result);
        if (our_port > 0 && apply_direction_rule(*record, peer.get(), ours.get())) {
          set_local_uri(event, record, 1);
          // Video port 0: early media is audio only.
          start_call_media(*record, our_port, 1, 0);
        }
      }
    }
  }
  record->in_use = event->type;
  record->slot_state = record->media_running == 1 ? SLOT_ACTIVE : SLOT_CALLING_OUT;
  return 0;
}

// Returns -1 only when no record can be found or taken. One positive id is enough here, whereas
// call_proceeding wants both for a new record.
int call_answered(const sipua_event* event, const char* audio_order, const char* video_order) {
  if (event == nullptr) return -1;
  call* record = event_call(*event);
  if (record == nullptr) {
    if (!has_ids(*event)) return -1;
    record = reserved_call(event->cid);
    if (record != nullptr) {
      set_up_reserved_call(*record, *event);
    } else if ((record = first_free_call()) != nullptr) {
      clear_call(*record);
      set_up_call(*record, event->cid, event->did);
    } else {
      return -1;
    }
  }
  take_event_texts(*record, *event);
  ack_outcome acked = acknowledge(*record, *event, audio_order, video_order);
  parsed_sdp peer = sdp_or_ack(event->response, *event);
  // Early media goes on when the 2xx has no SDP of its own. Otherwise stopping sets media_running
  // to -1, which lets the start below run.
  if (record->media_running == 1 && sdp_of(event->response) != nullptr) stop_call_media(*record);
  if (record->hold_state == kHoldNone) record->slot_state = SLOT_ACTIVE;
  // Our hold answered goes on sendonly: the held peer is sent the call's music on hold.
  bool goes_on = (record->hold_state == kHoldNone || record->hold_state == kHoldSent) && record->media_running != 1;
  if (goes_on) {
    parsed_sdp our_offer = sdp_of(event->request);
    // Our side is the INVITE's offer, or else the answer placed in the ACK. Both owners outlive
    // the call that uses this pointer.
    sdp_message_t* ours = our_offer != nullptr ? our_offer.get() : acked.our_answer.get();
    take_session_ids(*record, our_offer.get());
    if (peer != nullptr && ours != nullptr)
      start_answered_media(*record, *event, peer.get(), ours, audio_order, video_order);
  }
  record->in_use = event->type;
  return 0;
}

}  // namespace engine
