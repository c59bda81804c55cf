// The two value transformers of the settings: the account password and the blank trimming of text fields.
//
// No password goes into the settings: the reverse direction puts it into the secret store, under the account's
// address and user, and gives a fixed marker to store as the account's `password` data; the forward direction reads
// it back from there. Both block while the secret store answers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {
class SecretStore;
}

namespace phone {

// The `password` data of an account whose password is in the secret store.
inline const QByteArray kPasswordInSecretStore = QByteArrayLiteral("secret-store");

struct NPasswordTransformer {
  // Stored value to password text: nil for nil, "" for a value that is no data or empty data, else the trimmed
  // password of the secret store's item for `address` and `user` ("" when there is none or no store). Data written
  // by earlier versions cannot be decoded here; it reads the secret store's item too.
  static QVariant transformedValue(const platform::SecretStore* secrets, const QString& address, const QString& user,
                                   const QVariant& stored);
  // Password text to stored value: nil for nil, empty data for a value that is no text or is empty, else the marker
  // once the secret store took the password; nil when it could not.
  static QVariant reverseTransformedValue(const platform::SecretStore* secrets, const QString& address,
                                          const QString& user, const QVariant& text);
};

struct NBlankTrimTransformer {
  // The text without white space and line ends at both ends; a value that is no text comes back unchanged.
  static QVariant transformedValue(const QVariant& text);
  static QVariant reverseTransformedValue(const QVariant& text);
};

}  // namespace phone
