// NServer: the runtime form of one SIP account, a key-value object over the 34 keys of its stored dictionary.
//
// Accounts are made and changed on the main thread; the DNS worker gets copies (copy()). Lists of accounts are
// shared as ServerList: a list of shared accounts, replaced as a whole. An account keeps a shared reference to the
// secret store its password lives in (none: passwords read as empty).
#pragma once

#include <QCborValue>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class SecretStore;
}

namespace phone {

class NServer;
using ServerPtr = std::shared_ptr<NServer>;
using ServerList = QList<ServerPtr>;

class NServer {
 public:
  static constexpr int kKeyCount = 34;
  // regId of the local peer-to-peer pseudo-account.
  static constexpr int kLocalRegId = 65534;
  // Version of the archived form.
  static constexpr int kArchiveVersion = 1;

  // The values after init (empty texts, zeros, empty orders, videoConnectionType 2; the rest nil).
  explicit NServer(std::shared_ptr<const platform::SecretStore> secrets = nullptr);

  // A new account with the init values, then every key of the dictionary set from it (keys outside the 34 are
  // logged and ignored).
  static ServerPtr ServerWithObject(const QVariantMap& stored,
                                    std::shared_ptr<const platform::SecretStore> secrets = nullptr);
  // The 34 keys in key order (the order of the archived form).
  static const std::array<QString, kKeyCount>& Keys();
  // The user part of a SIP address: "sip:alice@host" and "alice@host:5060" give "alice"; null gives "".
  static QString UserFromSIP(const char* sip);
  static QVariantList DefaultAudioCodecOrder();
  static QVariantList DefaultVideoCodecOrder();
  // The audio payload list of an order: "0 8 101\r\n" (codes at even positions; unreadable entries and 6 skipped).
  static std::string CodecForOrder(const QVariantList& order);

  // Key-value access by name. An unknown key is logged; it reads as "?" and is not written.
  QVariant valueForKey(const QString& key) const;
  void setValue(const QVariant& value, const QString& key);

  void CopySIPStates(const NServer& other);
  bool SideValuesAreTheSameAs(const NServer& other) const;
  bool IsActive() const;
  QString SipFormat() const;
  QString identifier() const;
  // Account equality: with another account (identifier and plain password), with a stored dictionary (address, user
  // and password data) or with a text (address, user@address, identifier or a resolved address).
  bool isEqualTo(const NServer& other) const;
  bool isEqualTo(const QVariant& other) const;
  // The plain password: one secret-store query, then kept until address, user or password change.
  QString EncodedPassword() const;
  bool IsLocal() const;
  bool IsLogged() const;
  QString description() const;

  // The archived form: {version, values in key order}; nil values stay nil.
  QCborValue encode() const;
  // A bare account (none of the init values) with the archived values set by key; null for another version or form.
  static ServerPtr decode(const QCborValue& archived, std::shared_ptr<const platform::SecretStore> secrets = nullptr);
  // A copy through its keys, for the DNS worker thread.
  ServerPtr copy() const;

  // The payload lists of the account's orders (the defaults when nil or empty).
  std::string getCodecOrder() const;
  std::string getVideoCodecOrder(int h264_payload) const;

  // Typed reads of the fields (nil reads as "", 0, NO or an empty list).
  QString text(const QString& key) const;
  qint64 number(const QString& key) const;
  QVariantList list(const QString& key) const;

 private:
  struct Bare {};
  NServer(Bare, std::shared_ptr<const platform::SecretStore> secrets);
  bool equals_stored(const QVariantMap& stored) const;
  bool equals_text(const QString& text) const;

  std::array<QVariant, kKeyCount> values_;
  std::shared_ptr<const platform::SecretStore> secrets_;
  mutable std::optional<QString> plain_password_;
};

// The two-way matching of account lists: an element matches when it is equal to the object or the object to it.
// -1 when none matches.
qsizetype indexOfObject(const ServerList& servers, const NServer& server);
qsizetype indexOfObject(const ServerList& servers, const QVariant& object);
bool containsObject(const ServerList& servers, const NServer& server);
bool containsObject(const ServerList& servers, const QVariant& object);

}  // namespace phone
