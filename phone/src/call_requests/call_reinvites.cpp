// NSIPCommands: the hold and resume re-INVITEs in a call's dialog.
#include <osipparser2/osip_parser.h>

#include "call_requests/call_offer.h"
#include "engine/calls/calls.h"
#include "phone/nline.h"
#include "phone/nsip_commands.h"
#include "requests/stack_lock.h"

namespace phone {

namespace {

constexpr int kDefaultH264Payload = 125;

// The re-INVITE with the record's session and a raised version (RFC 3264 section 8: changed content needs a new
// version, else the peer may keep its old view): the send result, the stack's busy result, or -1.
int send_reinvite(const NLine& line, call& record, bool hold) {
  const NServer* server = line.Server().get();
  StackLock lock(StackLock::kRequestTries);
  if (!lock.held()) return -1;
  osip_message_t* request = nullptr;
  const int built = sipua::sipua_call_build_request(record.did, "INVITE", &request);
  // A pending INVITE of the call refuses the re-INVITE (RFC 3261 14.1): that one is not overlapped.
  if (built == sipua::SIPUA_WRONG_STATE) return built;
  if (built != 0) return -1;
  OfferValues offer;
  offer.session_id = record.sdp_session_id;
  offer.version = ++record.sdp_version;
  const QString user = server != nullptr ? server->text(QStringLiteral("user")) : QString();
  offer.local = local_address(user, request_host(request));
  offer.hold = hold;
  offer.audio_port = record.local_audio_port;
  if (!hold && record.video_active == 1) {
    offer.video_port = record.local_video_port;
    offer.h264_payload = record.h264_payload > 0 ? record.h264_payload : kDefaultH264Payload;
  }
  set_media_globals(server);
  if (attach_offer(request, offer_text(server, offer)) != 0) {
    osip_message_free(request);
    return -1;
  }
  return sipua::sipua_call_send_request(record.did, request);
}

// Sends the hold or resume re-INVITE and records the call's new state: as HoldLine.
int change_hold(const NLine* line, bool hold) {
  call* record = line != nullptr ? engine::call_locate_call_by_cid(line->callId()) : nullptr;
  if (record == nullptr) return -1;
  const int sent = send_reinvite(*line, *record, hold);
  if (sent == -1 || sent == sipua::SIPUA_WRONG_STATE) return sent;
  record->hold_state = hold ? engine::kHoldSent : engine::kHoldNone;
  record->slot_state = hold ? engine::SLOT_ON_HOLD : engine::SLOT_ACTIVE;
  return sent;
}

}  // namespace

int NSIPCommands::HoldLine(const NLine* line) { return change_hold(line, true); }

int NSIPCommands::UnHoldLine(const NLine* line) { return change_hold(line, false); }

}  // namespace phone
