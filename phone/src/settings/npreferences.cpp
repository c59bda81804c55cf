// NPreferences: class set-up, the registered defaults, the account list and its notifications, the engine's reads.
#include "phone/npreferences.h"

#include "accounts/account_changes.h"
#include "engine/calls/phone_globals.h"
#include "engine/media/settings/setting_keys.h"
#include "platform/main_thread.h"
#include "platform/user_defaults.h"
#include "support/observer_targets.h"

namespace phone {
namespace {

// A string_view need not end in a zero byte, so its length is passed along.
QString key_text(std::string_view key) { return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())); }

}  // namespace

// The defaults store and the main thread are kept as references and must outlive this object,
// whose destructor still uses the main thread.
NPreferences::NPreferences(platform::UserDefaults& defaults, std::shared_ptr<const platform::SecretStore> secrets,
                           platform::QtMainThread& main_thread, QString application_folder, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      secrets_(std::move(secrets)),
      main_thread_(main_thread),
      application_folder_(std::move(application_folder)) {}

// Delayed privacy changes capture the bare object pointer and must not run after it is gone.
NPreferences::~NPreferences() { main_thread_.cancel_delayed_for(this); }

// Fallbacks for settings nobody has stored, which is why initialize registers them instead of
// writing them. The largest received file, 104857600, is 100 * 1024 * 1024.
QVariantMap NPreferences::RegisteredDefaults() {
  return {{setting::kAbConvStr, "00"},
          {setting::kSipPort, "0"},
          {setting::kAbConv, false},
          {setting::kPlayDial, true},
          {setting::kDtmf, 2},
          {setting::kBlock1Enabled, true},
          {setting::kBlock2Enabled, false},
          {setting::kAskQuit, true},
          {setting::kSend101, false},
          {setting::kDNSevery, true},
          {setting::kAutoPanelSwitch, true},
          {setting::kKeepAlive3, true},
          {setting::kUseRport, true},
          {setting::kOutVolume, 100.0},
          {setting::kAltVolume, 100.0},
          {setting::kRingVolume, 100.0},
          {setting::kEchoCancel, false},
          {setting::kAdvAutoRefer, true},
          {setting::kAdvFoneConn, false},
          {setting::kAdvSRTP, false},
          {setting::kAdvUseLDAP, false},
          {setting::kVideoFormat, 0},
          {setting::kAdvUseLocalIP, false},
          {setting::kUseForward, false},
          {setting::kAdvVideoBuffer, 12},
          {setting::kAdvVideoFPS, 12},
          {setting::kAdvKeepAlive, false},
          {setting::kAdvRoute, true},
          {setting::kAdvAutoACK, true},
          {setting::kAdvSendPub, false},
          {setting::kFileReceiveMaxSize, 104857600}};
}

// The order matters: accounts are converted and imported first, and the server list is built last,
// so that it sees the final ones. Later calls do nothing.
void NPreferences::initialize() {
  if (initialized_) return;
  initialized_ = true;
  // Covers accounts already stored; those imported in the next step have this codec replaced
  // during the import.
  disableG729();
  ImportFromPreviousVersion();
  defaults_.register_defaults(RegisteredDefaults());
  // Written, not just registered, so a stored true does not survive a start.
  defaults_.set(setting::kAdvSRTP, false);
  defaults_.synchronize();
  MakeCopyOfServers();
}

// Moves accounts stored with G.729 to codec 0. An account without a codec reads as 0 and is left
// alone, and the store is written only if something changed.
void NPreferences::disableG729() {
  QVariantList accounts = defaults_.array(setting::kSipArray);
  bool changed = false;
  for (QVariant& account : accounts) {
    QVariantMap stored = account.toMap();
    if (stored.value("codec").toInt() != engine::CODEC_G729) continue;
    stored.insert("codec", 0);
    // toMap returned a copy, so the changed map has to be put back into the list.
    account = stored;
    changed = true;
  }
  if (changed) defaults_.set(setting::kSipArray, accounts);
}

// Rebuilds the account list from the store and tells the observers what differs from the previous
// one. It has to be called after the stored accounts change, because Servers() returns the last
// built list.
void NPreferences::MakeCopyOfServers() {
  ServerList rebuilt;
  for (const QVariant& stored : defaults_.array(setting::kSipArray)) {
    rebuilt.append(NServer::ServerWithObject(stored.toMap(), secrets_));
  }
  ServerList previous;
  {
    // Held just for the swap. The signals below go out after its release, so a directly connected
    // slot can call Servers() without meeting a held lock.
    tvx::MutexLock lock(servers_lock_);
    previous = servers_;
    servers_ = rebuilt;
  }
  // Both lists are snapshots nobody changes, so they are compared outside the lock: password look-ups may block.
  ServerList reregister;
  const bool force = registrations_changed(rebuilt, previous, reregister);
  const ServerList side_changed = side_changes(rebuilt, previous);
  // A forced change is announced even with an empty list, so receivers must cope with one.
  if (force || !reregister.isEmpty()) emit PrefsChangeNotification(reregister);
  if (!side_changed.isEmpty()) emit PrefsSideChangeNotification(side_changed);
}

// Returns a copy of the list, which the caller can go through while MakeCopyOfServers puts a new
// one in place. The accounts themselves are shared.
ServerList NPreferences::Servers() const {
  tvx::MutexLock lock(servers_lock_);
  return servers_;
}

bool NPreferences::RegisterForChangeNotification(QObject* target) {
  // The signal is named by text, so a change to its name or argument has to be repeated here; the
  // compiler will not notice.
  return register_target(this, target, "PrefsChangeNotification(phone::ServerList)", change_targets_);
}

bool NPreferences::RegisterForSideChangeNotification(QObject* target) {
  return register_target(this, target, "PrefsSideChangeNotification(phone::ServerList)", side_change_targets_);
}

// Keeps a single observer, the last one registered. The old connection is dropped only after the
// new one has succeeded, so a target without a fitting slot leaves the former observer in place.
bool NPreferences::RegisterForPrivacyChangeNotification(QObject* target) {
  const QMetaObject::Connection connection = connect_target(this, target, "PrivacyHasChanged(QStringList,QStringList)");
  if (!connection) return false;
  disconnect(privacy_observer_);
  privacy_observer_ = connection;
  return true;
}

// The window is not owned, and null is allowed: the members that use it test for it first.
void NPreferences::set_preferences_window(PreferencesWindow* window) { window_ = window; }

void NPreferences::LoggingChangeNotification() {
  if (window_ != nullptr) window_->LoggingChangeNotification();
}

std::string NPreferences::text_setting(std::string_view key) const {
  return defaults_.string(key_text(key)).toStdString();
}

bool NPreferences::bool_setting(std::string_view key) const { return defaults_.boolean(key_text(key)); }

// The stored integer is narrowed to int, so larger values do not come through whole.
int NPreferences::int_setting(std::string_view key) const { return static_cast<int>(defaults_.integer(key_text(key))); }

double NPreferences::float_setting(std::string_view key) const { return defaults_.real(key_text(key)); }

// The work is posted to the main thread, so this returns before the device list is updated. The
// QPointer covers a store destroyed in the meantime, and the window is looked up only when the
// task runs.
void NPreferences::UpdateAudio() {
  main_thread_.post([store = QPointer<NPreferences>(this)] {
    if (store && store->window_) store->window_->UpdateSoundDeviceList();
  });
}

}  // namespace phone
