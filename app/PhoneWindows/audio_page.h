// The audio page of the preferences window (AudioPage.ui): the sound device pop-ups, the ring tone, the selected
// account's codec pop-ups with their codec-order sheets, echo cancellation and the volume with its display. Apply
// stores the chosen devices and sets the engine's echo cancellation; reset re-selects the stored devices.
//
// Main thread only. The page is the window's child; it keeps references to the services, the pending edits and the
// accounts page (whose selected account the codec controls show), which must outlive it. It owns its sheets while
// they are open.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/PhoneWindows/ncodec_list.h"
#include "app/PhoneWindows/preferences_services.h"
#include "platform/pending_defaults.h"

class QComboBox;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace Ui {
class AudioPage;
}

namespace phone {

class AccountsPage;
class SettingControls;

class AudioPage : public QWidget {
  Q_OBJECT

 public:
  AudioPage(const PreferencesServices& services, platform::PendingDefaults& pending, AccountsPage& accounts,
            QWidget* parent);
  ~AudioPage() override;

  // Shows the pending values, the ring tone and the devices.
  void load();
  // Once the selected account is shown: the codecs that cannot be offered are disabled.
  void enable_codec_items();
  void apply();
  void reset();

  // Refills the device pop-ups from the sound system and selects the stored devices.
  void UpdateSoundDeviceList();

  // Codec-order sheets (SelectAudioCodec:, SelectVideoCodec:) and their ends.
  void SelectAudioCodec();
  void SelectVideoCodec();
  NSCodecList* audioCodecSheet() const { return iAudioCodecListView; }
  NSCodecList* videoCodecSheet() const { return iVideoCodecListView; }
  static QString getAudioCodecName(int code, const QString& first_item);
  static QString getVideoCodecName(int code, const QString& first_item);

  // The ring tone pop-up's action and the end of its file panel: the file is copied into the user's ring-tone
  // folder; an empty path or a failed copy selects the standard tone.
  void RingToneChosen();
  void RingChosen(const QString& path);
  static QString RingToneFolder();

  // The volume slider's press and change.
  void SliderStarted();
  void SetVolume(int value);
  QWidget* volumeView() const;
  double volumeOpacity() const;
  // Hides the volume display.
  void ReleaseVolumeView();

  Ui::AudioPage& layout() const { return *ui_; }

 private:
  void RestoreAudioSettings();
  void SaveAudioSettings();
  void StartFadeOut();
  void open_codec_sheet(bool video);
  void codec_sheet_ended(bool video, int code);
  void tag_ring_tone_items();
  void select_ring_tone(int tag);
  void show_own_ring_tone(const QString& name);
  void show_ring_tone();
  QComboBox* audio_popup(int index) const;

  const PreferencesServices& services_;
  platform::PendingDefaults& pending_;
  AccountsPage& accounts_;
  std::unique_ptr<Ui::AudioPage> ui_;
  SettingControls* controls_;
  QPointer<NSCodecList> iAudioCodecListView;
  QPointer<NSCodecList> iVideoCodecListView;
  QTimer fade_timer_;
  QGraphicsOpacityEffect* volume_opacity_ = nullptr;
  QPointer<QPropertyAnimation> iAnimation;
};

}  // namespace phone
