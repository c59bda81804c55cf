// Our SDP answers: in the 200 to an incoming INVITE, and in an ACK or the 200 to a re-INVITE.
#include <cstdio>
#include <memory>

#include "engine/calls/calls.h"
#include "engine/calls/phone_globals.h"
#include "engine/calls/sdp.h"
#include "engine/calls/sound_participants.h"
#include "engine/media/settings/media_settings.h"
#include "sdp/sdp_answer_text.h"
#include "sdp/sdp_lines.h"
#include "sipua/sipua.h"

namespace engine {
namespace {

// Writes our SDP answers and keeps the chosen values in the call record. The 200 path fetches the
// offer by the call's did, picks a session id and ports, and stores them. The ACK and re-INVITE
// path gets its offer from the caller and reuses the stored id, version and audio port, so it
// relies on these having been set before. Both touch the record only after the body is on the
// message, so a failed answer leaves the record as it was.
struct sdp_deleter {
  void operator()(sdp_message_t* sdp) const { sdp_message_free(sdp); }
};
using sdp_holder = std::unique_ptr<sdp_message_t, sdp_deleter>;

bool held_by_us(const call* record) { return record->hold_state == kHoldSent; }

// A peer that holds us sends only, so we answer receive-only from our own address (RFC 3264 6.1); our own hold
// sends only, towards no address.
const char* direction_line(const call* record) {
  if (held_by_us(record)) return kSendOnlyLine;
  return record->hold_state == kHoldByPeer ? kRecvOnlyLine : kSendRecvLine;
}

// Without our hold the result points into `local`, so that string must outlive its use.
const char* session_address(const call* record, const std::string& local) {
  return held_by_us(record) ? kHoldAddress : local.c_str();
}

// The port of the audio line in an ACK or a re-INVITE's 200, with the lines the media engine's log expects.
int message_audio_port(int base, int reinvite) {
  int participants = os_sound_count_participants();
  if (participants < 2) {
    std::printf("sound participants = 0\n");
    return base;
  }
  std::printf(reinvite != 0 ? "reinvite true\n" : "reinvite false\n");
  // An ACK moves up one port pair per participant: base 20000 with 3 participants gives 20006,
  // while a re-INVITE's 200 keeps 20000.
  return reinvite != 0 ? base : base + 2 * participants;
}

}  // namespace

int sdp_complete_200ok(call* record, osip_message_t* answer, const char* audio_order, const char* video_order) {
  if (record == nullptr || answer == nullptr) return -1;
  sdp_holder offer(sipua::sipua_get_remote_sdp(record->did));
  if (offer == nullptr) return -2;
  int session_id = call_session_id();
  const osip_uri_t* to = answer->to != nullptr ? answer->to->url : nullptr;
  const std::string local = local_address_for(uri_user(to), uri_host(to));
  int participants = os_sound_count_participants();
  // Each participant shifts both ports by 2, one RTP and RTCP pair: 10600 with 3 participants
  // becomes 10606.
  answer_plan plan{.audio_order = audio_order,
                   .video_order = video_order,
                   .audio_port = identity_port_or(uri_user(to), default_audio_port()) + 2 * participants,
                   .video_port = default_video_port() + 2 * participants,
                   .answer_video = record->video_wanted == 1,
                   .omit_video = false,
                   .direction_line = direction_line(record),
                   .telephone_event = record->telephone_event == 1};
  answer_outcome outcome;
  const std::string media = media_answers(offer.get(), plan, outcome);
  if (outcome.audio_failed) return -1;
  if (set_sdp_body(answer, session_part(session_id, session_id + 1, session_address(record, local)) + media) != 0) {
    return -1;
  }
  record->sdp_session_id = session_id;
  record->sdp_version = session_id + 1;
  record->media_audio_port = plan.audio_port;
  // Without answered video the earlier video ports stay in the record.
  if (outcome.video_answered) {
    record->media_video_port = plan.video_port;
    record->local_video_port = plan.video_port;
  }
  // These globals are not per call: sdp_append_video_offer later reads currentVideoCodec to choose
  // what it offers. A 0 keeps the earlier choice.
  if (outcome.video_codec != 0) {
    sessionVideoCodec = outcome.video_codec;
    currentVideoCodec = outcome.video_codec;
  }
  return 0;
}

int sdp_complete_message(call* record, const sdp_message_t* offer, osip_message_t* message, int reinvite,
                         const char* audio_order, const char* video_order) {
  if (record == nullptr || offer == nullptr || message == nullptr) return -1;
  const char* user = uri_user(message->to != nullptr ? message->to->url : nullptr);
  const std::string local = local_address_for(user, uri_host(message->req_uri));
  int base = record->media_audio_port;
  if (base == 0) {
    std::printf("create port !\n");
    base = default_audio_port();
  }
  // Video is never negotiated here: its lines get port 0, or are left out of a re-INVITE's 200
  // when the call wants video. Telephone events keep their default of true.
  answer_plan plan{.audio_order = audio_order,
                   .video_order = video_order,
                   .audio_port = message_audio_port(identity_port_or(user, base), reinvite),
                   .video_port = 0,
                   .answer_video = false,
                   .omit_video = reinvite != 0 && record->video_wanted == 1,
                   .direction_line = direction_line(record)};
  answer_outcome outcome;
  const std::string media = media_answers(offer, plan, outcome);
  if (outcome.audio_failed) return -1;
  const std::string session = session_part(record->sdp_session_id, record->sdp_version, session_address(record, local));
  if (set_sdp_body(message, session + media) != 0) return -1;
  // The base is stored, not the shifted port, so that the offset for participants does not add up
  // over repeated messages.
  record->media_audio_port = base;
  return 0;
}

}  // namespace engine
