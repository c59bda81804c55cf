// The block lists over a real settings file: the match, adding and removing, and the privacy change on OK.
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;
using phone_test::StoreFixture;

// An invalid QVariant in the input makes an entry with no "user" key at all, which is different
// from an entry with an empty user: {"bob", QVariant()} becomes a map with user bob followed by an
// empty map.
QVariantList list_of(const QVariantList& users) {
  QVariantList list;
  for (const QVariant& user : users) list.append(user.isValid() ? QVariantMap{{"user", user}} : QVariantMap{});
  return list;
}

// An entry without a "user" key comes out as an empty string, so the result is as long as the
// stored list and a leftover empty entry shows up in a comparison.
QStringList stored_users(const platform::UserDefaults& defaults, const QString& key) {
  QStringList users;
  for (const QVariant& entry : defaults.array(key)) users.append(entry.toMap().value("user").toString());
  return users;
}

TEST_F(StoreFixture, IsBlockTable) {
  phone::NPreferences& store = start();
  struct Case {
    int list;
    bool enabled;
    QVariantList entries;
    QString user;
    bool blocked;
  };
  // With the list on, an entry without a user and one with an empty user both block "carol", yet
  // an empty caller is not blocked by an empty entry. The number rows pass because 004930123,
  // 0049-30-123 and +49 30 123 compare as equal.
  const Case cases[] = {
      {2, false, {"alice"}, "alice", false},
      {2, true, {"alice"}, "alice", true},
      {2, true, {"alice"}, "bob", false},
      {1, true, {"bob", QVariant()}, "carol", true},
      {1, true, {""}, "carol", true},
      {1, true, {""}, "", false},
      {1, true, {"004930123"}, "+49 30 123", true},
      {1, true, {"0049-30-123"}, "+49 (30) 123", true},
      {3, true, {"alice"}, "alice", false},
      {0, true, {"alice"}, "alice", false},
  };
  defaults_->set("abConv", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user.toStdString() + " list " + std::to_string(c.list));
    // The rows for lists 0 and 3 store their entry in block 2 and switch it on, so their false
    // result comes from the list number and not from an empty or disabled list.
    const int list = c.list == 1 ? 1 : 2;
    defaults_->set(QStringLiteral("block%1Enabled").arg(list), c.enabled);
    defaults_->set(QStringLiteral("block%1").arg(list), list_of(c.entries));
    EXPECT_EQ(store.IsBlock(c.list, c.user, nullptr), c.blocked);
  }
}

// The added user goes to the end, behind "eve", and block2Enabled turns true without being set by
// the test. The notice holds two lists, the newly blocked users first and the unblocked ones
// second.
TEST_F(StoreFixture, AddingAUserSwitchesTheListOnAndTellsTheObserver) {
  phone::NPreferences& store = start();
  defaults_->set("block2", list_of({"eve"}));
  store.AddBlock(2, "mallory", nullptr);
  EXPECT_EQ(stored_users(*defaults_, "block2"), (QStringList{"eve", "mallory"}));
  EXPECT_TRUE(defaults_->boolean("block2Enabled"));
  EXPECT_TRUE(log_.privacy.isEmpty());  // half a second later
  run_until([&] { return !log_.privacy.isEmpty(); });
  ASSERT_EQ(log_.privacy.size(), 1);
  EXPECT_EQ(log_.privacy[0], std::make_pair(QStringList{"mallory"}, QStringList{}));
  // IsBlock treats unknown numbers differently: it finds nothing for 0 or 3, while adding falls
  // back to list 2.
  store.AddBlock(7, "trent", nullptr);  // any other number is list 2
  EXPECT_EQ(stored_users(*defaults_, "block2").last(), "trent");
}

TEST_F(StoreFixture, AddingAnEmptyUserDoesNothing) {
  phone::NPreferences& store = start();
  store.AddBlock(2, "", nullptr);
  // The notice comes half a second after a change, so 700 ms without one shows that none was sent.
  run_for(700ms);
  EXPECT_TRUE(defaults_->array("block2").isEmpty());
  EXPECT_FALSE(defaults_->boolean("block2Enabled"));
  EXPECT_TRUE(log_.privacy.isEmpty());
  EXPECT_FALSE(store.IsBlock(2, "anyone", nullptr));
}

// Removing +49301 takes out "+49 30 1" and "004930 1", which are the same number in other
// spellings, and also the entry without a user. The notice names the user once, as it was passed
// in, although two entries matched.
TEST_F(StoreFixture, RemovingTakesOutMatchesAndEmptyEntries) {
  phone::NPreferences& store = start();
  defaults_->set("block1", list_of({"+49 30 1", "alice", QVariant(), "004930 1", "bob"}));
  defaults_->set("abConv", true);
  store.RemoveBlock(1, "+49301", nullptr);
  EXPECT_EQ(stored_users(*defaults_, "block1"), (QStringList{"alice", "bob"}));
  run_until([&] { return !log_.privacy.isEmpty(); });
  ASSERT_EQ(log_.privacy.size(), 1);
  EXPECT_EQ(log_.privacy[0], std::make_pair(QStringList{}, QStringList{"+49301"}));
}

TEST_F(StoreFixture, RemovingFromAnEmptyListOrAnEmptyUserSendsNothing) {
  phone::NPreferences& store = start();
  store.RemoveBlock(2, "alice", nullptr);
  defaults_->set("block1", list_of({"alice"}));
  store.RemoveBlock(1, "", nullptr);
  run_for(700ms);
  EXPECT_TRUE(log_.privacy.isEmpty());
  EXPECT_EQ(stored_users(*defaults_, "block1"), QStringList{"alice"});
}

// The stored switch and list are the state before the edit, and the arguments are the state after
// it. The call therefore has to come before the edited values are stored, or there is no
// difference left to report.
TEST_F(StoreFixture, CheckTheBlockListsInItsFourCases) {
  struct Case {
    const char* what;
    bool before;
    bool after;
    QVariantList stored;
    QVariantList edited;
    bool sent;
    QStringList blocked;
    QStringList unblocked;
  };
  // Switching on reports the whole edited list, and switching off releases the whole stored one.
  // With the list on both times only the difference counts: "a" stays, "+49 1" equals "00491", so
  // "new" is blocked and "x" is unblocked.
  const Case cases[] = {
      {"off before and after", false, false, {"a"}, {"b"}, false, {}, {}},
      {"switched on", false, true, {"a"}, {"b", "c"}, true, {"b", "c"}, {}},
      {"switched off", true, false, {"a", "d"}, {"b"}, true, {}, {"a", "d"}},
      {"on before and after", true, true, {"a", "+49 1", "x"}, {"a", "00491", "new"}, true, {"new"}, {"x"}},
  };
  phone::NPreferences& store = start();
  defaults_->set("abConv", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log lives through all rows; an entry left from the previous row would end run_until at
    // once and be compared with the wrong lists.
    log_.privacy.clear();
    defaults_->set("block1Enabled", c.before);
    defaults_->set("block1", list_of(c.stored));
    store.CheckTheBlockLists(c.after, list_of(c.edited));
    if (c.sent) {
      run_until([&] { return !log_.privacy.isEmpty(); });
      ASSERT_EQ(log_.privacy.size(), 1);
      EXPECT_EQ(log_.privacy[0], std::make_pair(c.blocked, c.unblocked));
    } else {
      run_for(1200ms);
      EXPECT_TRUE(log_.privacy.isEmpty());
    }
  }
}

}  // namespace
