// NSIPCallActions, NSIP(_calls): dialling, answering, hanging up and the call button of a line.
#include "phone/nsip_call_actions.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QtDebug>

#include "call_requests/call_answer.h"
#include "engine/calls/call_handlers.h"
#include "engine/calls/calls.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/line_keys.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone/nsip_commands.h"
#include "platform/user_defaults.h"
#include "support/notice_texts.h"

namespace phone {

namespace {

// The history's number of a dialled call: the forward target, else its user, else the number.
QString hard_number(const NLine& line) {
  QString number = line.text(line_key::kDial);
  if (!line.pCallForward().isEmpty()) number = line.pCallForward();
  if (!line.pCallForwardUser().isEmpty()) number = line.pCallForwardUser();
  return number;
}

// The connection-type code the main window gets when a call of that type is resumed; 0 for none.
int connection_type_code(int type) {
  constexpr int kCodes[] = {204, 202, 203, 205};
  return type >= 0 && type < 4 ? kCodes[type] : 0;
}

}  // namespace

NSIPCallActions::NSIPCallActions(NSIP& manager, NCalls* calls, const platform::UserDefaults& defaults, Seams seams,
                                 QObject* parent)
    : QObject(parent), manager_(manager), calls_(calls), defaults_(defaults), seams_(seams) {}

ServerList NSIPCallActions::LoggedServers() const { return NSIP::LoggedServers(); }

void NSIPCallActions::RemoveLocalServers() { manager_.RemoveLocalServers(); }

void NSIPCallActions::RegisterForLoggingChangeNotification(QObject* target) {
  manager_.RegisterForLoggingChangeNotification(target);
}

void NSIPCallActions::set_state(int state, const ServerPtr& server, NLine& line) {
  if (lines_ != nullptr)
    lines_->SetState(state, server, line);
  else
    line.SetState(state, server);
}

void NSIPCallActions::restart_sound() {
  if (manager_.Phone() != nullptr) manager_.Phone()->RestartAD();
}

void NSIPCallActions::DialAtLine(NLine& line) {
  restart_sound();
  set_state(LnStateCalling, nullptr, line);
  const QString dialled = line.text(line_key::kDial);
  QString abid;
  const QString name = seams_.names != nullptr ? seams_.names->NameForNumber(dialled, abid) : QString();
  if (!name.isEmpty() && line.text(line_key::kName1) != platform::TextFor(NoticeTexts(), "CallFwd"))
    line.setValue(name, line_key::kName1);
  const int cid = NSIPCommands::Call(&line, false, QString());
  if (cid <= 0) {
    set_state(LnStateOff, nullptr, line);
    qInfo("Connecting error.1");
    return;
  }
  line.setValue(cid, line_key::kCallId);
  const ServerPtr& server = line.Server();
  auto row = std::make_shared<NCRow>(name, hard_number(line),
                                     server != nullptr ? server->text(QStringLiteral("address")) : QString(), abid,
                                     server != nullptr ? server->text(QStringLiteral("alias")) : QString());
  row->SetReferredBy(line.text(line_key::kReferredBy));
  line.SetTempLastCall(row);
  if (calls_ != nullptr) calls_->AddCall(row, NCalls::Dialled);
}

bool NSIPCallActions::CallAnyServer(NLine& line, const ServerPtr& peer) {
  if (peer == nullptr) return false;
  restart_sound();
  if (seams_.window != nullptr) seams_.window->EndEditing();
  set_state(LnStateCalling, peer, line);
  const int cid = NSIPCommands::Call(&line, true, peer->text(QStringLiteral("address")));
  if (cid <= 0) {
    qInfo("Connecting error.2");
    return false;
  }
  line.setValue(cid, line_key::kCallId);
  auto row =
      std::make_shared<NCRow>(line.text(line_key::kDial), QString::fromLatin1(NCRow::kLocalPeerNumber),
                              peer->text(QStringLiteral("address")), QString(), peer->text(QStringLiteral("alias")));
  line.SetTempLastCall(row);
  if (calls_ != nullptr) calls_->AddCall(row, NCalls::Dialled);
  return true;
}

void NSIPCallActions::AnswerCall(NLine& line) {
  // Going Connected selects a line not selected yet while it still rings, and selecting a ringing line answers it:
  // the stack would refuse that second answer, and the refusal would end the call just answered.
  if (answering_ == &line) return;
  restart_sound();
  // A refused call (400, 415) is over; one not answered for a busy lock keeps ringing for another press.
  switch (answer_call(&line)) {
    case AnswerOutcome::Sent: {
      const QScopedValueRollback<NLine*> answering(answering_, &line);
      set_state(LnStateConnected, nullptr, line);
      break;
    }
    case AnswerOutcome::Refused:
      set_state(LnStateOff, nullptr, line);
      break;
    case AnswerOutcome::NotSent:
      break;
  }
}

void NSIPCallActions::AcceptCall(NLine& line) {
  if (manager_.Phone() != nullptr) manager_.Phone()->StopPlayingFile();
  SetCodecForLine(line);
  if (!defaults_.boolean(setting::kAdvAutoACK)) return;
  QTimer::singleShot(kAutoAckDelayMs, this, [this, target = QPointer<NLine>(&line)] {
    if (target != nullptr) AutoACK(*target);
  });
}

void NSIPCallActions::AutoACK(NLine& line) {
  const call* record = engine::call_locate_call_by_cid(line.callId());
  if (record == nullptr) return;
  sipua::sipua_event event{};
  event.type = sipua::SIPUA_CALL_ACK;
  event.did = record->did;
  event.cid = line.callId();
  const ServerPtr& server = line.Server();
  const std::string audio = server != nullptr ? server->getCodecOrder() : NServer().getCodecOrder();
  const std::string video = server != nullptr ? server->getVideoCodecOrder(125) : NServer().getVideoCodecOrder(125);
  engine::call_ack(&event, audio.c_str(), video.c_str());
}

bool NSIPCallActions::HangUpLine(NLine& line) {
  const call* record = engine::call_locate_call_by_cid(line.callId());
  if (record != nullptr && record->ext_mode != 0) engine::call_clear_ext_mode(-1);
  // Once the line goes Off nothing is left to tell the transferor that its target's call was given up.
  if (seams_.transfer != nullptr)
    seams_.transfer->ReferCallEnded(line, QStringLiteral("SIP/2.0 487 Request Terminated"));
  NSIPCommands::TerminateCall(&line);
  // Ended also when there was no call to end.
  const bool ended = engine::call_locate_call_by_cid(line.callId()) == nullptr;
  engine::NPhone* phone = manager_.Phone();
  if (phone != nullptr) phone->StopPlayingFile();
  if (phone != nullptr && engine::count_calls() == 0 && phone->SoundDevice() != nullptr)
    phone->SoundDevice()->StopRendering();
  return ended;
}

void NSIPCallActions::LineButtonPressedForLine(NLine& line) {
  engine::call_clear_ext_mode(-1);
  switch (line.State()) {
    case LnStateRinging:
      AnswerCall(line);
      break;
    case LnStateCalling:
      HangUpLine(line);
      set_state(LnStateOff, nullptr, line);
      break;
    case LnStateConnected:
    case LnStatePending:
      // A hold refused while an INVITE of the call is pending leaves the line as it is.
      if (NSIPCommands::HoldLine(&line) != sipua::SIPUA_WRONG_STATE) set_state(LnStateHolded, nullptr, line);
      break;
    case LnStateHolded:
      resume(line);
      break;
    default:
      break;
  }
}

void NSIPCallActions::resume(NLine& line) {
  const call* record = engine::call_locate_call_by_cid(line.callId());
  // A call the peer put on hold is the peer's to resume.
  if (record != nullptr && record->slot_state == engine::SLOT_ON_HOLD && record->hold_state != engine::kHoldSent)
    return;
  // A resume refused while an INVITE of the call is pending leaves the line held.
  if (NSIPCommands::UnHoldLine(&line) == sipua::SIPUA_WRONG_STATE) return;
  if (seams_.window != nullptr) seams_.window->StartRemoteVideoAnimation();
  set_state(LnStateConnected, nullptr, line);
  const int code = connection_type_code(line.GetConnectionType());
  if (code != 0 && seams_.window != nullptr) seams_.window->ChangeConnectionTypeAction2(code, line);
}

}  // namespace phone
