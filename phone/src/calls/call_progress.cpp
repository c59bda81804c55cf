// NSIPCallEvents: the call rows of the dispatch, the answers to our own INVITEs (ring-back, connected, failure
// display and tone), the caller's ACK and the end of a call.
#include <QPointer>
#include <QTimer>

#include "call_requests/call_offer.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/media/settings/media_settings.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone/nsip_call_events.h"
#include "platform/user_defaults.h"

namespace phone {

namespace {

constexpr float kRingBackRepeat = 1.0F;
constexpr float kOnce = 0.0F;
constexpr int kVideoOrderH264 = 125;

}  // namespace

NSIPCallEvents::NSIPCallEvents(NSIP& manager, NSIPCallActions& actions, NLines& lines, NPreferences& preferences,
                               const platform::UserDefaults& defaults, Seams seams, QObject* parent)
    : QObject(parent),
      manager_(manager),
      actions_(actions),
      lines_(lines),
      preferences_(preferences),
      defaults_(defaults),
      seams_(seams) {}

// Without an account the default orders are used. The strings are returned by value and live in
// call_event, so the c_str() pointers the handlers pass on stay valid for the whole event.
NSIPCallEvents::Orders NSIPCallEvents::orders_for(const ServerPtr& server) const {
  if (server != nullptr) return {server->getCodecOrder(), server->getVideoCodecOrder(kVideoOrderH264)};
  return {NServer::CodecForOrder(NServer::DefaultAudioCodecOrder()),
          NServer::CodecForOrder(NServer::DefaultVideoCodecOrder())};
}

// Looks through slots 1 to 5. A cid of 0 or less is turned away first, since it could otherwise
// match a line that has no call and also reports 0.
NLine* NSIPCallEvents::line_for(int cid) const {
  if (cid <= 0) return nullptr;
  for (int slot = 1; slot < 6; ++slot) {
    if (lines_.line(slot)->callId() == cid) return lines_.line(slot);
  }
  return nullptr;
}

// Looks up the codec orders and the line once, then hands the event to its handler. The line is
// null when no slot has the event's cid, so the handlers check it before use. Rows that lead into
// the engine's SDP handling set the media globals first, here or in their handler.
void NSIPCallEvents::call_event(const sipua::sipua_event& event, const ServerPtr& server) {
  const Orders orders = orders_for(server);
  NLine* line = line_for(event.cid);
  switch (event.type) {
    case sipua::SIPUA_CALL_INVITE:
      incoming_invite(event, server, orders);
      break;
    case sipua::SIPUA_CALL_REINVITE:
      set_media_globals(server.get());
      Reinvite(event, orders.audio.c_str(), orders.video.c_str(), line);
      break;
    // Only the sound stops here. The line's state and the call's record are left to the later
    // events.
    case sipua::SIPUA_CALL_NOANSWER:
      stop_tone();
      stop_rendering_when_idle();
      break;
    case sipua::SIPUA_CALL_PROCEEDING:
      set_media_globals(server.get());
      engine::call_proceeding(&event);
      break;
    case sipua::SIPUA_CALL_RINGING:
      set_media_globals(server.get());
      ringing(event, line, orders);
      break;
    case sipua::SIPUA_CALL_ANSWERED:
      answered(event, line, server, orders);
      break;
    case sipua::SIPUA_CALL_REDIRECTED:
      set_media_globals(server.get());
      engine::call_redirected(&event);
      break;
    // The three failure classes share one path; failed() looks at the type again to pick the
    // engine's handler.
    case sipua::SIPUA_CALL_REQUESTFAILURE:
    case sipua::SIPUA_CALL_SERVERFAILURE:
    case sipua::SIPUA_CALL_GLOBALFAILURE:
      set_media_globals(server.get());
      failed(event, line);
      break;
    case sipua::SIPUA_CALL_ACK:
      acknowledged(event, line, server, orders);
      break;
    case sipua::SIPUA_CALL_MESSAGE_NEW:
      request_in_call(event, line, server);
      break;
    case sipua::SIPUA_CALL_CLOSED:
      closed(event, line, server);
      break;
    case sipua::SIPUA_CALL_RELEASED:
      // The one event every call ends with, also one the stack gave up for want of a final answer (no answer to the
      // INVITE, or 180 s of provisional ones); answered, failed and hung-up calls told their transferor already.
      if (line != nullptr) ReferCallEnded(*line, QStringLiteral("SIP/2.0 408 Request Timeout"));
      engine::call_closed(&event);
      break;
    default:
      break;
  }
}

void NSIPCallEvents::ringing(const sipua::sipua_event& event, NLine* line, const Orders& orders) {
  // The engine takes the event first, so the record read below is in the state this event left it
  // in.
  engine::call_ringing(&event, orders.audio.c_str(), orders.video.c_str());
  pause_players_later();
  // Only a call still being placed rings back: a line hung up before any answer has nothing left to stop the tone.
  if (line == nullptr || line->callId() < 1 || line->State() != LnStateCalling) return;
  const call* record = engine::call_locate_call_by_cid(line->callId());
  // When the call's media already runs, the far end's own ring-back or announcement may be heard,
  // and the local tone would cover it. Without a record the local tone plays.
  if (record != nullptr && record->media_running == 1)
    stop_tone();
  else
    play_tone("call.wav", kRingBackRepeat, false, QStringLiteral("outputN"), kToneVolume);
}

// The order matters: the engine processes the answer, then a transfer may claim it, and only then
// does the line become connected. The tone stops and a waiting transferor is told after that.
void NSIPCallEvents::answered(const sipua::sipua_event& event, NLine* line, const ServerPtr& server,
                              const Orders& orders) {
  // Read before SetState below changes the state, so an answer on a line already past calling, as
  // to a re-INVITE, does not announce a new call.
  if (line != nullptr && line->State() <= LnStateCalling) emit manager_.CallStateChangeNotification(true);
  set_media_globals(server.get());
  engine::call_answered(&event, orders.audio.c_str(), orders.video.c_str());
  if (line == nullptr) return;
  // A transfer that has turned the line off is finished with it; going on would mark the line
  // connected again.
  if (CallTransferManagement(&event, *line) && line->State() == LnStateOff) return;
  // A held line keeps its state: the answer to a hold re-INVITE must not turn it back to
  // connected.
  if (line->State() != LnStateHolded) {
    // The peer has already answered, so a line that cannot become connected is hung up rather than
    // left with an open call.
    if (lines_.SetState(LnStateConnected, server, *line))
      actions_.SetCodecForLine(*line);
    else
      actions_.HangUpLine(*line);
  }
  stop_tone();
  if (!line->text(line_key::kReferredBy).isEmpty()) refer_result_of_new_call(*line, QStringLiteral("SIP/2.0 200 OK"));
  if (!line->pCallForward().isEmpty()) forward_call(*line);
}

void NSIPCallEvents::failed(const sipua::sipua_event& event, NLine* line) {
  if (event.type == sipua::SIPUA_CALL_REQUESTFAILURE)
    engine::call_requestfailure(&event);
  else if (event.type == sipua::SIPUA_CALL_SERVERFAILURE)
    engine::call_serverfailure(&event);
  else
    engine::call_globalfailure(&event);
  engine::call_clear_ext_mode(-1);
  const osip_message_t* answer = event.response;
  // A missing response or phrase gives an empty reason, and CallFailure then does nothing. For the
  // transferor, status 486 with "Busy Here" becomes "SIP/2.0 486 Busy Here"; without a phrase,
  // trimmed() removes the space left after 486.
  const QString reason =
      answer != nullptr && answer->reason_phrase != nullptr ? QString::fromUtf8(answer->reason_phrase) : QString();
  if (line != nullptr) CallFailure(line, reason);
  // The transferor waits for the outcome of the call we placed for it.
  if (line != nullptr && answer != nullptr && !line->text(line_key::kReferredBy).isEmpty())
    refer_result_of_new_call(*line, QStringLiteral("SIP/2.0 %1 %2").arg(answer->status_code).arg(reason).trimmed());
  // Ends the ring-back before the disconnect tone, which plays once.
  stop_tone();
  play_tone("sit_disconnected.wav", kOnce, false, QStringLiteral("outputN"), kToneVolume);
  stop_rendering_when_idle();
}

// Shows the reason in red on the line, then turns the line off after kFailureShownSeconds. With an
// empty reason no timer starts and the line is left untouched.
void NSIPCallEvents::CallFailure(NLine* line, const QString& reason) {
  if (line == nullptr || reason.isEmpty()) return;
  line->setValue(reason, line_key::kStatus);
  line->setValue(QString(), line_key::kStatusImage);
  line->setValue(static_cast<int>(LineColour::Red), line_key::kStatusColor);
  // The line may be deleted while the timer runs: the QPointer then reads null and the callback
  // returns. With this as context, Qt drops the callback if this object goes first.
  QTimer::singleShot(kFailureShownSeconds * 1000, this, [this, target = QPointer<NLine>(line)] {
    if (target == nullptr) return;
    target->PutLineToOffState(lines_);
    // Without a pressed line button nothing above turns the line off.
    if (target->State() != LnStateOff) set_state(LnStateOff, nullptr, *target);
  });
}

void NSIPCallEvents::acknowledged(const sipua::sipua_event& event, NLine* line, const ServerPtr& server,
                                  const Orders& orders) {
  emit manager_.CallStateChangeNotification(true);
  // The globals and the echo setting are written before call_ack so that they are in place when
  // the engine handles the ACK. Without an account both keep their last values.
  if (server != nullptr) {
    set_media_globals(server.get());
    defaultEchoCancelation = defaults_.boolean(setting::kEchoCancel) ? 1 : 0;
  }
  engine::call_ack(&event, orders.audio.c_str(), orders.video.c_str());
  // Comes after call_ack, so the line's codec is read once the engine has dealt with the ACK.
  if (line != nullptr) actions_.SetCodecForLine(*line);
}

void NSIPCallEvents::closed(const sipua::sipua_event& event, NLine* line, const ServerPtr& server) {
  // Transfer handling sees the event before the engine closes the call and before the line is
  // turned off.
  if (line != nullptr) CallTransferManagement(&event, *line);
  engine::call_closed(&event);
  if (line != nullptr) set_state(LnStateOff, server, *line);
  stop_tone();
  stop_rendering_when_idle();
  // Counted after the line was turned off, so the call just ended is not meant to count. With
  // another call still up, no notification goes out.
  if (lines_.NumberOfCalls() < 1) emit manager_.CallStateChangeNotification(false);
  // Runs for every closed call, also one without a line: a line still marked as transfer target is
  // turned off and unselected.
  if (NLine* target = lines_.GetTransferTargetLine(); target != nullptr) {
    set_state(LnStateOff, nullptr, *target);
    target->Unselect();
  }
}

// Rendering stops only when the engine counts no calls, because stopping it earlier would silence
// a call that still runs. The phone and its sound device may both be absent.
void NSIPCallEvents::stop_rendering_when_idle() {
  engine::NPhone* phone = manager_.Phone();
  if (phone != nullptr && engine::count_calls() == 0 && phone->SoundDevice() != nullptr)
    phone->SoundDevice()->StopRendering();
}

// Drops the result of SetState. Where a refusal matters, as in answered(), lines_ is called
// directly.
void NSIPCallEvents::set_state(int state, const ServerPtr& server, NLine& line) {
  lines_.SetState(state, server, line);
}

void NSIPCallEvents::play_tone(const char* file, float repeat, bool full_path, const QString& device_key,
                               float volume) {
  engine::NPhone* phone = manager_.Phone();
  if (phone == nullptr) return;
  // The device is looked up by its stored name for each tone, so a changed setting applies from
  // the next tone on.
  const uint32_t device = media::NAudioDeviceList::GetDevIdForName(false, defaults_.string(device_key).toStdString());
  phone->PlayFile(file, repeat, full_path, device, volume);
}

void NSIPCallEvents::stop_tone() {
  if (manager_.Phone() != nullptr) manager_.Phone()->StopPlayingFile();
}

}  // namespace phone
