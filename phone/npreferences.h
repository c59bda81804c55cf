// NPreferences, the settings store: registered defaults, the import of the previous format, the locked account list
// built from `sipArray`, the change notifications to the SIP manager, the two block lists, and the stored settings
// as the engine reads them.
//
// One store per process, made and used on the main thread after the application object; Servers() and UpdateAudio()
// are callable from any thread. The store keeps references to the user defaults and the main thread, which must
// outlive it; accounts share the secret store.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>

#include "common/annotated_mutex.h"
#include "engine/calls/phone_services.h"
#include "phone/nserver.h"

namespace platform {
class QtMainThread;
class SecretStore;
class UserDefaults;
}  // namespace platform

namespace phone {

// The preferences window as the store calls it.
class PreferencesWindow {
 public:
  virtual ~PreferencesWindow() = default;
  // Refills the audio device menus. Main thread.
  virtual void UpdateSoundDeviceList() = 0;
  // Before a block-list operation of the store: the window stores its copy of that list (its edits count).
  virtual void StoreBlockListCopy(int /*list*/) {}
  // After it: the stored list becomes the window's copy.
  virtual void ReloadBlockList(int /*list*/) {}
  // The set of logged-in accounts changed: the account pop-up's status marks follow. Main thread.
  virtual void LoggingChangeNotification() {}
};

class NPreferences : public QObject, public engine::PhoneSettings {
  Q_OBJECT

 public:
  NPreferences(platform::UserDefaults& defaults, std::shared_ptr<const platform::SecretStore> secrets,
               platform::QtMainThread& main_thread, QString application_folder, QObject* parent = nullptr);
  ~NPreferences() override;

  // Class set-up, once (later calls do nothing): G.729 reset, import, the 30 defaults, advSRTP off, the accounts.
  void initialize();
  // The registered defaults.
  static QVariantMap RegisteredDefaults();

  // Resets codec 6 to 0 in the stored accounts; writes only when one had it.
  void disableG729();
  // Converts the previous settings format (`Prefs`/`SIPs`) once into `sipArray` and a few plain keys.
  void ImportFromPreviousVersion();
  // Rebuilds the account list from `sipArray` and emits the change notifications.
  void MakeCopyOfServers();
  // The account list at this moment. Any thread.
  ServerList Servers() const;

  // Whether an account was added, removed, activated or deactivated against `previous`; `reregister` gets the
  // active accounts whose outbound proxy or STUN server changed.
  bool ShouldAnyServerBeReregistered(const ServerList& previous, ServerList& reregister) const;
  static bool RegistrationsSideDiffers(const NServer& server1, const NServer& server2);
  // The new active accounts whose non-registration values changed against their active previous ones.
  ServerList SideChangedArray(const ServerList& previous) const;

  // The notification receivers. A target must have a slot or invokable method of the notification's signature
  // (PrefsChangeNotification(phone::ServerList), PrefsSideChangeNotification(phone::ServerList),
  // PrivacyHasChanged(QStringList,QStringList)); one without or one registered already is refused (false). The
  // last privacy observer registered replaces the one before.
  bool RegisterForChangeNotification(QObject* target);
  bool RegisterForSideChangeNotification(QObject* target);
  bool RegisterForPrivacyChangeNotification(QObject* target);

  // Block lists 1 (watchers) and 2 (callers); the server is not looked at.
  bool IsBlock(int list, const QString& user, const NServer* server) const;
  // Appends the user to list 1 (any other number: 2), switches the list on and tells the privacy observer 0.5 s
  // later. An empty user does nothing.
  void AddBlock(int list, const QString& user, const NServer* server);
  // Removes every entry matching the user (and every empty one) and tells the privacy observer 0.5 s later; nothing
  // for an empty user or an empty list.
  void RemoveBlock(int list, const QString& user, const NServer* server);
  // On OK of the window: compares the stored list 1 and its switch with the edited ones and tells the privacy
  // observer 1.0 s later.
  void CheckTheBlockLists(bool in_force_after, const QVariantList& edited_list1);

  // The path of the user's own ring tone when a file of the stored name is in the application's RingTone folder or
  // the user's ring-tone folder (in that order); empty otherwise.
  QString RingToneName() const;
  // The kernel release as 0xMMmmpp (major, minor, patch), low 24 bits; asked once.
  static unsigned OSVersion();

  // The window that UpdateAudio reaches; null when none. Main thread.
  void set_preferences_window(PreferencesWindow* window);

  // engine::PhoneSettings
  std::string text_setting(std::string_view key) const override;
  bool bool_setting(std::string_view key) const override;
  int int_setting(std::string_view key) const override;
  double float_setting(std::string_view key) const override;
  // Posts UpdateSoundDeviceList to the main thread and does nothing else (a PulseAudio thread holding its lock).
  void UpdateAudio() override;

 public slots:
  // From the SIP manager (the store is the registered observer): passed on to the window. Main thread.
  void LoggingChangeNotification();

 signals:
  void PrefsChangeNotification(const phone::ServerList& servers);
  void PrefsSideChangeNotification(const phone::ServerList& servers);
  void PrivacyHasChanged(const QStringList& blocked, const QStringList& unblocked);

 private:
  void send_privacy_change_later(std::chrono::milliseconds delay, const QStringList& blocked,
                                 const QStringList& unblocked);

  platform::UserDefaults& defaults_;
  std::shared_ptr<const platform::SecretStore> secrets_;
  platform::QtMainThread& main_thread_;
  QString application_folder_;
  bool initialized_ = false;

  mutable tvx::Mutex servers_lock_;
  ServerList servers_ GUARDED_BY(servers_lock_);

  QList<QPointer<QObject>> change_targets_;
  QList<QPointer<QObject>> side_change_targets_;
  QMetaObject::Connection privacy_observer_;
  PreferencesWindow* window_ = nullptr;
};

}  // namespace phone
