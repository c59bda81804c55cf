// The main window's operations, each handed to the part that answers it.
#include <QApplication>
#include <QMenu>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "command_table.h"
#include "dialling.h"
#include "life_cycle.h"
#include "notices_and_dock.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone_tab.h"
#include "platform/user_defaults.h"

namespace app {

// The window's public operations are mostly handed straight to four parts: life_, dock_, commands_
// and dialling_, plus phone_tab_ for the keypad, volume and recording. Logic stays here where an
// event concerns several parts, as when the logged accounts change, or where an alert's answer
// must find its owner. Callers therefore know just the window, and each part must exist before the
// operations that reach it. These two assertions hold because dock bits pass through unchanged:
// were the constants to differ, a caller would set one notice and the dock would show another.
static_assert(NMainWindow::kMissedCalls == NoticesAndDock::kMissedCalls);
static_assert(NMainWindow::kVoiceMail == NoticesAndDock::kVoiceMail);

void NMainWindow::applicationDidFinishLaunching() { life_->applicationDidFinishLaunching(); }
platform::QuitController::TerminateReply NMainWindow::applicationShouldTerminate() {
  // Overlays go first, whatever the reply: they are already hidden if life_ then puts the quit
  // off.
  phone_tab_->HideOverlays();
  return life_->applicationShouldTerminate();
}
void NMainWindow::applicationWillTerminate() { life_->applicationWillTerminate(); }
void NMainWindow::TerminateNow() { life_->TerminateNow(); }
void NMainWindow::Restart(const QString& application_path) { life_->Restart(application_path); }
void NMainWindow::applicationWillFinishLaunching() { life_->applicationWillFinishLaunching(); }
// The dial service's URLs come back through here to LifeCycle::getUrl, which extracts the number
// and calls CallTheNumber on this window.
void NMainWindow::getUrl(const QString& url) { life_->getUrl(url); }
void NMainWindow::DialServiceMsg(const QString& text) { life_->DialServiceMsg(text); }

// The bits are a mask, so several notices can be passed in one call, using this class's constants.
void NMainWindow::AddDockState(unsigned bits) { dock_->AddDockState(bits); }
void NMainWindow::RemoveDockState(unsigned bits) { dock_->RemoveDockState(bits); }
unsigned NMainWindow::DockState() const { return dock_->DockState(); }
QString NMainWindow::DockBadgeName(unsigned state) { return NoticesAndDock::DockBadgeName(state); }
void NMainWindow::SendEventToGrowl(const QString& name, const QString& title, const QString& description) {
  dock_->SendEventToGrowl(name, title, description);
}
void NMainWindow::SendEventToGrowlWithImage(const QString& name, const QString& title, const QString& description,
                                            const QString& image) {
  dock_->SendEventToGrowlWithImage(name, title, description, image);
}
QString NMainWindow::PicturePath(const QString& picture) const { return dock_->PicturePath(picture); }

QMenu& NMainWindow::MainMenu() { return commands_->MainMenu(); }
void NMainWindow::Action(QObject* sender) { commands_->Action(sender); }
void NMainWindow::validateMenuItems(QMenu& menu) { commands_->validateMenuItems(menu); }

// One alert serves several questions, so the tag set when it was displayed decides who gets the
// button. An alert with another tag is ignored here.
void NMainWindow::AlertButtonPressed(int button_tag, NAlert& alert) {
  if (alert.Tag() == AlertTag::kVoiceMail) dialling_->VoiceMailAlertButtonPressed(button_tag);
  if (alert.Tag() == AlertTag::kQuit) life_->QuitAlertButtonPressed(button_tag);
}

void NMainWindow::IncommingCallNoticication() {
  SelectTab(kPhoneTab);
  if (iWindow != nullptr) QApplication::alert(iWindow.get(), 0);
}

// Runs when accounts log on or off. The count is taken once, so the protocol display and life_ see
// the same number.
void NMainWindow::LoggingChangeNotification() {
  const int logged = static_cast<int>(phone::NSIP::LoggedServers().size());
  DisplayProtocol(logged);
  // Only requests a replay, so a run of logging changes does not retry the postponed actions each
  // time.
  dialling_->ReplayPostponedActionsSoon();
  life_->LoggedServersChanged(logged);
}

void NMainWindow::MuteChangeNotification(bool muted) { phone_tab_->ShowMute(muted); }

// With autoPanelSwitch off, none of this runs, including StopRecording. With it on, a call going
// up shows view 2 and its end shows view 1.
void NMainWindow::CallStateChangeNotification(bool up) {
  if (!defaults_->boolean(QStringLiteral("autoPanelSwitch"))) return;
  ChangeViewIntoKey(up ? 2 : 1);
  // Comes after the view change, so the buttons are set for the view now shown.
  SetCallViewButtonsState();
  if (!up) StopRecording();
}

bool NMainWindow::CallTheNumber(const QString& number, const QString& name, bool postponed) {
  return dialling_->CallTheNumber(number, name, postponed);
}
bool NMainWindow::SmsTheNumber(const QString& number, const QString& name, const QString& body, bool postponed) {
  return dialling_->SmsTheNumber(number, name, body, postponed);
}
bool NMainWindow::CallTheNumberUseServer(const QString& number, const QString& server) {
  return dialling_->CallTheNumberUseServer(number, server);
}
void NMainWindow::CallTheComposedNumber(const QString& text) { dialling_->CallTheComposedNumber(text); }
void NMainWindow::AnswerCallPressed() { dialling_->AnswerCallPressed(); }
void NMainWindow::HangUpPressed() { dialling_->HangUpPressed(); }
QString NMainWindow::UseCallForwardFor(const QString& number) const { return dialling_->UseCallForwardFor(number); }
void NMainWindow::CallLastNumberFromMenu(const QVariantMap& entry) { dialling_->CallLastNumberFromMenu(entry); }
QString NMainWindow::RedialTitle(const QVariantMap& entry) { return Dialling::RedialTitle(entry); }
void NMainWindow::CallVoicemail() { dialling_->CallVoicemail(); }
void NMainWindow::CheckPostponedActions() { dialling_->CheckPostponedActions(); }
// Gives a reference and not a snapshot: the contents change as actions are queued and replayed, so
// copy the list before doing anything that may replay it.
const std::vector<NPostponedAction>& NMainWindow::PostponedActions() const { return dialling_->PostponedActions(); }
bool NMainWindow::ConfirmReferRequest(const QString& target, const phone::ServerPtr& server, const QString& referred_by,
                                      int call_id) {
  return dialling_->ConfirmReferRequest(target, server, referred_by, call_id);
}
void NMainWindow::SetAddressBook(AddressBookSeam* address_book) { dialling_->SetAddressBook(address_book); }
AddressBookSeam& NMainWindow::AddressBook() { return dialling_->AddressBook(); }
void NMainWindow::SetDefineVMForServer(std::function<void(const phone::ServerPtr&)> define) {
  // The function is moved on to the part that runs it, so the window keeps no copy.
  dialling_->SetDefineVMForServer(std::move(define));
}
void NMainWindow::CallAnyServer(const QString& number, const QString& address) {
  dialling_->CallAnyServer(number, address);
}
void NMainWindow::CallDialDirect(const QString& refer_to, const phone::ServerPtr& server, const QString& referred_by,
                                 int call_id) {
  // Goes to the application object, unlike the neighbouring call operations, which go to
  // dialling_.
  application_->CallDialDirect(refer_to, server, referred_by, call_id);
}
void NMainWindow::CallTransfer() { dialling_->CallTransfer(); }
std::unique_ptr<QMenu> NMainWindow::GetButtonMenuFor(NMenuButton* button) {
  // The call view's buttons of the same tags (transfer, output switch) act as plain buttons.
  if (button == nullptr || !iKeyView->isAncestorOf(button)) return nullptr;
  return dialling_->RedialMenuFor(button->property("tag").toInt());
}

bool NMainWindow::AnimButtonPressed(NAnimButton* button) {
  // The tab is shown first, then the button is hidden and the user with the new message is
  // selected there. A null button skips the hiding only, and the result is true either way.
  SelectTab(kMessagesTab);
  if (button != nullptr) button->hide();
  AddressBook().SelectUserWithNewMessage();
  return true;
}

void NMainWindow::DaylitePressed() {
  const phone::NLine* line = Lines().CurrentLine();
  const QString name = line != nullptr ? line->text(QStringLiteral("name1")) : QString();
  // Works from the current line's name, so without a line or a name nothing is opened.
  if (!name.isEmpty()) AddressBook().ShowInDaylite(name);
}

// From here on phone_tab_ is mostly used without a test, so the tab must be laid out before keys,
// volume or recording commands arrive. DialFieldText, SetBackSpaceHidden and StopRecording are the
// exceptions and accept a missing tab.
bool NMainWindow::KeyPressed(char16_t c, QKeyEvent* event) { return phone_tab_->KeyPressed(c, event); }
void NMainWindow::FuncKeyPressed(char16_t key) { phone_tab_->FuncKeyPressed(key); }
void NMainWindow::BackspacePressed() { phone_tab_->BackspacePressed(); }
void NMainWindow::DelayedAction(NDelayedButton* button) { phone_tab_->DelayedAction(button); }
void NMainWindow::SetCallViewButtonsState() { phone_tab_->SetCallViewButtonsState(); }
// The lines may ask before the phone tab is laid out.
QString NMainWindow::DialFieldText() const { return phone_tab_ != nullptr ? phone_tab_->DialFieldText() : QString(); }
void NMainWindow::SetBackSpaceHidden(bool hidden) {
  if (phone_tab_ != nullptr) phone_tab_->SetBackSpaceHidden(hidden);
}
void NMainWindow::SetKeyTonePlayer(std::function<void(char)> player) {
  phone_tab_->SetKeyTonePlayer(std::move(player));
}
void NMainWindow::SetVolumeIndicator() { phone_tab_->SetVolumeIndicator(); }
// Static, like RecordingsFolder below: the answer needs no window and no phone tab.
QString NMainWindow::VolumePictureFor(int value) { return PhoneTab::VolumePictureFor(value); }
void NMainWindow::ChangeVolume() { phone_tab_->ChangeVolume(); }
void NMainWindow::ChangeVolumeAction() { phone_tab_->ChangeVolumeAction(); }
void NMainWindow::ChangeMute(bool mute) { phone_tab_->ChangeMute(mute); }
void NMainWindow::SwitchOutput() { phone_tab_->SwitchOutput(); }
void NMainWindow::ChangeConnectionTypeAction2(int code, phone::NLine& line) {
  phone_tab_->ChangeConnectionTypeAction2(code, line);
}
void NMainWindow::Recording(QObject* sender) { phone_tab_->Recording(sender); }
void NMainWindow::IndicateRecording(bool on) { phone_tab_->IndicateRecording(on); }
bool NMainWindow::IsRecording() const { return phone_tab_->IsRecording(); }
void NMainWindow::StopRecording() {
  // Hanging up and the end of a call both stop recording without asking whether one is running, so
  // this must also do nothing when the tab does not exist.
  if (phone_tab_ != nullptr) phone_tab_->StopRecording();
}
QString NMainWindow::RecordingsFolder() { return PhoneTab::RecordingsFolder(); }

}  // namespace app
