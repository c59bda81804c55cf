// The secret store against a real gnome-keyring-daemon on a private session bus, and without any service.
// libsecret comes before Qt, whose "signals" keyword clashes with a glib member name.
// clang-format off
#include <libsecret/secret.h>
// clang-format on

#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include "secret_service.h"

namespace {

TEST(SecretStoreService, PasswordsRoundTripByAddressAndUser) {
  platform_test::secret_service();
  const platform::SecretStore store;
  ASSERT_TRUE(store.store_password("sip.example.org", "alice", "s3cret ü"));
  ASSERT_TRUE(store.store_password("sip.example.org", "bob", "other"));
  ASSERT_TRUE(store.store_password("sip.example.org", "alice", "changed"));
  EXPECT_EQ(store.password("sip.example.org", "alice"), QString("changed"));
  EXPECT_EQ(store.password("sip.example.org", "bob"), QString("other"));
  EXPECT_EQ(store.password("sip.example.net", "alice"), std::nullopt);
}

TEST(SecretStoreService, PreviousPasswordsComeBackByteForByte) {
  platform_test::secret_service();
  GError* error = nullptr;
  const char bytes[] = {'p', 'w', '\x01', 'x'};
  SecretValue* value = secret_value_new(bytes, sizeof bytes, "application/octet-stream");
  ASSERT_TRUE(secret_password_store_binary_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT, "old", value,
                                                nullptr, &error, "server", "old.example.org", "user", "carol",
                                                "protocol", "http", "port", 0, nullptr));
  secret_value_unref(value);
  const platform::SecretStore store;
  EXPECT_EQ(store.previous_password("old.example.org", "carol"), QByteArray(bytes, sizeof bytes));
  EXPECT_EQ(store.previous_password("old.example.org", "dave"), std::nullopt);
}

}  // namespace
