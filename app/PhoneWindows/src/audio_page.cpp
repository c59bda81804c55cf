// The audio page of the preferences window: devices, codec pop-ups and codec-order sheets, echo cancellation and
// the volume display.
#include "app/PhoneWindows/audio_page.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>

#include "app/PhoneWindows/accounts_page.h"
#include "engine/calls/codec_order.h"
#include "engine/calls/sound_control.h"
#include "engine/media/settings/setting_keys.h"
#include "engine/media/sound/audio_device_list.h"
#include "phone/nserver.h"
#include "platform/user_defaults.h"
#include "setting_controls.h"
#include "ui_AudioPage.h"

namespace phone {

namespace {

// Audio codec items by tag (the code).
constexpr int kILBCItem = 5;
// These numbers serve both as the item's row in iAudioCodec and as the codec's code: 6 disables
// the item in enable_codec_items and removes the pair from an order in without_code.
constexpr int kG729Item = 6;
constexpr int kG722Item = 7;
constexpr int kNoCodec = kG729Item;  // G.729 is never offered

// Entry i belongs to audio_popup(i), so both orders must change together. Entry 0 is filled from
// the input devices, the other three from the outputs.
const char* const kAudioKeys[] = {setting::kInputN, setting::kOutputN, setting::kOutputN2, setting::kOutputA};

// An order is a flat list of code and name pairs. Taking 6 out of 1, "PCMU", 6, "G729" leaves 1,
// "PCMU"; a last code without a name is dropped.
QVariantList without_code(const QVariantList& order, int code) {
  QVariantList kept;
  for (qsizetype i = 0; i + 1 < order.size(); i += 2) {
    if (order.at(i).toInt() == code) continue;
    kept << order.at(i) << order.at(i + 1);
  }
  return kept;
}

}  // namespace

AudioPage::AudioPage(const PreferencesServices& services, platform::PendingDefaults& pending, AccountsPage& accounts,
                     QWidget* parent)
    : QWidget(parent),
      services_(services),
      pending_(pending),
      accounts_(accounts),
      ui_(std::make_unique<Ui::AudioPage>()) {
  ui_->setupUi(this);
  controls_ = new SettingControls(*this, pending_);  // the page's
  fade_timer_.setSingleShot(true);
  connect(&fade_timer_, &QTimer::timeout, this, &AudioPage::StartFadeOut);
  connect(ui_->iChangeAudioCodec, &QPushButton::clicked, this, &AudioPage::SelectAudioCodec);
  connect(ui_->iChangeVideoCodec, &QPushButton::clicked, this, &AudioPage::SelectVideoCodec);
  // Each item's tag is its row in the layout, so the tags are set before show_own_ring_tone can
  // remove or append an item.
  tag_ring_tone_items();
  connect(ui_->iRingTone, &QComboBox::activated, this, &AudioPage::RingToneChosen);
  connect(ui_->iVolume, &QSlider::sliderPressed, this, &AudioPage::SliderStarted);
  connect(ui_->iVolume, &QSlider::valueChanged, this, &AudioPage::SetVolume);
  ui_->iVolumeLabel->hide();
}

AudioPage::~AudioPage() = default;

void AudioPage::load() {
  controls_->show_all();
  show_ring_tone();
  UpdateSoundDeviceList();
}

void AudioPage::enable_codec_items() {
  auto* items = qobject_cast<QStandardItemModel*>(ui_->iAudioCodec->model());
  // The cast gives null if the pop-up has another kind of model; its items then stay as they are.
  if (items != nullptr) {
    items->item(kG729Item)->setEnabled(false);
    items->item(kILBCItem)->setEnabled(engine::ilbc_switch());
    items->item(kG722Item)->setEnabled(true);
    // A chosen codec that cannot be offered follows the order.
    if (!items->item(ui_->iAudioCodec->currentIndex() < 0 ? 0 : ui_->iAudioCodec->currentIndex())->isEnabled()) {
      ui_->iAudioCodec->setCurrentIndex(0);
    }
  }
  // The buttons copy the pop-ups' state of this moment, so this method has to run again when that
  // state or engine::ilbc_switch() changes.
  ui_->iChangeAudioCodec->setEnabled(ui_->iAudioCodec->isEnabled());
  ui_->iChangeVideoCodec->setEnabled(ui_->iVideoCodec->isEnabled());
}

void AudioPage::apply() {
  SaveAudioSettings();
  ReleaseVolumeView();
  engine::os_sound_default_ec(ui_->iDEC->isChecked() ? 1 : 0);
}

void AudioPage::reset() {
  RestoreAudioSettings();
  ReleaseVolumeView();
}

QComboBox* AudioPage::audio_popup(int index) const {
  QComboBox* const popups[] = {ui_->iAudio1, ui_->iAudio2, ui_->iAudio3, ui_->iAudio4};
  return popups[index];
}

void AudioPage::UpdateSoundDeviceList() {
  const auto inputs = media::NAudioDeviceList::GetDeviceList(true);
  const auto outputs = media::NAudioDeviceList::GetDeviceList(false);
  for (int i = 0; i < 4; ++i) {
    QComboBox& popup = *audio_popup(i);
    popup.clear();
    for (const media::NAudioDevice& device : i == 0 ? inputs : outputs) {
      popup.addItem(QString::fromStdString(device.Name()), device.Id());
    }
  }
  // clear() lost the selections, so they are found again by the stored names.
  RestoreAudioSettings();
  // While no device is stored for the fourth pop-up, it avoids the one chosen in the second: with
  // outputs A and B and iAudio2 on A, iAudio4 goes to B. With a single output both stay on it.
  if (!services_.defaults.has_stored(setting::kOutputA) && outputs.size() >= 2 && ui_->iAudio2->currentIndex() == 0) {
    ui_->iAudio4->setCurrentIndex(1);
  }
}

// A stored device that is not in the list shows as the first one, and an empty list as no
// selection. The stored name itself is not changed until SaveAudioSettings.
void AudioPage::RestoreAudioSettings() {
  for (int i = 0; i < 4; ++i) {
    QComboBox& popup = *audio_popup(i);
    const QString name = services_.defaults.string(QString::fromLatin1(kAudioKeys[i]));
    const int found = name.isEmpty() ? -1 : popup.findText(name, Qt::MatchExactly);
    popup.setCurrentIndex(found >= 0 ? found : (popup.count() > 0 ? 0 : -1));
  }
}

// Writes straight to the defaults, not through pending_. The visible name is stored, not the
// device's id, because RestoreAudioSettings searches by text.
void AudioPage::SaveAudioSettings() {
  for (int i = 0; i < 4; ++i) {
    services_.defaults.set(QString::fromLatin1(kAudioKeys[i]), audio_popup(i)->currentText());
  }
}

QString AudioPage::getAudioCodecName(int code, const QString& first_item) {
  // The empty first name keeps each index equal to its code: 5 gives "iLBC". Code 0 returns the
  // caller's text, and a code outside the table, such as 8, an empty string.
  static const char* const kNames[] = {"", "PCMU", "PCMA", "GSM", "G726-32", "iLBC", "G729", "G722"};
  if (code == 0) return first_item;
  return code > 0 && code < 8 ? QString::fromLatin1(kNames[code]) : QString();
}

QString AudioPage::getVideoCodecName(int code, const QString& first_item) {
  if (code == 0) return first_item;
  return code == 1 ? QStringLiteral("H263") : code == 2 ? QStringLiteral("H264") : QString();
}

void AudioPage::SelectAudioCodec() { open_codec_sheet(false); }

void AudioPage::SelectVideoCodec() { open_codec_sheet(true); }

// Does nothing unless exactly one account is selected. A sheet that is still there is reused with
// the order it shows, and only the active codec is set again.
void AudioPage::open_codec_sheet(bool video) {
  const int row = accounts_.selectedAccount();
  if (row < 0) return;
  QPointer<NSCodecList>& sheet = video ? iVideoCodecListView : iAudioCodecListView;
  const bool fresh = sheet == nullptr;
  if (fresh) {
    sheet = new NSCodecList(window());  // the window's until it ends
    connect(sheet, &QDialog::finished, this, [this, video](int code) { codec_sheet_ended(video, code); });
  }
  const QVariantMap& account = accounts_.accounts().account(row);
  if (fresh) {
    QVariantList order = without_code(account.value(video ? "videoCodecOrder" : "codecOrder").toList(), kNoCodec);
    // Also covers a stored order that held nothing but G.729 and is empty once that is taken out.
    if (order.isEmpty()) order = video ? NServer::DefaultVideoCodecOrder() : NServer::DefaultAudioCodecOrder();
    sheet->setCodecOrder(order, false);
  }
  sheet->open();
  sheet->setActiveCocec(account.value(video ? "videoCodec" : "codec").toInt());
}

void AudioPage::codec_sheet_ended(bool video, int code) {
  QPointer<NSCodecList>& sheet = video ? iVideoCodecListView : iAudioCodecListView;
  if (sheet == nullptr) return;
  if (code != NSCodecList::kCancel) accounts_.set_codec_order(video, sheet->getCodecOrder());
  // This runs inside the sheet's own finished signal, so the sheet may only be deleted later.
  // Clearing the pointer at once makes the next opening build a new sheet from the account.
  sheet->deleteLater();
  sheet = nullptr;
}

QWidget* AudioPage::volumeView() const { return ui_->iVolumeLabel; }

double AudioPage::volumeOpacity() const { return volume_opacity_ != nullptr ? volume_opacity_->opacity() : 1.0; }

void AudioPage::SliderStarted() {
  // A fade still running would go on lowering the opacity that is set below.
  if (iAnimation != nullptr) iAnimation->stop();
  if (volume_opacity_ == nullptr) {
    volume_opacity_ = new QGraphicsOpacityEffect(ui_->iVolumeLabel);  // the label's
    ui_->iVolumeLabel->setGraphicsEffect(volume_opacity_);
  }
  volume_opacity_->setOpacity(1.0);
  ui_->iVolumeLabel->show();
  fade_timer_.start(services_.volume_shown_ms);
}

void AudioPage::SetVolume(int value) {
  // The top of the range is shown as full: 95 gives "95 %", 96 and above give "100 %".
  ui_->iVolumeLabel->setText(QStringLiteral("%1 %").arg(value >= 96 ? 100 : value));
  // Changes by keyboard or wheel send no sliderPressed, so the label is brought up here.
  if (!ui_->iVolumeLabel->isVisible()) SliderStarted();
  // Starting a running timer restarts it, so the fade waits until volume_shown_ms after the last
  // change.
  fade_timer_.start(services_.volume_shown_ms);
}

void AudioPage::StartFadeOut() {
  if (iAnimation != nullptr) iAnimation->stop();
  if (volume_opacity_ == nullptr) return;
  iAnimation = new QPropertyAnimation(volume_opacity_, "opacity", this);
  iAnimation->setDuration(services_.volume_fade_ms);
  iAnimation->setStartValue(1.0);
  iAnimation->setEndValue(0.0);
  iAnimation->start(QAbstractAnimation::DeleteWhenStopped);  // animationDidEnd: releases it
}

void AudioPage::ReleaseVolumeView() {
  // Stopped first, so that no new fade starts once the label is hidden.
  fade_timer_.stop();
  if (iAnimation != nullptr) iAnimation->stop();
  ui_->iVolumeLabel->hide();
}

}  // namespace phone
