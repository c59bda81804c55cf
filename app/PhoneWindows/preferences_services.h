// What the preferences window and its pages are handed: the settings store, the user defaults, the secret store and
// the shell's services.
//
// Main thread only. The store and the user defaults are referenced and must outlive the window and its pages.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/user_authorization.h"

namespace platform {
class SecretStore;
class UserDefaults;
}  // namespace platform

namespace phone {

class NPreferences;

struct PreferencesServices {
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

}  // namespace phone
