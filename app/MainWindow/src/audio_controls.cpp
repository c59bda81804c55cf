// PhoneTab's sound controls of the call view: the volume slider with its fading overlay, the speaker mute, the switch
// between the two output devices, echo cancellation, the media-type buttons and call recording.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStandardPaths>

#include "app/MainWindow/main_window_tags.h"
#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "app/RecPlayer/nrecords_finder.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/view_tag.h"
#include "engine/calls/phone.h"
#include "engine/calls/sound_control.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/sound_device.h"
#include "phone/nline.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone_tab.h"
#include "platform/bundle.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

// Used both as the wait before a fade and as the length of the fade, so an overlay left alone is
// gone about 2000 + 2000 = 4000 ms after it was last shown.
constexpr int kFadeOutMs = 2000;
// These tags double as the recording state: IndicateRecording writes the idle or the recording tag
// on the button and the menu item, and IsRecording reads the button's.
constexpr int kRecordIdleTag = CommandTag::kRecord;
constexpr int kRecordingsTag = CommandTag::kRecordings;
constexpr int kRecordingTag = CommandTag::kStopRecording;

struct ConnectionTypeButton {
  int tag;
  int type;  // videoConnectionType
};
// The types do not follow the order of the buttons (kPlay is 0), so a button is matched by its
// tag, not by its position.
constexpr ConnectionTypeButton kConnectionTypes[] = {
    {CallViewTag::kCamera, 1}, {CallViewTag::kDesktop, 2}, {CallViewTag::kPlay, 0}, {CallViewTag::kArea, 3}};

// Must run before the other overlay functions, which use the opacity effect without a null check.
// The view owns the effect once it is set; the timer's timeout is left for the caller to connect.
void set_up_overlay(FadingOverlay& overlay, QWidget* view) {
  overlay.view = view;
  overlay.opacity = new QGraphicsOpacityEffect(view);
  view->setGraphicsEffect(overlay.opacity);
  view->hide();
  overlay.delay.setSingleShot(true);
  overlay.delay.setInterval(kFadeOutMs);
}

// A fade stopped midway does not emit finished, so it does not hide the view; it does leave the
// opacity where it was, hence the reset to 1.0.
void stop_fade(FadingOverlay& overlay) {
  if (overlay.animation != nullptr) overlay.animation->stop();
  overlay.opacity->setOpacity(1.0);
}

void show_overlay(FadingOverlay& overlay) {
  stop_fade(overlay);
  overlay.view->show();
  overlay.view->raise();
  // Starting a running timer begins its wait again, so the overlay stays up while changes keep
  // coming.
  overlay.delay.start();
}

void hide_overlay(FadingOverlay& overlay) {
  overlay.delay.stop();
  stop_fade(overlay);
  overlay.view->hide();
}

// StartFadeOut_...: a non-blocking fade that releases itself at its end.
void start_fade_out(FadingOverlay& overlay) {
  stop_fade(overlay);
  auto* fade = new QPropertyAnimation(overlay.opacity, "opacity", overlay.view);
  fade->setDuration(kFadeOutMs);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  // The view is hidden with its opacity at 0; the stop_fade in the next show_overlay makes it
  // opaque again.
  QObject::connect(fade, &QPropertyAnimation::finished, overlay.view, &QWidget::hide);
  overlay.animation = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

QString PhoneTab::VolumePictureFor(int value) {
  // The level is the number of thresholds reached: 1 reaches none and gives volume_0, 50 reaches
  // 2, 14 and 38 and gives volume_3, and 89 or more gives volume_5.
  static constexpr int kThresholds[] = {2, 14, 38, 64, 89};
  int level = 0;
  for (int threshold : kThresholds)
    if (value >= threshold) ++level;
  return QStringLiteral("volume_%1").arg(level);
}

void PhoneTab::set_up_audio_controls() {
  set_up_overlay(volume_, call_.volumeView);
  set_up_overlay(connection_type_, call_.connectionTypeView);
  connect(&volume_.delay, &QTimer::timeout, this, [this] { start_fade_out(volume_); });
  connect(&connection_type_.delay, &QTimer::timeout, this, [this] { start_fade_out(connection_type_); });
  // The change goes through the window's Action as a command, and the command table's kVolume case
  // calls ChangeVolumeAction.
  connect(call_.volumeSlider, &QSlider::valueChanged, this, [this] { services_.window.Action(call_.volumeSlider); });
  // A drag saves once, at its end.
  connect(call_.volumeSlider, &QSlider::sliderReleased, this, [this] { services_.defaults.synchronize(); });
  call_.volumeSlider->SetDelegate(this);
  call_.muteOff->hide();
  call_.muteOn->setPixmap(NamedImage(QStringLiteral("icon_speaker_on")));
  call_.muteOff->setPixmap(NamedImage(QStringLiteral("icon_speaker_off")));
  // The sound button shows its pressed picture while it is held.
  connect(call_.soundButton, &QAbstractButton::pressed, this, &PhoneTab::show_sound_button);
  connect(call_.soundButton, &QAbstractButton::released, this, &PhoneTab::show_sound_button);
  show_sound_button();
  call_.areaButton->hide();
  // Sets the picture for the slider's present value without bringing up the overlay, as
  // show_volume would.
  SetVolumeIndicator();
}

void PhoneTab::SetVolumeIndicator() {
  const QString picture = VolumePictureFor(call_.volumeSlider->value());
  call_.volumeLevel->setPixmap(NamedImage(picture));
  call_.volumeLevel->setProperty("picture", picture);
}

void PhoneTab::show_volume() {
  call_.volumeValue->setText(QStringLiteral("%1 %").arg(call_.volumeSlider->value()));
  SetVolumeIndicator();
  show_overlay(volume_);
}

void PhoneTab::ChangeVolume() { show_volume(); }

void PhoneTab::ShowMute(bool muted) {
  auto* mute = qobject_cast<QAbstractButton*>(viewWithTag(key_view_->parentWidget(), CallViewTag::kMute));
  if (mute != nullptr && mute->isChecked() != muted) mute->setChecked(muted);
}

// Null while there is no phone, so callers test the result before they use it.
media::SoundDevice* PhoneTab::sound_device() {
  engine::NPhone* phone = services_.sip.Phone();
  return phone != nullptr ? phone->SoundDevice() : nullptr;
}

void PhoneTab::ChangeVolumeAction() {
  if (media::SoundDevice* device = sound_device()) device->SetVolume2(call_.volumeSlider->value());
  // A drag comes through here at each step and is saved by sliderReleased instead; a change by key
  // or wheel has no release, so it is saved now.
  if (!call_.volumeSlider->isSliderDown()) services_.defaults.synchronize();
  show_volume();
}

void PhoneTab::ChangeMute(bool mute) {
  stop_fade(volume_);
  engine::os_sound_mute(mute ? 1 : 0);
  // Without the blocker, moving the slider to 0 would run ChangeVolumeAction and set the device's
  // own volume to 0 as well. Muted at 70, the slider shows 0 while 70 is kept, and unmuting puts
  // 70 back.
  const QSignalBlocker quiet(call_.volumeSlider);
  if (mute) {
    volume_before_mute_ = call_.volumeSlider->value();
    call_.volumeSlider->setValue(0);
  } else {
    call_.volumeSlider->setValue(volume_before_mute_);
  }
  // Disabled while muted, so the user cannot move the slider away from 0 and the kept value
  // remains the one to return to.
  call_.volumeSlider->setEnabled(!mute);
  call_.muteOff->setVisible(mute);
  call_.muteOn->setVisible(!mute);
  // Set before show_sound_button, which picks its picture from this pair.
  sound_pictures_ = mute ? SoundPictures{"icon_speaker_off", "icon_speaker_off_over"}
                         : SoundPictures{"icon_speaker_on", "icon_speaker_over"};
  show_sound_button();
  services_.defaults.synchronize();
  // Called directly because the blocked slider signal does not refresh the indicator and the
  // overlay.
  show_volume();
}

void PhoneTab::show_sound_button() {
  const char* picture = call_.soundButton->isDown() ? sound_pictures_.pressed : sound_pictures_.normal;
  call_.soundButton->setIcon(QIcon(NamedImage(QString::fromLatin1(picture))));
}

// Toggles between the two configured outputs. It does nothing when no alternative is set, when
// both names are equal or when there is no device.
void PhoneTab::SwitchOutput() {
  const QString alternative = services_.defaults.string(setting::kOutputA);
  const QString normal = services_.defaults.string(setting::kOutputN);
  media::SoundDevice* device = sound_device();
  if (alternative.isEmpty() || alternative == normal || device == nullptr) return;
  uint32_t chosen = media::NAudioDeviceList::GetDevIdForName(false, alternative.toStdString());
  // Falls back to the normal output when the alternative has no id (0) or is already the current
  // one; the second case is what makes a repeated press switch back.
  if (chosen == 0 || chosen == device->OutputCurrentDevice())
    chosen = media::NAudioDeviceList::GetDevIdForName(false, normal.toStdString());
  device->SetOutputDeviceAsCurrent(chosen);
}

void PhoneTab::HideOverlays() {
  hide_overlay(volume_);
  hide_overlay(connection_type_);
}

// Stores the type on the line's server, if it has one, and applies it to the line. A code outside
// the table changes neither and leaves all four buttons unchecked.
void PhoneTab::ChangeConnectionTypeAction2(int code, phone::NLine& line) {
  hide_overlay(connection_type_);
  const ConnectionTypeButton* chosen = nullptr;
  for (const ConnectionTypeButton& each : kConnectionTypes)
    if (each.tag == code) chosen = &each;
  if (chosen != nullptr) {
    if (line.Server() != nullptr) line.Server()->setValue(chosen->type, QStringLiteral("videoConnectionType"));
    line.SetConnectionType(chosen->type);
  }
  // The buttons are kept exclusive by hand: for kDesktop the type is 2 and just the buttons with
  // that tag end up checked.
  for (const ConnectionTypeButton& each : kConnectionTypes) {
    for (QAbstractButton* button : call_view_->findChildren<QAbstractButton*>()) {
      if (button->property("tag").toInt() == each.tag) button->setChecked(chosen == &each);
    }
  }
}

// Prefers the music folder, then the documents folder, and creates the subfolder if needed. Empty
// when neither location is known or the folder cannot be made, so callers must check.
QString PhoneTab::RecordingsFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (base.isEmpty()) return {};
  QString folder = base + QLatin1Char('/') + QString::fromLatin1(platform::kBundleIdentifier);
  if (!QDir().mkpath(folder)) return {};
  return folder;
}

void PhoneTab::Recording(QObject* sender) {
  const int tag = sender != nullptr ? sender->property("tag").toInt() : 0;
  // Handled before the folder is looked up, so a recording can be stopped even when the folder is
  // unavailable.
  if (tag == kRecordingTag) {
    StopRecording();
    return;
  }
  const QString folder = RecordingsFolder();
  if (folder.isEmpty()) return;
  if (tag == kRecordIdleTag) {
    // Changes the tags of the button and the menu item, so the next press of either arrives as
    // kRecordingTag and stops the recording.
    IndicateRecording(true);
    engine::os_sound_start_rec(0, QDir::toNativeSeparators(folder).toLocal8Bit().constData());
  } else if (tag == kRecordingsTag) {
    recplayer::NRecordsFinder::Open(folder, services_.main_thread, services_.preferences);
  }
}

// Looks for either tag because IndicateRecording swaps them on the same item. Null when the main
// menu has no such item.
QAction* PhoneTab::record_menu_item() const {
  for (QAction* submenu : services_.window.MainMenu().actions()) {
    if (submenu->property("tag").toInt() != CommandTag::kCallMenu || submenu->menu() == nullptr) continue;
    for (QAction* item : submenu->menu()->actions()) {
      const int tag = item->property("tag").toInt();
      if (tag == kRecordIdleTag || tag == kRecordingTag) return item;
    }
  }
  return nullptr;
}

bool PhoneTab::IsRecording() const { return call_.recordButton->property("tag").toInt() == kRecordingTag; }

void PhoneTab::IndicateRecording(bool on) {
  QAbstractButton* control = call_.recordButton;
  call_.recImage->setPixmap(on ? NamedImage(QStringLiteral("vdrecording")) : QPixmap());
  if (QAction* item = record_menu_item()) {
    item->setIcon(QIcon(NamedImage(QString::fromLatin1(on ? "vdstop" : "vdrecord"))));
    item->setText(platform::TextFor(WindowTexts(), on ? "RecStop" : "RecRecord"));
    item->setProperty("tag", on ? kRecordingTag : kRecordIdleTag);
  }
  if (control->isChecked() != on) {
    // Only the look is brought into line here, so whatever listens to the button's toggling must
    // not take it for a press.
    const QSignalBlocker quiet(control);
    control->setChecked(on);
  }
  control->setProperty("tag", on ? kRecordingTag : kRecordIdleTag);
}

void PhoneTab::StopRecording() {
  // Makes the call harmless when nothing is being recorded; the check has to precede
  // IndicateRecording, which resets the tag it reads.
  if (!IsRecording()) return;
  IndicateRecording(false);
  engine::os_sound_stop_rec();
}

}  // namespace app
