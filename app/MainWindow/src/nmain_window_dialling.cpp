// Dialling from the main window: the dial line, the dial entry of other programs with its postponed actions, the
// call and hang-up buttons, forwarding, voice mail and calls to local-network peers.
#include <QApplication>
#include <QStackedWidget>

#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "contacts/split_number.h"
#include "engine/calls/calls.h"
#include "phone/corrected_number.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// Numbers are resolved here to an account and a line, then dialled, left on the line for editing,
// or kept for later. CallTheNumberUseServer only prepares the dial line; AnswerCallPressed starts
// the call, so callers that want an immediate call use both in that order. Requests that find no
// logged account wait in iPostponedActions, and CheckPostponedActions replays them when
// postponed_timer_ fires. Each replay passes the postponed flag, which stops it from queuing or
// announcing itself again.
bool is_logged(const QString& account) {
  if (account.isEmpty()) return false;
  for (const phone::ServerPtr& server : phone::NSIP::LoggedServers())
    if (server->isEqualTo(QVariant(account))) return true;
  return false;
}

constexpr int kReplayDelayMs = 1000;

}  // namespace

void NMainWindow::set_up_dialling() {
  // A burst of logging changes replays the postponed actions once, a second after the last.
  postponed_timer_.setSingleShot(true);
  postponed_timer_.setInterval(kReplayDelayMs);
  connect(&postponed_timer_, &QTimer::timeout, this, &NMainWindow::CheckPostponedActions);
}

void NMainWindow::bring_phone_to_front() {
  if (iWindow != nullptr) {
    iWindow->show();
    iWindow->raise();
    iWindow->activateWindow();
  }
  select_tab(0);
}

// Fills the dial line without calling. True means the line was given the logged account; false
// means there was no line, or the number was written but its server is not logged. Callers such as
// CallTheNumber treat false as "not dialled".
bool NMainWindow::CallTheNumberUseServer(const QString& number, const QString& server) {
  phone::NLine* line = iLines->GetDialLine();
  if (line == nullptr) return false;
  bring_phone_to_front();
  iLines->SetState(phone::LnStateDialing, nullptr, *line);
  const bool on_account = line->SetServerIfLogged(server, true);
  QString dial = number;
  // Keeps the destination when no account matches: number 12 with server pbx becomes "12@pbx".
  // With an account the bare number is enough.
  if (!on_account && !server.isEmpty()) dial += QLatin1Char('@') + server;
  line->setValue(dial, QStringLiteral("dial"));
  return on_account;
}

void NMainWindow::CallTheComposedNumber(const QString& text) {
  QString number;
  QString server;
  // The text is split only if its server part is a logged account. Otherwise it goes whole with an
  // empty server, so no second "@" part is appended.
  if (contacts::SplitNumber(text, &number, &server) && is_logged(server)) {
    CallTheNumberUseServer(number, server);
  } else {
    CallTheNumberUseServer(text, QString());
  }
}

// True means the number reached an account's line; false covers both a request just queued and a
// replay that failed, so it does not mean the request was lost.
bool NMainWindow::CallTheNumber(const QString& number, const QString& name, bool postponed) {
  const phone::ServerList logged = phone::NSIP::LoggedServers();
  if (!logged.isEmpty()) {
    QString part;
    QString server;
    // A number that names no server goes to the first logged account.
    if (!contacts::SplitNumber(number, &part, &server)) server = logged.first()->text(QStringLiteral("address"));
    if (CallTheNumberUseServer(part, server)) {
      if (name == QLatin1String(kDialNotCall)) {
        QString abid;
        iAB->NameForNumber(number, abid);
        return true;
      }
      // CallTheNumberUseServer has put the line into the dialling state, which is the state that
      // makes AnswerCallPressed place a call.
      AnswerCallPressed();
      SendEventToGrowlWithImage(WindowText("GrowlICalA"), WindowText("GrowliCal"),
                                WindowText("GrowliCalCall").arg(name), picture_path(QStringLiteral("call_on_time")));
      return true;
    }
  }
  // On a replay the caller still holds the action and puts it back itself; queuing here as well
  // would double it.
  if (postponed) return false;
  iPostponedActions.push_back(NPostponedAction::CallActionWithNumber(number, name));
  SendEventToGrowlWithImage(WindowText("GrowlICalA"), WindowText("GrowliCal"), WindowText("GrowliCalCantCall"),
                            picture_path(QStringLiteral("action_delay")));
  return false;
}

bool NMainWindow::SmsTheNumber(const QString& number, const QString& name, const QString& body, bool postponed) {
  // Unlike CallTheNumber, this does not look at the logged accounts: the address book's answer
  // alone decides between sent and queued.
  if (iAB->SmsTheNumber(number, body)) {
    SendEventToGrowlWithImage(WindowText("GrowlICalA"), WindowText("GrowliCal"), WindowText("GrowliCalSms").arg(name),
                              picture_path(QStringLiteral("sms_on_time")));
    return true;
  }
  if (postponed) return false;
  iPostponedActions.push_back(NPostponedAction::SmsActionWithNumber(number, name, body));
  SendEventToGrowlWithImage(WindowText("GrowlICalA"), WindowText("GrowliCal"), WindowText("GrowliCalCantSms"),
                            picture_path(QStringLiteral("action_delay")));
  return false;
}

void NMainWindow::CheckPostponedActions() {
  if (phone::NSIP::LoggedServers().isEmpty()) return;
  // The replays may queue nothing new (they run with the postponed flag), so the list is walked as it stands.
  std::vector<NPostponedAction> pending;
  // The swap empties the member, so actions that fail can be appended to it without disturbing the
  // loop, and they keep their order.
  pending.swap(iPostponedActions);
  for (const NPostponedAction& action : pending) {
    bool done = false;
    const QString server = action.Server();
    // An action bound to a server waits for that account, while one without a server may go
    // through any. With actions for A and B and only A logged, A's is tried and B's goes straight
    // back.
    if (server.isEmpty() || is_logged(server)) {
      if (action.Type() == NPostponedAction::kMessage) {
        done = SmsTheNumber(action.Number(), action.Name(), action.Body(), true);
      } else if (action.Type() == NPostponedAction::kCall) {
        done = CallTheNumber(action.Number(), action.Name(), true);
      }
    }
    if (!done) iPostponedActions.push_back(action);
  }
}

QString NMainWindow::UseCallForwardFor(const QString& number) const {
  if (!defaults_->boolean(QStringLiteral("useForward"))) return {};
  QString forward = defaults_->string(QStringLiteral("forwardNumber"));
  // Forwarding a number to itself would only dial it twice over, so an equal number counts as no
  // forwarding. The comparison is on the text as typed, before any correction.
  if (forward.isEmpty() || forward == number) return {};
  return forward;
}

// One button, three outcomes by the current line's state: a dialling line is called, a ringing
// line is answered by selecting it, and in other states the last dialled number is fetched.
void NMainWindow::AnswerCallPressed() {
  phone::NLine* line = iLines->CurrentLine();
  if (line != nullptr && line->callId() > 0) {
    // Our 200 then offers no telephone events.
    if (call* record = engine::call_locate_call_by_cid(line->callId())) record->telephone_event = 0;
  }
  if (line != nullptr && line->Id() > 0 && line->State() == phone::LnStateDialing) {
    // Editing must end before the dial text is read on the next line.
    iLines->EndEdit();
    const QString typed = line->text(QStringLiteral("dial"));
    const QString forward = UseCallForwardFor(typed);
    line->setPCallForwardUser(phone::CorrectedNumber(typed, false, *defaults_));
    // The line calls the forward number; once that answers, it is sent on to the typed number.
    line->setPCallForward(forward.isEmpty() ? QString() : phone::CorrectedNumber(typed, *defaults_));
    // With typed number 100 and forward number 200, the line now dials 200 and keeps the corrected
    // 100 in pCallForward. The test is on the corrected text, so if correction leaves nothing, the
    // typed number is dialled directly.
    if (!line->pCallForward().isEmpty()) {
      line->setValue(forward, QStringLiteral("dial"));
      line->setValue(WindowText("CallFwd"), QStringLiteral("name1"));
    }
    call_actions_->DialAtLine(*line);
    return;
  }
  if (line != nullptr && line->Id() > 0 && line->State() == phone::LnStateRinging) {
    line->setValue(false, QStringLiteral("isVideoCall"));
    iLines->SelectLine(*line);
    return;
  }
  const QVariantList dialled = iCalls->LastNumbers(0);
  // This normally just fills the dial line, so a second press places the call. A local-network
  // peer is the exception, since CallAnyServer calls at once.
  if (!dialled.isEmpty()) CallLastNumberFromMenu(dialled.first().toMap());
}

void NMainWindow::HangUpPressed() {
  StopRecording();
  phone::NLine* line = iLines->LineToHangUp();
  if (line == nullptr) {
    iLines->HangUpConference();
    return;
  }
  // Id 0 is treated as no usable line, as in AnswerCallPressed.
  if (line->Id() == 0) return;
  // The count is taken before hanging up, so 1 means that this is the last call and the view can
  // leave the call panel.
  if (iLines->NumberOfCalls() <= 1) ChangeViewIntoKey(1);
  phone::NLine* hung = line;
  bool done = true;
  if (phone::NLine::StateIsBusy(line->State())) {
    // A pending line gives up the call that waits on it, not its own.
    if (line->State() == phone::LnStatePending) hung = line->RingingLine();
    if (hung == nullptr) return;
    // A busy line must have its call ended first; if that reports false, the line keeps its state.
    // A line that is not busy has no call to end and goes straight to Off.
    done = call_actions_->HangUpLine(*hung);
  }
  if (done) iLines->SetState(phone::LnStateOff, nullptr, *hung);
}

void NMainWindow::CallLastNumberFromMenu(const QVariantMap& entry) {
  const QString number = entry.value(QStringLiteral("number")).toString();
  const QString server = entry.value(QStringLiteral("server")).toString();
  // kP2PNumber is a marker in the history, not something to dial: for such entries the name field
  // holds whom to call.
  if (number == QLatin1String(kP2PNumber)) {
    CallAnyServer(entry.value(QStringLiteral("name")).toString(), server);
  } else {
    CallTheNumberUseServer(number, server);
  }
}

void NMainWindow::CallAnyServer(const QString& number, const QString& address) {
  if (number.isEmpty() || address.isEmpty()) return;
  const phone::ServerPtr peer = iSIP->CreateP2PLocalServer(address);
  if (peer == nullptr) return;
  iSIP->AddServer(peer);
  phone::NLine* line = iLines->GetDialLine();
  if (line == nullptr) return;
  select_tab(0);
  iLines->SetState(phone::LnStateReady, nullptr, *line);
  iLines->SetState(phone::LnStateDialing, nullptr, *line);
  line->setValue(number, QStringLiteral("dial"));
  // The peer is handed over explicitly, so the call does not depend on a logged account.
  call_actions_->CallAnyServer(*line, peer);
}

void NMainWindow::CallVoicemail() {
  phone::NLine* line = iLines->GetDialLine();
  const phone::ServerPtr server = line != nullptr ? line->Server() : nullptr;
  // Without a line or a server this stays empty and leads to the same offer as an account that has
  // no number set.
  const QString voice_mail = server != nullptr ? server->text(QStringLiteral("voiceMailNumber")) : QString();
  if (!voice_mail.isEmpty()) {
    CallTheNumberUseServer(voice_mail, QString());
    AnswerCallPressed();
    return;
  }
  if (iAlert->DisplayMessage("VMMessage", "VMInfo")) {
    iAlert->SetTag(1);
    iAlert->SetButton1("SMSabt", "BtnSet");
    // Remembered only when the alert really appeared, for use when its button is pressed. It may
    // be null.
    voice_mail_account_ = server;
  }
  // Gives back a dial line on which nothing was typed; a number already entered is left alone.
  if (line != nullptr && line->text(QStringLiteral("dial")).isEmpty()) HangUpPressed();
}

void NMainWindow::VoiceMailAlertButtonPressed(int button_tag) {
  if (button_tag == 2 && define_vm_for_server_) define_vm_for_server_(voice_mail_account_);
  // Cleared for every button, so a later alert cannot act on an old account.
  voice_mail_account_.reset();
}

void NMainWindow::IncommingCallNoticication() {
  select_tab(0);
  // In Qt a duration of 0 keeps the alert going until the window becomes active.
  if (iWindow != nullptr) QApplication::alert(iWindow.get(), 0);
}

void NMainWindow::FollowCallState(bool up) {
  if (!defaults_->boolean(QStringLiteral("autoPanelSwitch"))) return;
  ChangeViewIntoKey(up ? 2 : 1);
  SetCallViewButtonsState();
  if (!up) StopRecording();
}

}  // namespace app
