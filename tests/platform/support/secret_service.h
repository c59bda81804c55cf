// A private session bus with a real gnome-keyring-daemon on it, for the tests of the secret store.
//
// The bus has no service directories (nothing is started on demand). While the object lives, this process's
// DBUS_SESSION_BUS_ADDRESS names the private bus; the destructor stops both programs and restores the variable.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "peers/process.h"
#include "peers/temp_dir.h"
#include "private_bus.h"

namespace platform_test {

class SecretService {
 public:
  // Throws std::runtime_error when the bus or the keyring is not up within a few seconds.
  SecretService();
  ~SecretService();

  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // The keyring's own files: a test looks for password bytes in them and in the settings.
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  peers::TempDir folder_;
  std::optional<std::string> saved_address_;
  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<peers::Process> keyring_;
};

// The one keyring of a test program, started on first use and stopped at exit: the session-bus connection that
// libsecret opens stays for the life of the process, so a second bus would not be seen.
SecretService& secret_service();

// The Qt application object of a test program, made on first use on the calling (main) thread.
void ensure_application();

}  // namespace platform_test
