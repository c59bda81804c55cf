// The request layer's call actions, as the tests need them.
#include "support/call_commands.h"

#include <osipparser2/osip_parser.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/sdp.h"
#include "sipua/sipua.h"

namespace calls_test {
namespace {

// Our offer on loopback: session, audio line with the default order, and the hold form when asked.
std::string offer_text(int audio_port, int session_id, int version, bool hold) {
  const char* address = hold ? "0.0.0.0" : "127.0.0.1";
  char buffer[engine::kSdpTextSize];
  std::snprintf(buffer, sizeof buffer,
                "v=0\r\no=tvx %d %d IN IP4 127.0.0.1\r\ns=call\r\nc=IN IP4 %s\r\nt=0 0\r\nm=audio %d RTP/AVP ",
                session_id, version, address, audio_port);
  engine::InsertCodecSpecIntoBuffer(buffer, nullptr, hold ? 0 : 1);
  return buffer;
}

void set_offer(osip_message_t* message, const std::string& text) {
  osip_message_set_content_type(message, "application/sdp");
  osip_message_set_body(message, text.c_str(), text.size());
}

// Steps by 2 so that an even port stays even: if 10500 is in use, 10502 is tried next.
int raised_while_used(int port, int (*used)(int)) {
  while (used(port) != 0) port += 2;
  return port;
}

// Sends an INVITE inside the existing dialog with the same session id and the next version, which
// marks a changed offer for the same session. The record's hold and slot states change only once
// the request has been sent, so a failure leaves them as they were.
int reinvite(call* record, bool hold) {
  if (record == nullptr || sipua::sipua_lock() != 0) return -1;
  osip_message_t* request = nullptr;
  int result = sipua::sipua_call_build_request(record->did, "INVITE", &request);
  if (result == 0) {
    int port = record->local_audio_port > 0 ? record->local_audio_port : record->media_audio_port;
    set_offer(request, offer_text(port, record->sdp_session_id, ++record->sdp_version, hold));
    result = sipua::sipua_call_send_request(record->did, request);
  }
  sipua::sipua_unlock();
  if (result != 0) return result;
  record->hold_state = hold ? engine::kHoldSent : engine::kHoldNone;
  record->slot_state = hold ? engine::SLOT_ON_HOLD : engine::SLOT_ACTIVE;
  return 0;
}

}  // namespace

media_ports choose_ports(int audio_setting, int video_setting) {
  // The mask clears the lowest bit and keeps an even number from 0 to 4094, so default audio ports
  // start between 10500 and 14594 and video ports 1000 higher.
  int seconds = static_cast<int>(std::time(nullptr) & 0xFFE);
  media_ports ports{audio_setting > 0 ? audio_setting : seconds + 10500,
                    video_setting > 0 ? video_setting : seconds + 11500};
  ports.audio = raised_while_used(ports.audio, engine::call_is_any_on_port);
  ports.video = raised_while_used(ports.video, engine::call_is_any_on_vport);
  int in_use = engine::count_calls();
  // From two calls on, both ports move up by two for each call: with three calls, 10500 becomes
  // 10506.
  if (in_use >= 2) {
    ports.audio += 2 * in_use;
    ports.video += 2 * in_use;
  }
  return ports;
}

placed_call place_call(const std::string& to, bool with_offer, int audio_setting, int video_setting,
                       const std::string& from) {
  media_ports ports = choose_ports(audio_setting, video_setting);
  placed_call placed;
  if (sipua::sipua_lock() != 0) return placed;
  osip_message_t* invite = nullptr;
  if (sipua::sipua_call_build_initial_invite(&invite, to.c_str(), from.c_str(), nullptr, "call") == 0) {
    if (with_offer) set_offer(invite, offer_text(ports.audio, engine::call_session_id(), 1, false));
    // Read before the message is handed to the stack for sending.
    placed.call_id = invite->call_id != nullptr && invite->call_id->number != nullptr ? invite->call_id->number : "";
    placed.cid = sipua::sipua_call_send_initial_invite(invite);
  }
  sipua::sipua_unlock();
  placed.slot = engine::call_find_empty_call();
  // A failed send or a full call table leaves no record behind; the caller sees it from cid or
  // slot.
  if (placed.cid <= 0 || placed.slot < 0) return placed;
  call& record = engine::calls[placed.slot];
  std::snprintf(record.call_id_number, sizeof record.call_id_number, "%s", placed.call_id.c_str());
  record.media_audio_port = ports.audio;
  record.media_video_port = ports.video;
  record.slot_state = engine::SLOT_CALLING_OUT;
  record.cid = placed.cid;
  record.sdp_version = 1;
  return placed;
}

// Completes the 200 from the peer's offer. A result of -2 makes it carry our own offer instead,
// and -2 is still returned although the 200 went out. On any other failure the unsent answer is
// freed here, a 415 goes out and the result is -1.
int answer_call(call* record) {
  if (record == nullptr || sipua::sipua_lock() != 0) return -1;
  osip_message_t* answer = nullptr;
  int result = sipua::sipua_call_build_answer(record->tid, 200, &answer);
  if (result == 0) {
    std::string audio = engine::default_audio_codec_order();
    std::string video = engine::default_video_codec_order(125);
    result = engine::sdp_complete_200ok(record, answer, audio.c_str(), video.c_str());
    if (result == -2)
      set_offer(answer, offer_text(record->media_audio_port > 0 ? record->media_audio_port : 10500,
                                   engine::call_session_id(), 1, false));
    if (result == 0 || result == -2) {
      sipua::sipua_call_send_answer(record->tid, 200, answer);
    } else {
      osip_message_free(answer);
      sipua::sipua_call_send_answer(record->tid, 415, nullptr);
      result = -1;
    }
  }
  sipua::sipua_unlock();
  return result;
}

// The record is removed only when the stack accepted the termination, so after a failure the call
// can still be found by its cid.
int terminate_call(int cid) {
  call* record = engine::call_locate_call_by_cid(cid);
  if (record == nullptr || sipua::sipua_lock() != 0) return -1;
  int result = sipua::sipua_call_terminate(record->cid, record->did);
  sipua::sipua_unlock();
  if (result == 0) engine::call_remove(record);
  return result;
}

int hold_line(call* record) { return reinvite(record, true); }

int unhold_line(call* record) { return reinvite(record, false); }

}  // namespace calls_test
