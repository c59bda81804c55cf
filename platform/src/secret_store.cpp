// Account passwords in the Secret Service, through libsecret's synchronous calls.
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include <QtDebug>
#include <memory>

namespace platform {
namespace {

// Items of this program: one per account, by address and user.
const SecretSchema* account_schema() {
  // Static, so the pointer handed out stays valid. With SECRET_SCHEMA_NONE the schema name takes
  // part in the match, next to address and user.
  static const SecretSchema schema = {
      "com.qelm.Tavrinolex.Account",
      SECRET_SCHEMA_NONE,
      {{"address", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using UniqueError = std::unique_ptr<GError, ErrorFree>;

// secret_password_free() wipes the text before freeing it, which plain g_free() would not do.
struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

}  // namespace

// Storing again for the same address and user replaces the earlier item, since these attributes
// identify it; the label is for display only.
bool SecretStore::store_password(const QString& address, const QString& user, const QString& password) const {
  GError* raw_error = nullptr;
  const QString label = QStringLiteral("Tavrinolex: %1@%2").arg(user, address);
  // The toUtf8() temporaries live until the call returns, and the last nullptr ends the attribute
  // list.
  const gboolean stored = secret_password_store_sync(
      account_schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), password.toUtf8().constData(), nullptr,
      &raw_error, "address", address.toUtf8().constData(), "user", user.toUtf8().constData(), nullptr);
  // Takes ownership of the error, if there is one, so that it is freed on return.
  const UniqueError error(raw_error);
  if (error) report("stored", error->message);
  return stored && !error;
}

std::optional<QString> SecretStore::password(const QString& address, const QString& user) const {
  GError* raw_error = nullptr;
  const std::unique_ptr<gchar, PasswordFree> password(
      secret_password_lookup_sync(account_schema(), nullptr, &raw_error, "address", address.toUtf8().constData(),
                                  "user", user.toUtf8().constData(), nullptr));
  const UniqueError error(raw_error);
  if (error) report("read", error->message);
  // Null without an error means that no such item exists: nothing is logged then.
  if (!password) return std::nullopt;
  return QString::fromUtf8(password.get());
}

bool SecretStore::remove_password(const QString& address, const QString& user) const {
  GError* raw_error = nullptr;
  // The result is ignored because it is false also when nothing matched; removing an absent
  // password therefore counts as success.
  secret_password_clear_sync(account_schema(), nullptr, &raw_error, "address", address.toUtf8().constData(), "user",
                             user.toUtf8().constData(), nullptr);
  const UniqueError error(raw_error);
  if (error) report("removed", error->message);
  return !error;
}

// Looks under libsecret's network-password schema, by server, user, protocol "http" and port 0,
// and returns the bytes undecoded.
std::optional<QByteArray> SecretStore::previous_password(const QString& server, const QString& account) const {
  GError* raw_error = nullptr;
  const std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
      SECRET_SCHEMA_COMPAT_NETWORK, nullptr, &raw_error, "server", server.toUtf8().constData(), "user",
      account.toUtf8().constData(), "protocol", "http", "port", 0, nullptr));
  const UniqueError error(raw_error);
  if (error) report("read", error->message);
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // Copied by length while `value` still owns the bytes, so a zero byte does not cut them short.
  return QByteArray(bytes, static_cast<qsizetype>(length));
}

void SecretStore::report(const char* what, const char* reason) const {
  // exchange() hands back the old flag, so a store logs its first failure only: after a failed
  // read, a failed write is silent.
  if (reported_.exchange(true)) return;
  qWarning().noquote() << "No password can be" << what << "- the Secret Service does not answer:" << reason;
}

}  // namespace platform
