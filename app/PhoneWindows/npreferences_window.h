// The preferences window, the instance side of NPreferences: the layout "PrefsNew" loaded on first showing, its
// controls bound to the settings through pending edits (OK stores them, Cancel drops them), the account list over
// `sipArray`, the block-list tables (removals of accounts and rows undone by Cancel), the one-transport rule with its
// relaunch, the advanced defaults, the codec-order sheets and the volume display. A stored password is shown only after
// the logged-in user authenticated.
//
// Main thread only; nothing here takes the stack's lock. The window keeps references to the settings store, the
// user defaults and the services, which must outlive it; it owns its layout, its sheets and its pending edits.
// Passwords go to the secret store at OK, never into the settings file.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/PhoneWindows/ncodec_list.h"
#include "app/PhoneWindows/sip_array_model.h"
#include "phone/npreferences.h"
#include "platform/pending_defaults.h"
#include "platform/user_authorization.h"

class QPropertyAnimation;
class QComboBox;
class QListWidget;
class QSlider;
class QGraphicsOpacityEffect;

namespace Ui {
class PrefsNew;
}

namespace phone {

class NPreferencesWindow : public QWidget, public PreferencesWindow {
  Q_OBJECT

 public:
  // Action tags.
  static constexpr int kOK = 0;
  static constexpr int kOK2 = 4;
  static constexpr int kCancel = 5;
  static constexpr int kSelectAccount = 6;
  static constexpr int kSelectProvider = 8;
  static constexpr int kRingTone = 9;
  static constexpr int kShowPassword = 10;
  static constexpr int kShowPassword2 = 102;
  static constexpr int kAddBlock1 = 16;
  static constexpr int kAddBlock2 = 17;
  static constexpr int kRemoveBlock1 = 18;
  static constexpr int kRemoveBlock2 = 19;
  static constexpr int kAddAccount = 20;
  static constexpr int kRemoveAccount = 21;
  static constexpr int kRestoreDefaults = 34;

  struct Services {
    NPreferences& store;
    platform::UserDefaults& defaults;
    std::shared_ptr<const platform::SecretStore> secrets;
    // RestartSelf: relaunches the application (Restart: of the main window).
    std::function<void()> restart;
    // The transport the SIP stack runs with (0 UDP, 1 TCP, 2 TLS).
    std::function<int()> running_transport;
    // The PAM request of ShowPassword; a dialog asks the password when it has no asker.
    platform::AuthorizationRequest authorization;
    // Shows the informational alert of ShowPassword (message, informative text); a message box when unset.
    std::function<void(const QString&, const QString&)> show_alert;
    // The delays of the account rebuild after OK and of the volume display (1.0 s, then a 2.0 s fade).
    int rebuild_delay_ms = 300;
    int volume_shown_ms = 1000;
    int volume_fade_ms = 2000;
  };

  explicit NPreferencesWindow(Services services, QWidget* parent = nullptr);
  ~NPreferencesWindow() override;

  // showWindow: loads the layout the first time, prepares the controls and shows the window.
  void showWindow();
  // Opens the window on the accounts tab with the matching account selected and its voice-mail field focused.
  void DefineVMForServer(const NServer& server);
  // Acts on the sender's "tag"; null counts as OK.
  void Action(QObject* sender);
  void ActionTag(int tag);
  // The end of the transport sheet with the transport to keep (0 UDP, 2 TLS); any other code only closes it.
  void SIPTLSDidEnd(int return_code);

  // PreferencesWindow: the block-list operations of the store keep the window's copies in step.
  void UpdateSoundDeviceList() override;
  void StoreBlockListCopy(int list) override;
  void ReloadBlockList(int list) override;
  // Status marks: "connected" for an active account among the SIP manager's logged-in ones, "disconnected" for
  // another active one, "empty" for an inactive one.
  void LoggingChangeNotification() override;

  // Codec-order sheets (SelectAudioCodec:, SelectVideoCodec:) and their ends.
  void SelectAudioCodec();
  void SelectVideoCodec();
  NSCodecList* audioCodecSheet() const { return iAudioCodecListView; }
  NSCodecList* videoCodecSheet() const { return iVideoCodecListView; }
  static QString getAudioCodecName(int code, const QString& first_item);
  static QString getVideoCodecName(int code, const QString& first_item);

  // The ring tone pop-up's action (tag 9) and the end of its file panel: the file is copied into the user's
  // ring-tone folder; an empty path or a failed copy selects the standard tone.
  void RingToneChosen();
  void RingChosen(const QString& path);
  static QString RingToneFolder();

  // The volume slider's press and change.
  void SliderStarted();
  void SetVolume(int value);
  QWidget* volumeView() const;
  double volumeOpacity() const;

  // What the window shows and holds, for its tests.
  Ui::PrefsNew& layout() const { return *ui_; }
  SipArrayModel& accounts() { return iSipArray; }
  platform::PendingDefaults& pending() { return pending_; }
  const QVariantList& blockList(int list) const { return list == 1 ? block1 : block2; }
  int selectedAccount() const;
  bool ProtocolsAreTheSame() const;
  int ProtocolType() const;
  QWidget* transportSheet() const { return iSIPTLS; }

 private:
  void AwakeFromNib();
  void enable_codec_items();
  void load_layout();
  void bind_controls();
  void show_setting(const QString& key);
  void show_account();
  void edit_account(const QString& key, const QVariant& value);
  void select_account(int row);
  void AddSipWithAddress(const QString& address);
  // Drops the selected account; its stored password goes at OK, Cancel brings the account back.
  void RemoveSelectedAccount();
  void remove_dropped_passwords();
  // The provider pop-up's choice: its registrar host becomes the selected account's address.
  void SelectProvider(int preset);
  void SetDescriptionFor(int row);
  void UpdateAliasInServers();
  void ShowPassword();
  void CheckForEmptyEntries();
  void store_block_lists();
  void store_passwords();
  void ok();
  void cancel();
  void RestoreAdvancedDefaults();
  void SetAdvVideo(QSlider* slider);
  void EditRowForBrowser(int list);
  // Drops the table's selected rows from the window's copy; Cancel puts them back.
  void RemoveRowsForBrowser(int list);
  void restore_removed_rows();
  void select_tab(const QString& identifier);
  void show_block_list(int list);
  void SaveAudioSettings();
  void RestoreAudioSettings();
  void SaveUnbindedSettings();
  void ReleaseVolumeView();
  void StartFadeOut();
  void RestartSelf();
  void open_codec_sheet(bool video);
  void codec_sheet_ended(bool video, int code);
  void tag_ring_tone_items();
  void select_ring_tone(int tag);
  void show_own_ring_tone(const QString& name);
  void show_ring_tone();
  QListWidget* browser(int list) const;
  // The settings key of block list 1 or 2.
  static QString list_key(int list);
  QComboBox* audio_popup(int index) const;

  Services services_;
  std::unique_ptr<Ui::PrefsNew> ui_;
  platform::PendingDefaults pending_;
  SipArrayModel iSipArray;
  QVariantList block1;
  QVariantList block2;
  // Typed passwords by account row, stored at OK; the rows follow removals of the rows before them.
  QMap<QPersistentModelIndex, QString> passwords_;
  // Accounts removed since the last OK: their passwords leave the secret store at OK.
  QList<QVariantMap> removed_accounts_;
  // Block-list rows removed since the lists were last stored, by list, each with its row, in removal order.
  QList<std::pair<qsizetype, QVariant>> removed_rows_[2];
  bool loading_ = false;
  bool iSaveAudioCodecOrder = false;
  bool iSaveVideoCodecOrder = false;
  QPointer<NSCodecList> iAudioCodecListView;
  QPointer<NSCodecList> iVideoCodecListView;
  QWidget* iSIPTLS = nullptr;
  QTimer fade_timer_;
  QGraphicsOpacityEffect* volume_opacity_ = nullptr;
  QPointer<QPropertyAnimation> iAnimation;
};

}  // namespace phone
