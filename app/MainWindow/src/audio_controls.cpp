// The sound controls of the call view: the volume slider with its fading overlay, the speaker mute, the switch
// between the two output devices, echo cancellation, the media-type buttons and call recording.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStandardPaths>

#include "app/MainWindow/nmain_window.h"
#include "app/MainWindow/window_texts.h"
#include "app/RecPlayer/nrecords_finder.h"
#include "app/Widgets/named_image.h"
#include "engine/calls/phone.h"
#include "engine/calls/sound_control.h"
#include "engine/media/sound/audio_device_list.h"
#include "engine/media/sound/sound_device.h"
#include "phone/nline.h"
#include "phone/npreferences.h"
#include "phone/nsip.h"
#include "phone_controls.h"
#include "platform/bundle.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"

namespace app {

namespace {

constexpr int kFadeOutMs = 2000;
constexpr int kCallMenuTag = 3;
constexpr int kRecordIdleTag = 1;
constexpr int kRecordingsTag = 2;
constexpr int kRecordingTag = 3;

struct ConnectionTypeButton {
  int tag;
  int type;  // videoConnectionType
};
constexpr ConnectionTypeButton kConnectionTypes[] = {{202, 1}, {203, 2}, {204, 0}, {205, 3}};

void set_up_overlay(FadingOverlay& overlay, QWidget* view) {
  overlay.view = view;
  overlay.opacity = new QGraphicsOpacityEffect(view);
  view->setGraphicsEffect(overlay.opacity);
  view->hide();
  overlay.delay.setSingleShot(true);
  overlay.delay.setInterval(kFadeOutMs);
}

void stop_fade(FadingOverlay& overlay) {
  if (overlay.animation != nullptr) overlay.animation->stop();
  overlay.opacity->setOpacity(1.0);
}

void show_overlay(FadingOverlay& overlay) {
  stop_fade(overlay);
  overlay.view->show();
  overlay.view->raise();
  overlay.delay.start();
}

// StartFadeOut_...: a non-blocking fade that releases itself at its end.
void start_fade_out(FadingOverlay& overlay) {
  stop_fade(overlay);
  auto* fade = new QPropertyAnimation(overlay.opacity, "opacity", overlay.view);
  fade->setDuration(kFadeOutMs);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  QObject::connect(fade, &QPropertyAnimation::finished, overlay.view, &QWidget::hide);
  overlay.animation = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

QString NMainWindow::VolumePictureFor(int value) {
  static constexpr int kThresholds[] = {2, 14, 38, 64, 89};
  int level = 0;
  for (int threshold : kThresholds)
    if (value >= threshold) ++level;
  return QStringLiteral("volume_%1").arg(level);
}

void NMainWindow::set_up_audio_controls() {
  Ui_CallView& call = controls_->call;
  set_up_overlay(controls_->volume, call.volumeView);
  set_up_overlay(controls_->connection_type, call.connectionTypeView);
  connect(&controls_->volume.delay, &QTimer::timeout, this, [this] { start_fade_out(controls_->volume); });
  connect(&controls_->connection_type.delay, &QTimer::timeout, this,
          [this] { start_fade_out(controls_->connection_type); });
  connect(call.volumeSlider, &QSlider::valueChanged, this, [this] { Action(controls_->call.volumeSlider); });
  call.muteOff->hide();
  call.muteOn->setPixmap(NamedImage(QStringLiteral("icon_speaker_on")));
  call.muteOff->setPixmap(NamedImage(QStringLiteral("icon_speaker_off")));
  call.soundButton->setIcon(QIcon(NamedImage(QStringLiteral("icon_speaker_on"))));
  call.areaButton->hide();
  SetVolumeIndicator();
}

void NMainWindow::SetVolumeIndicator() {
  const QString picture = VolumePictureFor(controls_->call.volumeSlider->value());
  controls_->call.volumeLevel->setPixmap(NamedImage(picture));
  controls_->call.volumeLevel->setProperty("picture", picture);
}

void NMainWindow::show_volume() {
  controls_->call.volumeValue->setText(QStringLiteral("%1 %").arg(controls_->call.volumeSlider->value()));
  SetVolumeIndicator();
  show_overlay(controls_->volume);
}

void NMainWindow::ChangeVolume() { show_volume(); }

media::SoundDevice* NMainWindow::sound_device() {
  engine::NPhone* phone = iSIP->Phone();
  return phone != nullptr ? phone->SoundDevice() : nullptr;
}

void NMainWindow::ChangeVolumeAction() {
  if (media::SoundDevice* device = sound_device()) device->SetVolume2(controls_->call.volumeSlider->value());
  defaults_->synchronize();
  show_volume();
}

void NMainWindow::ChangeMute(bool mute) {
  Ui_CallView& call = controls_->call;
  stop_fade(controls_->volume);
  engine::os_sound_mute(mute ? 1 : 0);
  const QSignalBlocker quiet(call.volumeSlider);
  if (mute) {
    controls_->volume_before_mute = call.volumeSlider->value();
    call.volumeSlider->setValue(0);
  } else {
    call.volumeSlider->setValue(controls_->volume_before_mute);
  }
  call.volumeSlider->setEnabled(!mute);
  call.muteOff->setVisible(mute);
  call.muteOn->setVisible(!mute);
  call.soundButton->setIcon(QIcon(NamedImage(QString::fromLatin1(mute ? "icon_speaker_off" : "icon_speaker_on"))));
  call.soundButton->setProperty("pressedPicture",
                                QString::fromLatin1(mute ? "icon_speaker_off_over" : "icon_speaker_over"));
  defaults_->synchronize();
  show_volume();
}

void NMainWindow::SwitchOutput() {
  const QString alternative = defaults_->string(QStringLiteral("outputA"));
  const QString normal = defaults_->string(QStringLiteral("outputN"));
  media::SoundDevice* device = sound_device();
  if (alternative.isEmpty() || alternative == normal || device == nullptr) return;
  uint32_t chosen = media::NAudioDeviceList::GetDevIdForName(false, alternative.toStdString());
  if (chosen == 0 || chosen == device->OutputCurrentDevice())
    chosen = media::NAudioDeviceList::GetDevIdForName(false, normal.toStdString());
  device->SetOutputDeviceAsCurrent(chosen);
}

void NMainWindow::ChangeConnectionTypeAction2(int code, phone::NLine& line) {
  FadingOverlay& overlay = controls_->connection_type;
  overlay.view->hide();
  overlay.delay.stop();
  stop_fade(overlay);
  const ConnectionTypeButton* chosen = nullptr;
  for (const ConnectionTypeButton& each : kConnectionTypes)
    if (each.tag == code) chosen = &each;
  if (chosen != nullptr) {
    if (line.Server() != nullptr) line.Server()->setValue(chosen->type, QStringLiteral("videoConnectionType"));
    line.SetConnectionType(chosen->type);
  }
  for (const ConnectionTypeButton& each : kConnectionTypes) {
    for (QAbstractButton* button : iCallView->findChildren<QAbstractButton*>()) {
      if (button->property("tag").toInt() == each.tag) button->setChecked(chosen == &each);
    }
  }
}

QString NMainWindow::RecordingsFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (base.isEmpty()) return {};
  QString folder = base + QLatin1Char('/') + QString::fromLatin1(platform::kBundleIdentifier);
  if (!QDir().mkpath(folder)) return {};
  return folder;
}

void NMainWindow::Recording(QObject* sender) {
  const int tag = sender != nullptr ? sender->property("tag").toInt() : 0;
  if (tag == kRecordingTag) {
    StopRecording();
    return;
  }
  const QString folder = RecordingsFolder();
  if (folder.isEmpty()) return;
  if (tag == kRecordIdleTag) {
    IndicateRecording(true);
    engine::os_sound_start_rec(0, QDir::toNativeSeparators(folder).toLocal8Bit().constData());
  } else if (tag == kRecordingsTag) {
    recplayer::NRecordsFinder::Open(folder, *main_thread_, *iPrefs);
  }
}

QAction* NMainWindow::record_menu_item() const {
  for (QAction* submenu : main_menu_->actions()) {
    if (submenu->property("tag").toInt() != kCallMenuTag || submenu->menu() == nullptr) continue;
    for (QAction* item : submenu->menu()->actions()) {
      const int tag = item->property("tag").toInt();
      if (tag == kRecordIdleTag || tag == kRecordingTag) return item;
    }
  }
  return nullptr;
}

bool NMainWindow::IsRecording() const { return controls_->call.recordButton->property("tag").toInt() == kRecordingTag; }

void NMainWindow::IndicateRecording(bool on) {
  QAbstractButton* control = controls_->call.recordButton;
  controls_->call.recImage->setPixmap(on ? NamedImage(QStringLiteral("vdrecording")) : QPixmap());
  if (QAction* item = record_menu_item()) {
    item->setIcon(QIcon(NamedImage(QString::fromLatin1(on ? "vdstop" : "vdrecord"))));
    item->setText(WindowText(on ? "RecStop" : "RecRecord"));
    item->setProperty("tag", on ? kRecordingTag : kRecordIdleTag);
  }
  if (control->isChecked() != on) {
    const QSignalBlocker quiet(control);
    control->setChecked(on);
  }
  control->setProperty("tag", on ? kRecordingTag : kRecordIdleTag);
}

void NMainWindow::StopRecording() {
  if (controls_ == nullptr || !IsRecording()) return;
  IndicateRecording(false);
  engine::os_sound_stop_rec();
}

}  // namespace app
