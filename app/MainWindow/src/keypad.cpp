// The keypad of the phone tab: keys to the dial line or as DTMF into a connected call, the key tones, backspace, the
// arrow keys that change a line's account and the press-and-hold keys; the dial field follows the current line.
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/MainWindow/nmain_window.h"
#include "app/Widgets/nanim_button.h"
#include "app/Widgets/ndelayed_button.h"
#include "app/Widgets/nmenu_button.h"
#include "app/Widgets/ntransp_view.h"
#include "engine/calls/sound_control.h"
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/tones_player.h"
#include "phone/nlines.h"
#include "phone/nsip.h"
#include "phone_controls.h"
#include "platform/app_help.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

constexpr int kEchoCancelTag = 77;
// The line buttons' row on the display, in the main view.
constexpr QRect kFirstLineButton{150, 80, 24, 14};
constexpr int kLineButtonStep = 26;

bool in_call(const phone::NLine& line) {
  return line.Id() > 0 && (line.State() == phone::LnStateConnected || line.State() == phone::LnStateHolded2);
}

bool has_tone(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#'; }

}  // namespace

void NMainWindow::set_up_phone_controls() {
  controls_ = std::make_unique<PhoneControls>();
  controls_->key.setupUi(iKeyView);
  controls_->call.setupUi(iCallView);
  iTonesPlayer = std::make_unique<media::NTonesPlayer>(*main_thread_, *app_help_);
  key_tone_ = [this](char key) {
    const std::string output = defaults_->string(QStringLiteral("outputN")).toStdString();
    iTonesPlayer->PlayTone(key, media::NAudioDeviceList::GetDevIdForName(false, output));
  };
  // Every button of both pages goes through the command table by its tag; the keys by their character.
  for (QWidget* page : {iKeyView, iCallView}) {
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
      const int tag = button->property("tag").toInt();
      if (auto* menu_button = qobject_cast<NMenuButton*>(button)) menu_button->SetDelegate(this);
      if (auto* held = qobject_cast<NDelayedButton*>(button))
        connect(held, &NDelayedButton::DelayedAction, this, &NMainWindow::DelayedAction);
      const bool is_key = page == iKeyView && tag >= u'*' - u'0' && tag <= 9;
      connect(button, &QAbstractButton::clicked, this, [this, button, is_key, tag] {
        if (is_key) {
          KeyPressed(static_cast<char16_t>(u'0' + tag), nullptr);
        } else {
          Action(button);
        }
      });
    }
  }
  // The peer's texts show as they stand.
  for (QLabel* label : {controls_->call.callPeer, controls_->call.callDigits}) label->setTextFormat(Qt::PlainText);
  connect(controls_->key.dialField, &QLineEdit::textEdited, this, &NMainWindow::dial_field_edited);
  for (int slot = 1; slot < 6; ++slot)
    connect(iLines->line(slot), &phone::NLine::keyChanged, this, [this](const QString& key) {
      if (key == QLatin1String("dial") || key == QLatin1String("internal") || key == QLatin1String("name1"))
        show_current_line();
    });
  for (int slot = 1; slot < 6; ++slot) {
    auto* button = new NAnimButton(iMainView);
    button->setObjectName(QStringLiteral("lineButton%1").arg(slot));
    button->setGeometry(kFirstLineButton.translated((slot - 1) * kLineButtonStep, 0));
    controls_->line_buttons.push_back(std::make_unique<LineButtonView>(*iLines, *button, slot));
  }
  connect(&iLines->selection(), &QItemSelectionModel::selectionChanged, this, &NMainWindow::show_current_line);
  set_up_audio_controls();
  SetBackSpaceHidden(true);
  controls_->key.dialField->setFocus();
}

void NMainWindow::SetKeyTonePlayer(std::function<void(char)> player) { key_tone_ = std::move(player); }

void NMainWindow::play_key_tone(char16_t c) {
  if (!defaults_->boolean(QStringLiteral("playDial")) || !key_tone_) return;
  char key = static_cast<char>(c);
  if (c == u'#') key = 'h';
  if (c == u'*') key = 'a';
  key_tone_(key);
}

bool NMainWindow::KeyPressed(char16_t c, QKeyEvent* event) {
  if (iAlert->IsDisplayed()) return true;
  if (InAB()) {
    if (event != nullptr) iAB->KeyDownEvent(event);
    return true;
  }
  if (phone::NSIP::LoggedServers().isEmpty()) return true;
  phone::NLine* current = iLines->CurrentLine();
  if (current != nullptr && in_call(*current)) {
    current->setValue(current->text(QStringLiteral("internal")) + QChar(c), QStringLiteral("internal"));
    call_actions_->SendDTMF(c, *current);
    play_key_tone(c);
    return false;
  }
  phone::NLine* dial_line = iLines->GetDialLine();
  if (dial_line == nullptr || !dial_line->AddToDial(QChar(c))) return true;
  if (defaults_->boolean(QStringLiteral("playDial")) && key_tone_ && has_tone(c)) {
    play_key_tone(c);
    return false;
  }
  return true;
}

void NMainWindow::FuncKeyPressed(char16_t key) {
  if (iAlert->IsDisplayed()) return;
  phone::NLine* line = iLines->CurrentLine();
  if (line == nullptr) return;
  const bool call_up = line->State() == phone::LnStateConnected || line->State() == phone::LnStateHolded2;
  if (line->canDial() && !call_up) {
    line->ChangeServer(key, true);
  } else if (line->State() == phone::LnStateReady) {
    line->ChangeServer(key, false);
  }
}

void NMainWindow::BackspacePressed() {
  phone::NLine* line = iLines->CurrentLine();
  if (line != nullptr && line->State() == phone::LnStateDialing) line->RemoveOneFromDial();
}

void NMainWindow::DelayedAction(NDelayedButton* button) {
  if (phone::NSIP::LoggedServers().isEmpty() || button == nullptr) return;
  const int tag = button->property("tag").toInt();
  if (tag == 1) CallVoicemail();
  if (tag == 0) KeyPressed(u'+', nullptr);
}

void NMainWindow::SetCallViewButtonsState() {
  const bool echo = defaults_->boolean(QStringLiteral("echoCancel"));
  engine::os_sound_ec(echo ? 1 : 0);
  if (auto* button = iCallView->findChild<QAbstractButton*>(QStringLiteral("echoButton"));
      button != nullptr && button->property("tag").toInt() == kEchoCancelTag && button->isChecked() != echo)
    button->setChecked(echo);
}

QString NMainWindow::DialFieldText() const {
  return controls_ != nullptr ? controls_->key.dialField->text() : QString();
}

void NMainWindow::SetBackSpaceHidden(bool hidden) {
  if (controls_ != nullptr) controls_->key.backspaceButton->setHidden(hidden);
}

void NMainWindow::dial_field_edited() {
  phone::NLine* current = iLines->CurrentLine();
  const bool can_take = current != nullptr && current->Id() > 0 && current->IsWaitingForUser();
  // A number typed into the field needs a line to dial on; without one (nobody logged in) the field stays empty.
  if (!can_take && (phone::NSIP::LoggedServers().isEmpty() || iLines->GetDialLine() == nullptr)) {
    show_current_line();
    return;
  }
  iLines->controlTextDidChange();
}

void NMainWindow::show_current_line() {
  if (controls_ == nullptr) return;
  phone::NLine* line = iLines->CurrentLine();
  const bool call_line = line != nullptr && line->Id() > 0;
  const QString dial = call_line ? line->text(QStringLiteral("dial")) : QString();
  if (controls_->key.dialField->text() != dial) controls_->key.dialField->setText(dial);
  SetBackSpaceHidden(dial.isEmpty());
  const QString name = call_line ? line->text(QStringLiteral("name1")) : QString();
  controls_->call.callPeer->setText(name.isEmpty() ? dial : QStringLiteral("%1 (%2)").arg(name, dial));
  controls_->call.callDigits->setText(call_line ? line->text(QStringLiteral("internal")) : QString());
}

}  // namespace app
