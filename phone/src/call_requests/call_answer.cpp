// NSIPCommands: the 200 with our SDP to an incoming call, or the 400 or 415 that takes its place.
#include "call_requests/call_answer.h"

#include <osipparser2/osip_parser.h>

#include <string>

#include "call_requests/call_offer.h"
#include "engine/calls/calls.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/sdp.h"
#include "phone/nline.h"
#include "phone/nsip_commands.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

constexpr int kOrderBufferSize = 512;
// The result of sdp_complete_200ok that send_answer does not refuse at once: AttachSDP then puts
// an offer of our own into the 200.
constexpr int kNoSdpInInvite = -2;

// An order text as the engine reads it: at most what its 512-byte buffer holds.
std::string bounded_order(std::string order) {
  // One byte stays free for the terminating zero: an order of 600 characters is cut to 511, one of
  // 511 stays whole.
  if (order.size() >= kOrderBufferSize) order.resize(kOrderBufferSize - 1);
  return order;
}

// The 200, or 415 in its place (lock held): true when the 200 went out.
bool send_answer(call& record, osip_message_t* answer, const NServer* server) {
  const std::string audio =
      bounded_order(server != nullptr ? server->getCodecOrder() : engine::default_audio_codec_order());
  const std::string video =
      bounded_order(server != nullptr ? server->getVideoCodecOrder(125) : engine::default_video_codec_order(125));
  const int completed = engine::sdp_complete_200ok(&record, answer, audio.c_str(), video.c_str());
  // AttachSDP runs only for the no-SDP result. Any other nonzero result, or a failed AttachSDP,
  // falls through to the 415.
  if (completed == 0 || (completed == kNoSdpInInvite && NSIPCommands::AttachSDP(answer, &record, server))) {
    sipua::sipua_call_send_answer(record.tid, 200, answer);
    return true;
  }
  // The 415 goes out without a message of ours, so the prepared 200 is still ours to free.
  osip_message_free(answer);
  sipua::sipua_call_send_answer(record.tid, 415, nullptr);
  return false;
}

}  // namespace

AnswerOutcome answer_call(const NLine* line) {
  if (line == nullptr || line->State() != LnStateRinging) return AnswerOutcome::NotSent;
  const NServer* server = line->Server().get();
  set_media_globals(server);
  call* record = engine::call_locate_call_by_cid(line->callId());
  if (record == nullptr) return AnswerOutcome::NotSent;
  // Held until the return, so that building the 200 and sending it, or its replacement, happen
  // under one lock.
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return AnswerOutcome::NotSent;
  osip_message_t* answer = nullptr;
  // The caller still gets a final answer when no 200 can be built.
  if (sipua::sipua_call_build_answer(record->tid, 200, &answer) != 0) {
    sipua::sipua_call_send_answer(record->tid, 400, nullptr);
    return AnswerOutcome::Refused;
  }
  return send_answer(*record, answer, server) ? AnswerOutcome::Sent : AnswerOutcome::Refused;
}

// Refused and NotSent both become -1. Code that must know whether the call is over uses
// answer_call instead.
int NSIPCommands::AnswerCall(const NLine* line) { return answer_call(line) == AnswerOutcome::Sent ? 0 : -1; }

// Runs with the stack's lock already held by send_answer. The record's port changes only once the
// offer is in the message, so a false result leaves the record as it was.
bool NSIPCommands::AttachSDP(osip_message_t* answer, call* record, const NServer* server) {
  if (answer == nullptr || record == nullptr || answer->from == nullptr || answer->from->url == nullptr ||
      answer->from->url->host == nullptr)
    return false;
  const osip_uri_t* from = answer->from->url;
  const int rtp_port = server != nullptr ? static_cast<int>(server->number(QStringLiteral("rtpPort"))) : 0;
  int port = rtp_port != 0 ? rtp_port : engine::default_audio_port();
  const int in_use = engine::count_calls();
  // With rtpPort 5000, one call in use keeps 5000, and three give 5006. The steps are even because
  // RTP conventionally takes the even port and RTCP the odd one above it.
  if (in_use > 1) port += 2 * in_use;
  OfferValues offer;
  offer.session_id = engine::call_session_id();
  offer.version = record->sdp_version;
  offer.local = local_address(QString::fromUtf8(from->username != nullptr ? from->username : ""), from->host);
  offer.audio_port = port;
  set_media_globals(server);
  if (attach_offer(answer, offer_text(server, offer)) != 0) return false;
  record->media_audio_port = port;
  return true;
}

}  // namespace phone
