// Dialling's calls from the main window: the dial line, the dial entry of other programs with its postponed actions,
// the call and hang-up buttons, forwarding, voice mail and calls to local-network peers.
#include "dialling.h"

#include <QStackedWidget>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "contacts/split_number.h"
#include "engine/calls/calls.h"
#include "engine/media/settings/setting_keys.h"
#include "phone/corrected_number.h"
#include "phone/line_keys.h"
#include "phone/ncalls.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// Fills the dial line and starts the call as two steps: CallTheNumberUseServer puts the number
// there, and AnswerCallPressed dials what the current line holds. What another program asks for
// and cannot be done yet goes into postponed_, and CheckPostponedActions later puts it through the
// same methods with the postponed flag set. Peers on the local network take a path of their own
// through CallAnyServer, which makes a server for the address and does not look for a login.
bool is_logged(const QString& account) {
  if (account.isEmpty()) return false;
  for (const phone::ServerPtr& server : phone::NSIP::LoggedServers())
    if (server->isEqualTo(QVariant(account))) return true;
  return false;
}

constexpr int kReplayDelayMs = 1000;

}  // namespace

Dialling::Dialling(Services services) : services_(services) {
  postponed_timer_.setSingleShot(true);
  postponed_timer_.setInterval(kReplayDelayMs);
  connect(&postponed_timer_, &QTimer::timeout, this, &Dialling::CheckPostponedActions);
}

void Dialling::bring_phone_to_front() {
  QWidget* window = services_.window.Window();
  window->show();
  window->raise();
  window->activateWindow();
  services_.window.SelectTab(NMainWindow::kPhoneTab);
}

void Dialling::tell_of_dial_entry(const QString& description, const char* picture) {
  const QString path = picture != nullptr ? services_.window.PicturePath(QString::fromLatin1(picture)) : QString();
  services_.window.SendEventToGrowlWithImage(platform::TextFor(WindowTexts(), "GrowlICalA"),
                                             platform::TextFor(WindowTexts(), "GrowliCal"), description, path);
}

// Fills the dial line without calling and returns whether the line now sits on the wanted account.
// False also covers having no line to dial on. Callers that want the call to go out follow with
// AnswerCallPressed.
bool Dialling::CallTheNumberUseServer(const QString& number, const QString& server) {
  phone::NLine* line = services_.lines.GetDialLine();
  if (line == nullptr) return false;
  bring_phone_to_front();
  services_.lines.SetState(phone::LnStateDialing, nullptr, *line);
  const bool on_account = line->SetServerIfLogged(server, true);
  QString dial = number;
  // A server nobody is logged in to stays part of the number: 200 for server X becomes 200@X. With
  // an empty server nothing is added.
  if (!on_account && !server.isEmpty()) dial += QLatin1Char('@') + server;
  line->setValue(dial, phone::line_key::kDial);
  return on_account;
}

void Dialling::CallTheComposedNumber(const QString& text) {
  QString number;
  QString server;
  // The text is split when its server part is a logged-in account. Otherwise it goes on the line
  // whole, and the empty server keeps a second @ part from being added.
  if (contacts::SplitNumber(text, &number, &server) && is_logged(server)) {
    CallTheNumberUseServer(number, server);
  } else {
    CallTheNumberUseServer(text, QString());
  }
}

// Returns true once the number is on a logged-in account's line. With postponed set the caller is
// CheckPostponedActions, which keeps the action itself, so a failure then neither queues it again
// nor posts a notice.
bool Dialling::CallTheNumber(const QString& number, const QString& name, bool postponed) {
  const phone::ServerList logged = phone::NSIP::LoggedServers();
  if (!logged.isEmpty()) {
    QString part;
    QString server;
    if (!contacts::SplitNumber(number, &part, &server)) server = logged.first()->text(QStringLiteral("address"));
    if (CallTheNumberUseServer(part, server)) {
      // kDialNotCall in place of a name asks for the line to be filled and left for the user to
      // start.
      if (name == QLatin1String(NMainWindow::kDialNotCall)) {
        QString abid;
        address_book_->NameForNumber(number, abid);
        return true;
      }
      AnswerCallPressed();
      tell_of_dial_entry(platform::TextFor(WindowTexts(), "GrowliCalCall").arg(name), "call_on_time");
      return true;
    }
  }
  if (postponed) return false;
  postponed_.push_back(NPostponedAction::CallActionWithNumber(number, name));
  tell_of_dial_entry(platform::TextFor(WindowTexts(), "GrowliCalCantCall"), "action_delay");
  return false;
}

bool Dialling::SmsTheNumber(const QString& number, const QString& name, const QString& body, bool postponed) {
  // Trying the address book first and looking at the logins afterwards tells a refusal from a
  // missing login; just the latter is worth queueing.
  if (address_book_->SmsTheNumber(number, body)) {
    tell_of_dial_entry(platform::TextFor(WindowTexts(), "GrowliCalSms").arg(name), "sms_on_time");
    return true;
  }
  // Logged in, the address book refused it: a later login would not send it either.
  if (!phone::NSIP::LoggedServers().isEmpty()) {
    tell_of_dial_entry(platform::TextFor(WindowTexts(), "GrowliCalSmsRefused").arg(name), nullptr);
    return false;
  }
  if (postponed) return false;
  postponed_.push_back(NPostponedAction::SmsActionWithNumber(number, name, body));
  tell_of_dial_entry(platform::TextFor(WindowTexts(), "GrowliCalCantSms"), "action_delay");
  return false;
}

void Dialling::CheckPostponedActions() {
  if (phone::NSIP::LoggedServers().isEmpty()) return;
  // The replays may queue nothing new (they run with the postponed flag), so the list is walked as it stands.
  std::vector<NPostponedAction> pending;
  // Swapping empties postponed_ first, so actions that still have to wait can be put back during
  // the walk, in their old order.
  pending.swap(postponed_);
  for (const NPostponedAction& action : pending) {
    bool done = false;
    const QString server = action.Server();
    // An action that names no server can go out on whichever account is logged in. With A logged
    // in, an action for B stays queued.
    if (server.isEmpty() || is_logged(server)) {
      if (action.Type() == NPostponedAction::kMessage) {
        // Sent or refused, it has been handed over: a login is here.
        SmsTheNumber(action.Number(), action.Name(), action.Body(), true);
        done = true;
      } else if (action.Type() == NPostponedAction::kCall) {
        done = CallTheNumber(action.Number(), action.Name(), true);
      }
    }
    if (!done) postponed_.push_back(action);
  }
}

// Returns the number to call in place of the given one, or an empty string for no forwarding.
// Forwarding a number to itself counts as none.
QString Dialling::UseCallForwardFor(const QString& number) const {
  if (!services_.defaults.boolean(setting::kUseForward)) return {};
  QString forward = services_.defaults.string(setting::kForwardNumber);
  if (forward.isEmpty() || forward == number) return {};
  return forward;
}

// Acts on the current line by its state: a dialing line is called and a ringing one is selected
// with its video flag cleared. Otherwise the first of the last numbers goes on the dial line,
// where a further press can call it; a local peer's entry is called at once.
void Dialling::AnswerCallPressed() {
  phone::NLine* line = services_.lines.CurrentLine();
  if (line != nullptr && line->callId() > 0) {
    // Our 200 then offers no telephone events.
    if (call* record = engine::call_locate_call_by_cid(line->callId())) record->telephone_event = 0;
  }
  if (line != nullptr && line->Id() > 0 && line->State() == phone::LnStateDialing) {
    services_.lines.EndEdit();
    const QString typed = line->text(phone::line_key::kDial);
    const QString forward = UseCallForwardFor(typed);
    line->setPCallForwardUser(phone::CorrectedNumber(typed, false, services_.defaults));
    // The line calls the forward number; once that answers, it is sent on to the typed number.
    line->setPCallForward(forward.isEmpty() ? QString() : phone::CorrectedNumber(typed, services_.defaults));
    // With 200 typed and 300 as the forward number, the line dials 300, keeps the corrected 200 in
    // pCallForward and shows the CallFwd text as its name.
    if (!line->pCallForward().isEmpty()) {
      line->setValue(forward, phone::line_key::kDial);
      line->setValue(platform::TextFor(WindowTexts(), "CallFwd"), phone::line_key::kName1);
    }
    services_.actions.DialAtLine(*line);
    return;
  }
  if (line != nullptr && line->Id() > 0 && line->State() == phone::LnStateRinging) {
    line->setValue(false, phone::line_key::kIsVideoCall);
    services_.lines.SelectLine(*line);
    return;
  }
  const QVariantList dialled = services_.calls.LastNumbers(0);
  if (!dialled.isEmpty()) CallLastNumberFromMenu(dialled.first().toMap());
}

void Dialling::HangUpPressed() {
  services_.window.StopRecording();
  phone::NLine* line = services_.lines.LineToHangUp();
  if (line == nullptr) {
    services_.lines.HangUpConference();
    return;
  }
  if (line->Id() == 0) return;
  // This runs before the state changes, so a call on this line still counts and 1 means that no
  // other call remains.
  if (services_.lines.NumberOfCalls() <= 1) services_.window.ChangeViewIntoKey(1);
  phone::NLine* hung = line;
  bool done = true;
  if (phone::NLine::StateIsBusy(line->State())) {
    // A pending line gives up the call that waits on it, not its own.
    if (line->State() == phone::LnStatePending) hung = line->RingingLine();
    if (hung == nullptr) return;
    done = services_.actions.HangUpLine(*hung);
  }
  // A line that is not busy has no call to end and goes straight to off; a busy one follows once
  // HangUpLine reports success.
  if (done) services_.lines.SetState(phone::LnStateOff, nullptr, *hung);
}

void Dialling::CallLastNumberFromMenu(const QVariantMap& entry) {
  const QString number = entry.value(QStringLiteral("number")).toString();
  const QString server = entry.value(QStringLiteral("server")).toString();
  // For a local peer the entry's name is what gets dialled, since its number is just the
  // kP2PNumber marker.
  if (number == QLatin1String(NMainWindow::kP2PNumber)) {
    CallAnyServer(entry.value(QStringLiteral("name")).toString(), server);
  } else {
    CallTheNumberUseServer(number, server);
  }
}

void Dialling::CallAnyServer(const QString& number, const QString& address) {
  if (number.isEmpty() || address.isEmpty()) return;
  const phone::ServerPtr peer = services_.sip.CreateP2PLocalServer(address);
  if (peer == nullptr) return;
  services_.sip.AddServer(peer);
  phone::NLine* line = services_.lines.GetDialLine();
  if (line == nullptr) return;
  services_.window.SelectTab(NMainWindow::kPhoneTab);
  services_.lines.SetState(phone::LnStateReady, nullptr, *line);
  services_.lines.SetState(phone::LnStateDialing, nullptr, *line);
  line->setValue(number, phone::line_key::kDial);
  services_.actions.CallAnyServer(*line, peer);
}

// Voice mail belongs to the dial line's account. If that has no number the user is asked about
// setting one, and the account waits in voice_mail_account_ for VoiceMailAlertButtonPressed;
// without a line or a server it is null.
void Dialling::CallVoicemail() {
  phone::NLine* line = services_.lines.GetDialLine();
  const phone::ServerPtr server = line != nullptr ? line->Server() : nullptr;
  const QString voice_mail = server != nullptr ? server->text(QStringLiteral("voiceMailNumber")) : QString();
  if (!voice_mail.isEmpty()) {
    CallTheNumberUseServer(voice_mail, QString());
    AnswerCallPressed();
    return;
  }
  if (services_.window.Alert().DisplayMessage("VMMessage", "VMInfo")) {
    services_.window.Alert().SetTag(AlertTag::kVoiceMail);
    services_.window.Alert().SetButton1("SMSabt", "BtnSet");
    voice_mail_account_ = server;
  }
  if (line != nullptr && line->text(phone::line_key::kDial).isEmpty()) HangUpPressed();
}

void Dialling::VoiceMailAlertButtonPressed(int button_tag) {
  // Both the second button and a registered handler are needed to go on; the account is dropped
  // whichever button was pressed.
  if (button_tag == MainWindowTag::kAlertButton2 && define_vm_for_server_) define_vm_for_server_(voice_mail_account_);
  voice_mail_account_.reset();
}

}  // namespace app
