// An incoming call: the INVITE (486, 415 or 180) and the caller's ACK to our 200, which starts the media.
#include <chrono>
#include <ctime>
#include <thread>

#include "calls/call_media.h"
#include "calls/call_setup.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/calls/sound_control.h"

namespace engine {
namespace {

// An answer without message, built by the stack. Takes the lock.
void answer_plainly(int tid, int status) {
  stack_lock lock;
  if (lock.held()) sipua::sipua_call_send_answer(tid, status, nullptr);
}

void answer_ringing(int tid) {
  stack_lock lock;
  if (!lock.held()) return;
  osip_message_t* ringing = nullptr;
  if (sipua::sipua_call_build_answer(tid, 180, &ringing) == 0) sipua::sipua_call_send_answer(tid, 180, ringing);
}

// Reads the offer into the record; false when no audio codec fits (the caller answers 415).
bool take_offer(call& record, sdp_message_t* offer, const char* audio_order, const char* video_order) {
  sdp_media_t* audio = sipua::sipua_get_audio_media(offer);
  sdp_media_t* video = sipua::sipua_get_video_media(offer);
  take_remote_audio(record, offer);
  record.remote_video_port = media_port(video);
  if (record.remote_audio_port <= 0 || record.remote_audio_ip[0] == '\0') return false;
  negotiation audio_result = negotiate(audio, false, audio_order, video_order);
  if (!audio_result.good) return false;
  take_audio(record, audio_result);
  if (record.remote_video_port > 0 && video != nullptr) {
    negotiation video_result = negotiate(video, true, audio_order, video_order);
    record.h264_payload = video_result.h264_payload;
    record.h263_1998_payload = video_result.h263_1998_payload;
    record.video_param = 0;
    // A video line that fits no codec is answered with port 0 in our 200; the call goes on with audio.
    if (video_result.good) take_video(record, video_result);
  }
  return true;
}

// The video port of an incoming call whose answer named none: distinct for each running participant.
int fresh_video_port() {
  return static_cast<int>(std::time(nullptr) & 0xFFE) + 2 * os_sound_count_participants() + 11500;
}

}  // namespace

int call_new(const sipua_event* event, const char* audio_order, const char* video_order) {
  if (event == nullptr) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  call* record = first_free_call();
  if (record == nullptr) {
    answer_plainly(event->tid, 486);
    return -1;
  }
  clear_call(*record);
  set_up_call(*record, event->cid, event->did);
  record->tid = event->tid;
  record->telephone_event = 1;
  if (event->cid <= 0 && event->did <= 0) return -1;
  take_event_texts(*record, *event);
  os_sound_init();
  parsed_sdp offer = sdp_of(event->request);
  if (offer != nullptr && !take_offer(*record, offer.get(), audio_order, video_order)) {
    answer_plainly(event->tid, 415);
    return -415;
  }
  answer_ringing(event->tid);
  record->in_use = event->type;
  record->slot_state = SLOT_RINGING_IN;
  return event->cid;
}

int call_ack(const sipua_event* event, const char* audio_order, const char* video_order) {
  if (event == nullptr) return -1;
  call* record = event_call(*event);
  if (record == nullptr) return -1;
  if (record->hold_state == kHoldNone) record->slot_state = SLOT_ACTIVE;
  if (record->hold_state != kHoldNone || record->media_running == 1) {
    record->in_use = event->type;
    return 0;
  }
  parsed_sdp peer = sdp_of(event->ack);
  // After a late offer the ACK carries the peer's answer, which holds the codec it chose out of our offer; else our
  // own answer holds the codec we chose.
  bool answer_in_ack = peer != nullptr;
  parsed_sdp ours;
  {
    stack_lock lock;
    if (lock.held()) {
      if (peer == nullptr) peer.reset(sipua::sipua_get_remote_sdp(event->did));
      // Also for an event made without a request (the answer side's own ACK stand-in): our SDP is the dialog's.
      ours.reset(sipua::sipua_get_local_sdp(event->did));
    }
  }
  take_session_ids(*record, ours.get());
  if (peer != nullptr && ours != nullptr) {
    sdp_media_t* our_audio = sipua::sipua_get_audio_media(ours.get());
    take_remote_audio(*record, peer.get());
    record->remote_video_port = media_port(sipua::sipua_get_video_media(peer.get()));
    record->local_audio_port = media_port(our_audio);
    if (record->local_video_port == 0) record->local_video_port = fresh_video_port();
    if (record->remote_audio_port > 0 && our_audio != nullptr && record->remote_audio_ip[0] != '\0') {
      sdp_media_t* chosen = answer_in_ack ? sipua::sipua_get_audio_media(peer.get()) : our_audio;
      negotiation result = negotiate(chosen, false, audio_order, video_order);
      if (result.good) {
        take_audio(*record, result);
        if (record->local_audio_port > 0 && apply_direction_rule(*record, peer.get(), ours.get())) {
          set_local_uri(event, record, 0);
          if (start_call_media(*record, record->local_audio_port, 1, record->local_video_port))
            store_shared(
                record->video_active,
                record->video_wanted == 1 && record->local_video_port != 0 && record->remote_video_port != 0 ? 1 : 0);
        }
      }
    }
  }
  record->in_use = event->type;
  return 0;
}

}  // namespace engine
