// The settings store over a real settings file: the first start, the G.729 reset, advSRTP, the engine's typed reads,
// the notifications of account changes, the registration of their receivers (a misspelt signature stops a debug
// build), and UpdateAudio from another thread.
#include "phone/npreferences.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <thread>

#include "store_fixture.h"
#include "support/observer_targets.h"

namespace {

using phone_test::StoreFixture;

QVariantMap stored_account(const QString& user, bool active, const QVariantMap& more = {}) {
  QVariantMap account{{"user", user}, {"address", "example.org"}, {"active", active}};
  for (auto it = more.begin(); it != more.end(); ++it) account.insert(it.key(), it.value());
  return account;
}

// The empty account list is written to the file, while the port and the block switch are read
// without the test having set them. The file size limit is 100 * 1024 * 1024 bytes. A first start
// sends no change notice.
TEST_F(StoreFixture, FirstStartRegistersTheDefaultsAndStoresNoAccounts) {
  phone::NPreferences& store = start();
  EXPECT_EQ(phone::NPreferences::RegisteredDefaults().size(), 31);
  EXPECT_TRUE(store.Servers().isEmpty());
  EXPECT_TRUE(defaults_->has_stored("sipArray"));
  EXPECT_TRUE(defaults_->array("sipArray").isEmpty());
  EXPECT_TRUE(defaults_->boolean("NewPrefsFormat"));
  EXPECT_EQ(defaults_->object("sipPort"), QVariant("0"));
  EXPECT_TRUE(defaults_->boolean("block1Enabled"));
  EXPECT_EQ(defaults_->integer("fileReceiveMaxSize"), 104857600);
  EXPECT_TRUE(log_.changes.isEmpty());
}

TEST_F(StoreFixture, EngineReadsFollowTheUserDefaults) {
  phone::NPreferences& store = start();
  defaults_->set("inputN", "Built-in Microphone");
  defaults_->set("numericText", "5070");
  struct Case {
    const char* key;
    std::string text;
    bool boolean;
    int integer;
    double real;
  };
  // Every key is read in all four types, whatever type it was stored as. The text "5070" also
  // reads as true and as a number, whereas text that is no number, like a missing key, gives false
  // and zero.
  const Case cases[] = {
      {"sipPort", "0", false, 0, 0.0},
      {"numericText", "5070", true, 5070, 5070.0},
      {"dtmf", "2", true, 2, 2.0},
      {"outVolume", "100", true, 100, 100.0},
      {"askQuit", "1", true, 1, 1.0},
      {"missing", "", false, 0, 0.0},
      {"inputN", "Built-in Microphone", false, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store.text_setting(c.key), c.text);
    EXPECT_EQ(store.bool_setting(c.key), c.boolean);
    EXPECT_EQ(store.int_setting(c.key), c.integer);
    EXPECT_DOUBLE_EQ(store.float_setting(c.key), c.real);
  }
}

// The accounts are stored after one start so that the next one finds code 6 and resets it to 0.
// Code 3 stays, and so does the "foreign" key, which shows that the account's other fields are
// carried along.
TEST_F(StoreFixture, G729IsResetAtStartAndNothingIsWrittenWithoutIt) {
  start();
  defaults_->set("sipArray", QVariantList{stored_account("alice", true, {{"codec", 6}, {"foreign", "kept"}}),
                                          stored_account("bob", true, {{"codec", 3}})});
  start();
  const QVariantList accounts = defaults_->array("sipArray");
  ASSERT_EQ(accounts.size(), 2);
  EXPECT_EQ(accounts[0].toMap().value("codec").toInt(), 0);
  EXPECT_EQ(accounts[0].toMap().value("foreign").toString(), "kept");
  EXPECT_EQ(accounts[1].toMap().value("codec").toInt(), 3);

  // Without code 6 the list is not written again.
  QStringList written;
  platform::UserDefaults defaults(settings_path());
  // Connected before the second store is built, so that a write made by its constructor would be
  // recorded too.
  QObject::connect(&defaults, &platform::UserDefaults::changed, [&](const QString& key) { written.append(key); });
  phone::NPreferences again(defaults, nullptr, *main_thread_, QString());
  again.disableG729();
  EXPECT_FALSE(written.contains("sipArray"));
}

// The setting is switched on between two starts, and the second start must switch it off again; a
// value stored by the user does not last.
TEST_F(StoreFixture, AdvSrtpIsOffAfterEveryStart) {
  start();
  defaults_->set("advSRTP", true);
  start();
  EXPECT_FALSE(defaults_->boolean("advSRTP"));
}

// Keys the store doesn't know must pass through a start unchanged.
TEST_F(StoreFixture, UnknownKeysOfTheFileAreKept) {
  start();
  defaults_->set("someoneElses", QVariantMap{{"a", 1}});
  start();
  EXPECT_EQ(defaults_->dictionary("someoneElses"), (QVariantMap{{"a", 1}}));
}

TEST_F(StoreFixture, AccountChangesSendTheirNotifications) {
  struct Case {
    const char* what;
    QVariantList before;
    QVariantList after;
    int changes;
    QStringList reregistered;
    QStringList side_changed;
  };
  const QVariantMap alice = stored_account("alice", true);
  const QVariantMap alice_off = stored_account("alice", false);
  const QVariantMap bob = stored_account("bob", true);
  // Switching an account on or off, adding or deleting an active one sends a change notice with an
  // empty list. A new proxy or STUN server sends the same notice and names the account in it. The
  // prefix and the codec order use the side change notice instead. An inactive account can change
  // without a notice of either kind.
  const Case cases[] = {
      {"activating", {alice_off}, {alice}, 1, {}, {}},
      {"adding an active account", {alice}, {alice, bob}, 1, {}, {}},
      {"deleting an active account", {alice, bob}, {alice}, 1, {}, {}},
      {"deactivating", {alice}, {alice_off}, 1, {}, {}},
      {"the outbound proxy",
       {alice},
       {stored_account("alice", true, {{"oproxy", "proxy.example.org"}})},
       1,
       {"alice@example.org"},
       {}},
      {"the STUN server",
       {alice},
       {stored_account("alice", true, {{"stun", "stun.example.org"}})},
       1,
       {"alice@example.org"},
       {}},
      {"the prefix", {alice}, {stored_account("alice", true, {{"prefix", "0"}})}, 0, {}, {"alice@example.org"}},
      {"the codec order",
       {alice},
       {stored_account("alice", true, {{"codecOrder", QVariantList{"1", "PCMU"}}})},
       0,
       {},
       {"alice@example.org"}},
      {"an inactive account",
       {alice_off},
       {stored_account("alice", false, {{"prefix", "9"}, {"stun", "s"}})},
       0,
       {},
       {}},
      {"nothing", {alice, bob}, {alice, bob}, 0, {}, {}},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store_accounts(c.before);
    // Storing the row's starting accounts can itself send notices, since they differ from the
    // accounts of the row before. The logs are cleared between the two steps so that only the
    // change under test is counted.
    log_.changes.clear();
    log_.side_changes.clear();
    store_accounts(c.after);
    // This has to be an ASSERT, because the code below reads the first entry of the log when a
    // change is expected.
    ASSERT_EQ(log_.changes.size(), c.changes);
    if (c.changes > 0) {
      QStringList reregistered;
      for (const phone::ServerPtr& server : log_.changes[0]) reregistered.append(server->identifier());
      EXPECT_EQ(reregistered, c.reregistered);
    }
    QStringList side_changed;
    // The accounts of all side notices are joined into one list, so the check covers which
    // accounts were named and in what order, not how many notices carried them.
    for (const phone::ServerList& list : log_.side_changes) {
      for (const phone::ServerPtr& server : list) side_changed.append(server->identifier());
    }
    EXPECT_EQ(side_changed, c.side_changed);
  }
}

// A plain QObject that declares no notification methods, so there is nothing on it to connect to.
class WithoutSlots : public QObject {};

// Registering returns false for a receiver that is already registered, for one without the
// matching method and for null. The privacy notice has a single receiver: the second registration
// succeeds and takes the place of log_, which then gets nothing.
TEST_F(StoreFixture, ReceiversAreRegisteredOnceAndNeedTheMethod) {
  phone::NPreferences& store = start();  // the fixture registered log_ already
  EXPECT_FALSE(store.RegisterForChangeNotification(&log_));
  EXPECT_FALSE(store.RegisterForSideChangeNotification(&log_));
  WithoutSlots other;
  EXPECT_FALSE(store.RegisterForChangeNotification(&other));
  EXPECT_FALSE(store.RegisterForSideChangeNotification(&other));
  EXPECT_FALSE(store.RegisterForPrivacyChangeNotification(&other));
  EXPECT_FALSE(store.RegisterForChangeNotification(nullptr));
  // The last privacy observer wins.
  phone_test::NotificationLog second;
  EXPECT_TRUE(store.RegisterForPrivacyChangeNotification(&second));
  store.AddBlock(1, "mallory", nullptr);
  run_until([&] { return !second.privacy.isEmpty(); });
  EXPECT_EQ(second.privacy.size(), 1);
  EXPECT_TRUE(log_.privacy.isEmpty());
}

// A registration by signature text that names no notification of the store would refuse every target quietly.
TEST_F(StoreFixture, AMisspeltNotificationSignatureStopsADebugBuild) {
#ifdef QT_NO_DEBUG
  GTEST_SKIP() << "the check is made in debug builds only";
#endif
  phone::NPreferences& store = start();
  // In this style the child process starts the test program again and runs this test up to the
  // death statement, instead of carrying on from a fork, which is unreliable once other threads
  // exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  phone_test::NotificationLog other;
  QList<QPointer<QObject>> targets;
  // The first signature lacks an "i" in "Notification". The expected message is a regular
  // expression, hence the escaped brackets.
  EXPECT_DEATH(phone::register_target(&store, &other, "PrefsChangeNotificaton(phone::ServerList)", targets),
               "PrefsChangeNotificaton\\(phone::ServerList\\) names no signal of phone::NPreferences");
  // The death happens in a child process, so targets is still empty here and the correct spelling
  // can be registered with the same receiver.
  EXPECT_TRUE(phone::register_target(&store, &other, "PrefsChangeNotification(phone::ServerList)", targets));
}

// Records the thread of each call. The vector has no lock, which is enough as long as the calls
// arrive on the main thread, where the test reads it.
class CountingWindow : public phone::PreferencesWindow {
 public:
  void UpdateSoundDeviceList() override { ran_on.push_back(QThread::currentThread()); }
  std::vector<QThread*> ran_on;
};

TEST_F(StoreFixture, UpdateAudioFromAnotherThreadOnlyPosts) {
  phone::NPreferences& store = start();
  CountingWindow window;
  std::thread pulse([&] { store.UpdateAudio(); });
  pulse.join();  // nothing ran yet: the main loop has not turned
  EXPECT_TRUE(window.ran_on.empty());
  // This uses up the first posted call while no window is set, so the single entry expected at the
  // end can only come from the second thread.
  QCoreApplication::processEvents();  // without a window the posted work does nothing
  store.set_preferences_window(&window);
  std::thread again([&] { store.UpdateAudio(); });
  again.join();
  // A window is set by now, so a direct call from the thread would already have left an entry.
  EXPECT_TRUE(window.ran_on.empty());
  run_until([&] { return !window.ran_on.empty(); });
  EXPECT_EQ(window.ran_on, std::vector<QThread*>{QCoreApplication::instance()->thread()});
}

// One thread keeps reading the list while the main thread replaces it 50 times. A list taken
// earlier must not change with it: before still holds alice alone at the end.
TEST_F(StoreFixture, ServersIsASnapshotForOtherThreads) {
  phone::NPreferences& store = start();
  store_accounts({stored_account("alice", true)});
  const phone::ServerList before = store.Servers();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const phone::ServerList servers = store.Servers();
      // A failed ASSERT only leaves the lambda and so ends the reader; the main thread still
      // finishes its loop and joins it.
      ASSERT_LE(servers.size(), 2);
    }
  });
  // Bob alternates between active and inactive, so each round stores a list that differs from the
  // one before.
  for (int i = 0; i < 50; ++i) store_accounts({stored_account("alice", true), stored_account("bob", i % 2 == 0)});
  // The flag has to be set before join, or the reader would never leave its loop.
  stop = true;
  reader.join();
  ASSERT_EQ(before.size(), 1);
  EXPECT_EQ(before[0]->text("user"), "alice");
}

// The path is empty as long as no name is set or no such file exists. A file in the user's folder
// is then found, and once the application's folder has one of the same name, that one is
// preferred.
TEST_F(StoreFixture, RingToneIsLookedUpInTheApplicationThenTheUsersFolder) {
  const QString data = QString::fromStdString((folder_.path() / "data").string());
  // Set before the store starts, so that the lookup uses the test's folder and not the one of the
  // user running the test.
  qputenv("XDG_DATA_HOME", data.toUtf8());
  phone::NPreferences& store = start();
  EXPECT_TRUE(store.RingToneName().isEmpty());
  defaults_->set("ringToneName", "bell.wav");
  EXPECT_TRUE(store.RingToneName().isEmpty());
  const QString users = data + "/com.qelm.Tavrinolex/RingTones";
  QDir().mkpath(users);
  // Opening for writing creates an empty file, and the temporary object closes it at once. The
  // lookup needs the file to exist and doesn't read its content.
  QFile(users + "/bell.wav").open(QIODevice::WriteOnly);
  EXPECT_EQ(store.RingToneName(), users + "/bell.wav");
  const QString own = QString::fromStdString((folder_.path() / "app").string()) + "/Contents/RingTone";
  QDir().mkpath(own);
  QFile(own + "/bell.wav").open(QIODevice::WriteOnly);
  EXPECT_EQ(store.RingToneName(), own + "/bell.wav");
}

// The mask keeps the bits above the low 24, which must all be zero, while the number itself must
// not be. A repeated call has to give the same value.
TEST(NPreferencesSystem, OsVersionIsTheKernelReleaseInItsLow24Bits) {
  const unsigned version = phone::NPreferences::OSVersion();
  EXPECT_NE(version, 0u);
  EXPECT_EQ(version & ~0xFFFFFFu, 0u);
  EXPECT_EQ(phone::NPreferences::OSVersion(), version);
}

}  // namespace
