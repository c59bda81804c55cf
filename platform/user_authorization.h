// IsUserAuthorized: the logged-in user proves it is him, with his own password, before a stored secret is shown.
// PAM authenticates the session's user for the service "com.qelm.pkr.AuthForUser" (PAM's "other" while no such
// service is installed) and checks the account.
//
// Blocks while PAM works (and while the password is asked); main thread when the asking shows a dialog. The password
// handed to PAM is cleared once PAM has it.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace platform {

struct AuthorizationRequest {
  static inline const QString kRight = QStringLiteral("com.qelm.pkr.AuthForUser");

  // Asks the user for the answer to PAM's prompt, hidden while typed; none when he cancels.
  std::function<std::optional<QString>(const QString& prompt)> ask_password;
  // The PAM configuration folder; empty for the system's.
  QString config_folder;
  QString service = kRight;
  // The user to authenticate; empty for the session's (the real user of the process).
  QString user;
};

// Whether the user authenticated and his account may be used now. A cancelled prompt or any PAM failure is NO.
bool IsUserAuthorized(const AuthorizationRequest& request);

}  // namespace platform
