// The import of the previous settings format, with its passwords in gnome-keyring on a private session bus.
// libsecret comes before Qt, whose "signals" keyword clashes with a glib member name.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "secret_service.h"
#include "store_fixture.h"

namespace {

using phone_test::StoreFixture;

// The import happens inside start(), so each test first writes the old passwords and settings and
// only then starts the store with secrets_.
class Import : public StoreFixture {
 protected:
  // The initialiser of secrets_ runs before this body, so the service is requested after the
  // SecretStore is constructed but before a test body stores a password.
  Import() { platform_test::secret_service(); }
  // An internet password of the previous version, stored as bytes with no terminator.
  static void store_previous(const char* server, const char* account, const QByteArray& bytes) {
    GError* error = nullptr;
    // The length is passed explicitly, so the stored secret ends with its last byte and a reader
    // can't rely on a terminating zero.
    SecretValue* value = secret_value_new(bytes.constData(), bytes.size(), "application/octet-stream");
    // The attributes after the error pointer are name and value pairs closed by a nullptr; "port"
    // is the one given as an integer.
    ASSERT_TRUE(secret_password_store_binary_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT, "old", value,
                                                  nullptr, &error, "server", server, "user", account, "protocol",
                                                  "http", "port", 0, nullptr));
    // Storing doesn't take over the value, so the reference made above is dropped here.
    secret_value_unref(value);
  }
  // The previous settings, written before the first start of this version.
  void previous(const QVariantMap& prefs, const QVariantMap& more = {}) {
    // The values reach the store through the file at settings_path(). The old format keeps its
    // settings inside the "Prefs" dictionary, while the entries of more become keys at the top
    // level.
    platform::UserDefaults defaults(settings_path());
    defaults.set("Prefs", prefs);
    for (auto it = more.begin(); it != more.end(); ++it) defaults.set(it.key(), it.value());
  }
  // value() gives an invalid QVariant for an index past the end, so a missing account reads as an
  // empty map and fails the comparison instead of crashing the test.
  QVariantMap imported(int index) const { return defaults_->array("sipArray").value(index).toMap(); }
  std::shared_ptr<const platform::SecretStore> secrets_ = std::make_shared<platform::SecretStore>();
};

// An empty "Prefs" brings nothing over, and the five keys at the top level are gone after the
// start. Reading sipPort then gives the registered "0" and not the 5090 written before.
// NewPrefsFormat is set even though there was nothing to import.
TEST_F(Import, AFirstStartWithoutPreviousSettingsLeavesTheDefaults) {
  previous({}, {{"sipPort", "5090"}, {"abConvStr", "011"}, {"abConv", true}, {"dtmf", 1}, {"NewFormat", true}});
  start(secrets_);
  EXPECT_TRUE(defaults_->array("sipArray").isEmpty());
  for (const char* key : {"sipPort", "abConvStr", "abConv", "dtmf", "NewFormat"}) {
    EXPECT_FALSE(defaults_->has_stored(key)) << key;
  }
  EXPECT_EQ(defaults_->string("sipPort"), "0");
  EXPECT_TRUE(defaults_->boolean("NewPrefsFormat"));
}

// The port was a field of each account and becomes one setting: 5060 from alice is replaced by
// 5070 from bob, and 5080 is ignored because carol is not enabled. An account's own prefix wins,
// so alice keeps "0", while bob has none and gets the general "9".
TEST_F(Import, AccountsAreRenamedAndTheLastEnabledPortWins) {
  previous(
      {{"OutPrefix", "9"},
       {"ABConvStr", "011"},
       {"ABConv", true},
       {"DTMFtype", 1},
       {"SIPs", QVariantList{
                    QVariantMap{{"Route", "a.example.org"},
                                {"UserId", "alice"},
                                {"Enabled", "Y"},
                                {"SIP", "5060"},
                                {"Codec", 6},
                                {"CallerId", "Alice"},
                                {"AuthName", "al"},
                                {"RTP", "8000"},
                                {"STUN", "stun.example.org"},
                                {"PROXY", "proxy.example.org"},
                                {"ExpTime", "600"},
                                {"Prefix", "0"}},
                    QVariantMap{{"Route", "b.example.org"}, {"UserId", "bob"}, {"Enabled", "Y"}, {"SIP", "5070"}},
                    QVariantMap{{"Route", "c.example.org"}, {"UserId", "carol"}, {"Enabled", "N"}, {"SIP", "5080"}},
                }}});
  start(secrets_);
  const QVariantMap alice = imported(0);
  // The whole map is compared, so an old field name left behind or the account's SIP port would
  // fail the test as well. Codec 6 has become 0 by the end of the start.
  const QVariantMap expected_alice{
      {"address", "a.example.org"},    {"user", "alice"},  {"active", true},    {"codec", 0},
      {"dispName", "Alice"},           {"authName", "al"}, {"rtpPort", "8000"}, {"stun", "stun.example.org"},
      {"oproxy", "proxy.example.org"}, {"expired", "600"}, {"prefix", "0"}};
  EXPECT_EQ(alice, expected_alice);
  EXPECT_EQ(imported(1).value("prefix"), QVariant("9"));
  EXPECT_TRUE(imported(1).value("active").toBool());
  EXPECT_FALSE(imported(2).value("active").toBool());
  EXPECT_EQ(defaults_->string("sipPort"), "5070");
  EXPECT_EQ(defaults_->string("abConvStr"), "011");
  EXPECT_TRUE(defaults_->boolean("abConv"));
  EXPECT_EQ(defaults_->integer("dtmf"), 1);
  EXPECT_EQ(store_->Servers().size(), 3);
}

// Only the first account has an address, a user and a stored password for that pair. The second
// lacks the address, so dave's password must not be found by user alone; the third lacks the user;
// for erin nothing was stored.
TEST_F(Import, PasswordsComeOverExactlyAndOnlyForTheirAccount) {
  store_previous("a.example.org", "alice", "no-terminator");
  store_previous("a.example.org", "dave", "daves-secret");
  previous({{"SIPs", QVariantList{QVariantMap{{"Route", "a.example.org"}, {"UserId", "alice"}, {"Enabled", "Y"}},
                                  QVariantMap{{"UserId", "dave"}, {"Enabled", "Y"}},
                                  QVariantMap{{"Route", "a.example.org"}, {"Enabled", "Y"}},
                                  QVariantMap{{"Route", "a.example.org"}, {"UserId", "erin"}}}}});
  start(secrets_);
  const phone::ServerList servers = store_->Servers();
  ASSERT_EQ(servers.size(), 4);
  EXPECT_EQ(servers[0]->EncodedPassword(), "no-terminator");
  for (int i = 1; i < 4; ++i) {
    EXPECT_FALSE(imported(i).contains("password")) << i;
    EXPECT_EQ(servers[i]->EncodedPassword(), "") << i;
  }
  // The password is available from the server object, but its text must not appear in the settings
  // file.
  EXPECT_FALSE(settings_bytes().contains("no-terminator"));
}

// An account list that already has entries is not replaced, so zoe stays and alice is not brought
// in.
TEST_F(Import, ASecondStartDoesNothingAndStoredAccountsAreKept) {
  previous({{"SIPs", QVariantList{QVariantMap{{"Route", "a.example.org"}, {"UserId", "alice"}, {"Enabled", "Y"}}}}},
           {{"sipArray", QVariantList{QVariantMap{{"address", "kept.example.org"}, {"user", "zoe"}}}}});
  start(secrets_);
  ASSERT_EQ(defaults_->array("sipArray").size(), 1);
  EXPECT_EQ(imported(0).value("user"), QVariant("zoe"));
  // After the first start the list is emptied and dtmf set again. Both must survive the next
  // start, though a first start removes a dtmf key like this one.
  defaults_->set("sipArray", QVariantList{});
  defaults_->set("dtmf", 1);
  start(secrets_);
  EXPECT_TRUE(defaults_->array("sipArray").isEmpty());
  EXPECT_EQ(defaults_->integer("dtmf"), 1);
}

}  // namespace
