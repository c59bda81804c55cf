// The secret store over libsecret (the Secret Service on the session bus): account passwords of this program, and
// the internet passwords of the previous version that the import reads.
//
// When no Secret Service answers, the first failure is logged once with its reason and every call reports failure;
// the rest of the program goes on. Calls block while the service answers. Callable from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace platform {

class SecretStore {
 public:
  // Keeps the account's password in an item found by `address` and `user`. False when it could not be stored.
  bool store_password(const QString& address, const QString& user, const QString& password) const;
  // The password of the item for `address` and `user`; none when there is no such item or no service.
  std::optional<QString> password(const QString& address, const QString& user) const;
  // Deletes the item for `address` and `user`; true also when there was none, false when the service failed.
  bool remove_password(const QString& address, const QString& user) const;
  // The bytes of the previous version's internet password for that server and account name (protocol http, port 0),
  // exactly as stored; none when there is no such item or no service.
  std::optional<QByteArray> previous_password(const QString& server, const QString& account) const;

 private:
  // Logs the first failure only: without a service every call fails the same way.
  void report(const char* what, const char* reason) const;
  mutable std::atomic<bool> reported_{false};
};

}  // namespace platform
