// PhoneTab: the phone tab of the main window. Its keypad page and call view page are laid out from their `.ui`
// pages into the window's keypad and call views; it owns their controls, the line buttons on the display and the
// key tones, and answers the keys (keypad.cpp) and the sound and recording controls (audio_controls.cpp). Every
// other button of both pages goes to the window's command table by its tag.
//
// Main thread only. Made and owned by the main window controller; the window, its views and the core it is given
// must outlive it.
#pragma once

#include <QGraphicsOpacityEffect>
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/Widgets/nslider.h"
#include "line_button_view.h"
#include "ui_CallView.h"
#include "ui_KeyView.h"

class QAction;
class QKeyEvent;

namespace media {
class NTonesPlayer;
class SoundDevice;
}  // namespace media

namespace phone {
class NLine;
class NLines;
class NPreferences;
class NSIP;
class NSIPCallActions;
}  // namespace phone

namespace platform {
class NAppHelp;
class QtMainThread;
class UserDefaults;
}  // namespace platform

namespace app {

class NDelayedButton;
class NMainWindow;
class NTranspView;

// An overlay that fades out 2.0 s after its last change.
struct FadingOverlay {
  QWidget* view = nullptr;
  QGraphicsOpacityEffect* opacity = nullptr;
  QPointer<QPropertyAnimation> animation;  // iAnimationVolume, iAnimationCT
  QTimer delay;                            // the pending StartFadeOut_...
};

class PhoneTab : public QObject, public NSliderDelegate {
 public:
  struct Services {
    // The command table, the alert, the address book and the main menu.
    NMainWindow& window;
    phone::NLines& lines;
    phone::NSIPCallActions& actions;
    phone::NSIP& sip;
    phone::NPreferences& preferences;
    platform::UserDefaults& defaults;
    platform::QtMainThread& main_thread;
    platform::NAppHelp& app_help;
  };
  // The window's views the tab fills: the display for the line buttons, and the two pages.
  struct Views {
    NTranspView* display;
    QWidget* key_view;
    QWidget* call_view;
  };
  PhoneTab(Services services, Views views);
  ~PhoneTab() override;

  // The keypad (keypad.cpp).
  bool KeyPressed(char16_t c, QKeyEvent* event);
  void FuncKeyPressed(char16_t key);
  void BackspacePressed();
  void DelayedAction(NDelayedButton* button);
  void SetCallViewButtonsState();
  void SetKeyTonePlayer(std::function<void(char)> player) { key_tone_ = std::move(player); }
  QString DialFieldText() const { return key_.dialField->text(); }
  void SetBackSpaceHidden(bool hidden) { key_.backspaceButton->setHidden(hidden); }

  // Sound and recording (audio_controls.cpp).
  static QString VolumePictureFor(int value);
  void SetVolumeIndicator();
  void ChangeVolume();
  void ChangeVolumeAction();
  // NSliderDelegate: a press on the volume slider shows the volume as a move does.
  void SliderStarted() override { ChangeVolumeAction(); }
  void ChangeMute(bool mute);
  void ShowMute(bool muted);
  void SwitchOutput();
  void ChangeConnectionTypeAction2(int code, phone::NLine& line);
  // The quit: the volume and media-type overlays go at once, their fades cancelled.
  void HideOverlays();
  static QString RecordingsFolder();
  void Recording(QObject* sender);
  void IndicateRecording(bool on);
  bool IsRecording() const;
  void StopRecording();

 private:
  void connect_buttons();
  void set_up_line_buttons(NTranspView* display);
  void set_up_audio_controls();
  void play_key_tone(char16_t c);
  void dial_field_edited();
  void show_current_line();
  void show_volume();
  void show_sound_button();
  media::SoundDevice* sound_device();
  QAction* record_menu_item() const;

  Services services_;
  QWidget* key_view_;
  QWidget* call_view_;
  Ui_KeyView key_;
  Ui_CallView call_;
  FadingOverlay volume_;
  FadingOverlay connection_type_;
  int volume_before_mute_ = 0;  // iVolumeTmpValue
  struct SoundPictures {
    const char* normal;
    const char* pressed;
  };
  SoundPictures sound_pictures_{"icon_speaker_on", "icon_speaker_over"};
  std::vector<std::unique_ptr<LineButtonView>> line_buttons_;  // lines 1 to 5
  std::unique_ptr<media::NTonesPlayer> tones_player_;
  std::function<void(char)> key_tone_;
};

}  // namespace app
