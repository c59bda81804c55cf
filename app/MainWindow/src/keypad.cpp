// PhoneTab's keypad: keys to the dial line or as DTMF into a connected call, the key tones, backspace, the
// arrow keys that change a line's account and the press-and-hold keys; the dial field follows the current line.
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "app/Widgets/nanim_button.h"
#include "app/Widgets/ndelayed_button.h"
#include "app/Widgets/nmenu_button.h"
#include "app/Widgets/ntransp_view.h"
#include "engine/calls/sound_control.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/tones_player.h"
#include "phone/line_keys.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone_tab.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// The line buttons' row on the display, in the main view.
constexpr QRect kFirstLineButton{150, 80, 24, 14};
// Each button starts 26 pixels right of the one before: slot 1 at x 150, slot 5 at 150 + 4 * 26 =
// 254. At 24 wide they leave a gap of 2.
constexpr int kLineButtonStep = 26;

// A line in LnStateHolded2 counts as in a call too, so keys pressed there go out as DTMF and not
// onto the dial line.
bool in_call(const phone::NLine& line) {
  return line.Id() > 0 && (line.State() == phone::LnStateConnected || line.State() == phone::LnStateHolded2);
}

// Leaves out +, which KeyPressed can dial but which has no key tone.
bool has_tone(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#'; }

}  // namespace

PhoneTab::PhoneTab(Services services, Views views)
    : services_(services), key_view_(views.key_view), call_view_(views.call_view) {
  key_.setupUi(key_view_);
  call_.setupUi(call_view_);
  tones_player_ = std::make_unique<media::NTonesPlayer>(services_.main_thread, services_.app_help);
  // The output device is looked up at each key, so a changed setting takes effect with the next
  // tone.
  key_tone_ = [this](char key) {
    const std::string output = services_.defaults.string(setting::kOutputN).toStdString();
    tones_player_->PlayTone(key, media::NAudioDeviceList::GetDevIdForName(false, output));
  };
  connect_buttons();
  // The peer's texts show as they stand.
  for (QLabel* label : {call_.callPeer, call_.callDigits}) label->setTextFormat(Qt::PlainText);
  // textEdited fires for the user's typing and not for setText, so show_current_line can fill the
  // field without coming back here.
  connect(key_.dialField, &QLineEdit::textEdited, this, &PhoneTab::dial_field_edited);
  for (int slot = 1; slot < 6; ++slot)
    connect(services_.lines.line(slot), &phone::NLine::keyChanged, this, [this](const QString& key) {
      if (key == phone::line_key::kDial || key == phone::line_key::kInternal || key == phone::line_key::kName1)
        show_current_line();
    });
  set_up_line_buttons(views.display);
  connect(&services_.lines.selection(), &QItemSelectionModel::selectionChanged, this, &PhoneTab::show_current_line);
  set_up_audio_controls();
  SetBackSpaceHidden(true);
  key_.dialField->setFocus();
}

PhoneTab::~PhoneTab() = default;

void PhoneTab::connect_buttons() {
  NMainWindow& window = services_.window;
  // Every button of both pages goes through the command table by its tag; the keys by their character.
  for (QWidget* page : {key_view_, call_view_}) {
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
      const int tag = button->property("tag").toInt();
      if (auto* menu_button = qobject_cast<NMenuButton*>(button)) menu_button->SetDelegate(&window);
      if (auto* held = qobject_cast<NDelayedButton*>(button))
        connect(held, &NDelayedButton::DelayedAction, this, &PhoneTab::DelayedAction);
      // A button on the call page goes to Action whatever its tag. On the key page a key's tag is
      // its distance from the character 0, so tag 5 gives the character 5.
      const bool is_key = page == key_view_ && tag >= KeyViewTag::kStar && tag <= KeyViewTag::kKey9;
      connect(button, &QAbstractButton::clicked, this, [this, &window, button, is_key, tag] {
        if (is_key) {
          KeyPressed(static_cast<char16_t>(u'0' + tag), nullptr);
        } else {
          window.Action(button);
        }
      });
    }
  }
}

void PhoneTab::set_up_line_buttons(NTranspView* display) {
  for (int slot = 1; slot < 6; ++slot) {
    auto* button = new NAnimButton(display);
    button->setObjectName(QStringLiteral("lineButton%1").arg(slot));
    button->setGeometry(kFirstLineButton.translated((slot - 1) * kLineButtonStep, 0));
    line_buttons_.push_back(std::make_unique<LineButtonView>(services_.lines, *button, slot));
  }
}

// key_tone_ takes h for # and a for *; digits go through as they are. Nothing sounds while the
// dial tone setting is off.
void PhoneTab::play_key_tone(char16_t c) {
  if (!services_.defaults.boolean(setting::kPlayDial) || !key_tone_) return;
  char key = static_cast<char>(c);
  if (c == u'#') key = 'h';
  if (c == u'*') key = 'a';
  key_tone_(key);
}

// Handles a key from the keypad or the keyboard; event is null for a click. A displayed alert
// swallows it, then an open address book takes it, then it is dropped while nobody is logged in;
// what remains goes into the call or onto the dial line. Returns false in a call or after a key
// tone for the dial line, and true otherwise.
bool PhoneTab::KeyPressed(char16_t c, QKeyEvent* event) {
  if (services_.window.Alert().IsDisplayed()) return true;
  if (services_.window.InAB()) {
    if (event != nullptr) services_.window.AddressBook().KeyDownEvent(event);
    return true;
  }
  if (phone::NSIP::LoggedServers().isEmpty()) return true;
  phone::NLine* current = services_.lines.CurrentLine();
  if (current != nullptr && in_call(*current)) {
    current->setValue(current->text(QStringLiteral("internal")) + QChar(c), phone::line_key::kInternal);
    services_.actions.SendDTMF(c, *current);
    play_key_tone(c);
    return false;
  }
  phone::NLine* dial_line = services_.lines.GetDialLine();
  if (dial_line == nullptr || !dial_line->AddToDial(QChar(c))) return true;
  if (services_.defaults.boolean(setting::kPlayDial) && key_tone_ && has_tone(c)) {
    play_key_tone(c);
    return false;
  }
  return true;
}

// In a call the account stays as it is, even if canDial holds. A line that can dial passes true to
// ChangeServer, a ready one that cannot passes false.
void PhoneTab::FuncKeyPressed(char16_t key) {
  if (services_.window.Alert().IsDisplayed()) return;
  phone::NLine* line = services_.lines.CurrentLine();
  if (line == nullptr) return;
  const bool call_up = line->State() == phone::LnStateConnected || line->State() == phone::LnStateHolded2;
  if (line->canDial() && !call_up) {
    line->ChangeServer(key, true);
  } else if (line->State() == phone::LnStateReady) {
    line->ChangeServer(key, false);
  }
}

void PhoneTab::BackspacePressed() {
  phone::NLine* line = services_.lines.CurrentLine();
  if (line != nullptr && line->State() == phone::LnStateDialing) line->RemoveOneFromDial();
}

void PhoneTab::DelayedAction(NDelayedButton* button) {
  if (phone::NSIP::LoggedServers().isEmpty() || button == nullptr) return;
  const int tag = button->property("tag").toInt();
  if (tag == HeldKeyTag::kVoiceMail) services_.window.CallVoicemail();
  // The plus goes through KeyPressed like a click, so the same alert and address book checks apply
  // to it.
  if (tag == HeldKeyTag::kPlus) KeyPressed(u'+', nullptr);
}

// Brings both the engine and the button in line with the stored setting. setChecked does not emit
// clicked, so updating the button does not run its command.
void PhoneTab::SetCallViewButtonsState() {
  const bool echo = services_.defaults.boolean(setting::kEchoCancel);
  engine::os_sound_ec(echo ? 1 : 0);
  if (auto* button = call_view_->findChild<QAbstractButton*>(QStringLiteral("echoButton"));
      button != nullptr && button->property("tag").toInt() == CallViewTag::kEchoCancel && button->isChecked() != echo)
    button->setChecked(echo);
}

void PhoneTab::dial_field_edited() {
  phone::NLine* current = services_.lines.CurrentLine();
  const bool can_take = current != nullptr && current->Id() > 0 && current->IsWaitingForUser();
  // A number typed into the field needs a line to dial on; without one (nobody logged in) the field stays empty.
  if (!can_take && (phone::NSIP::LoggedServers().isEmpty() || services_.lines.GetDialLine() == nullptr)) {
    show_current_line();
    return;
  }
  services_.lines.controlTextDidChange();
}

void PhoneTab::show_current_line() {
  phone::NLine* line = services_.lines.CurrentLine();
  const bool call_line = line != nullptr && line->Id() > 0;
  const QString dial = call_line ? line->text(phone::line_key::kDial) : QString();
  // Setting the same text again would move the cursor to the end while the user is typing in the
  // middle.
  if (key_.dialField->text() != dial) key_.dialField->setText(dial);
  SetBackSpaceHidden(dial.isEmpty());
  const QString name = call_line ? line->text(phone::line_key::kName1) : QString();
  // A line named Desk with 200 dialled shows Desk (200); without a name it shows just 200.
  call_.callPeer->setText(name.isEmpty() ? dial : QStringLiteral("%1 (%2)").arg(name, dial));
  call_.callDigits->setText(call_line ? line->text(phone::line_key::kInternal) : QString());
}

}  // namespace app
