// Account passwords through the secret store (gnome-keyring on a private session bus): the settings file keeps only
// a marker, the account reads its password back once, and a changed password makes the account a different one.
#include <gtest/gtest.h>

#include "phone/password_transformer.h"
#include "secret_service.h"
#include "store_fixture.h"

namespace {

using phone::NPasswordTransformer;
using phone_test::StoreFixture;

// Adds a secret store to the settings fixture. The tests hand the same store to start() and to the
// transformer, so a password written directly is the one the accounts read.
class PasswordStore : public StoreFixture {
 protected:
  PasswordStore() { platform_test::secret_service(); }
  std::shared_ptr<const platform::SecretStore> secrets_ = std::make_shared<platform::SecretStore>();
};

TEST_F(PasswordStore, TransformerDirections) {
  const platform::SecretStore* secrets = secrets_.get();
  // A missing value stays missing in both directions, while an empty string or a value of another
  // type becomes empty data. Callers can thus tell "no password field" from "empty password".
  EXPECT_FALSE(NPasswordTransformer::reverseTransformedValue(secrets, "h", "u", QVariant()).isValid());
  EXPECT_EQ(NPasswordTransformer::reverseTransformedValue(secrets, "h", "u", ""), QVariant(QByteArray()));
  EXPECT_EQ(NPasswordTransformer::reverseTransformedValue(secrets, "h", "u", 5), QVariant(QByteArray()));
  EXPECT_FALSE(NPasswordTransformer::transformedValue(secrets, "h", "u", QVariant()).isValid());
  EXPECT_EQ(NPasswordTransformer::transformedValue(secrets, "h", "u", QByteArray()), QVariant(QString()));
  // Data other than the marker is not passed through as a password but gives an empty string.
  EXPECT_EQ(NPasswordTransformer::transformedValue(secrets, "h", "u", "text"), QVariant(QString()));
  // Writes the secret and returns the marker. Surrounding whitespace is trimmed first, so " pw\n"
  // reads back as "pw" below. This has to come before the next check, which reads the entry it
  // made.
  EXPECT_EQ(NPasswordTransformer::reverseTransformedValue(secrets, "h", "u", " pw\n"),
            QVariant(phone::kPasswordInSecretStore));
  EXPECT_EQ(NPasswordTransformer::transformedValue(secrets, "h", "u", phone::kPasswordInSecretStore), QVariant("pw"));
  // The marker alone is not enough: with no entry for this host and user the result is an empty
  // string.
  EXPECT_EQ(NPasswordTransformer::transformedValue(secrets, "h", "nobody", phone::kPasswordInSecretStore),
            QVariant(QString()));
}

TEST_F(PasswordStore, PasswordsLeaveNoBytesInTheSettingsFile) {
  const QString password = "Zq7-unique-pass";
  const QVariant stored =
      NPasswordTransformer::reverseTransformedValue(secrets_.get(), "sip.example.org", "alice", password);
  ASSERT_EQ(stored, QVariant(phone::kPasswordInSecretStore));
  start(secrets_);
  store_accounts({QVariantMap{{"user", "alice"}, {"address", "sip.example.org"}, {"password", stored}}});
  start(secrets_);
  ASSERT_EQ(store_->Servers().size(), 1);
  // The dictionary stored above carries just the marker, so the password can come back only
  // through the secret store.
  EXPECT_EQ(store_->Servers()[0]->EncodedPassword(), password);
  EXPECT_FALSE(settings_bytes().contains(password.toUtf8()));
  // The Base64 form is searched for too, as an encoded password would slip past the plain search.
  EXPECT_FALSE(settings_bytes().contains(password.toUtf8().toBase64()));
}

TEST_F(PasswordStore, AChangedPasswordMakesAnotherAccountAndAReregistration) {
  // Building this dictionary already writes "first" to the secret store; the map itself holds the
  // marker.
  const QVariantMap alice{
      {"user", "alice"},
      {"address", "sip.example.org"},
      {"active", true},
      {"password", NPasswordTransformer::reverseTransformedValue(secrets_.get(), "sip.example.org", "alice", "first")}};
  start(secrets_);
  store_accounts({alice});
  const phone::ServerPtr before = store_->Servers()[0];
  // Must run before the secret changes. The account reads its password once, so a first read after
  // the change would give "second" and the two accounts would compare equal.
  EXPECT_EQ(before->EncodedPassword(), "first");
  // Drops what the first store logged, so the count below covers the second one.
  log_.changes.clear();
  // The returned marker is the one already in the dictionary, so the result is not needed. The
  // next store passes identical settings, and the secret is the sole difference.
  NPasswordTransformer::reverseTransformedValue(secrets_.get(), "sip.example.org", "alice", "second");
  store_accounts({alice});
  const phone::ServerPtr after = store_->Servers()[0];
  EXPECT_EQ(after->identifier(), before->identifier());
  EXPECT_FALSE(after->isEqualTo(*before));
  EXPECT_EQ(log_.changes.size(), 1);
  const phone::ServerPtr without =
      phone::NServer::ServerWithObject({{"user", "alice"}, {"address", "sip.example.org"}});
  // An account with no password also differs from one that has a password under the same
  // identifier.
  EXPECT_FALSE(without->isEqualTo(*after));
}

}  // namespace
