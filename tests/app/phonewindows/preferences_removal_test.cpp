// Removing accounts and block-list rows in the preferences window under Xvfb, over a real settings file and
// gnome-keyring on a private session bus.
//
// Scenarios: Remove drops the selected account, and OK drops it from the settings file and its password from the
// secret store (another account's password stays); Cancel brings the account and its password back; the block
// lists' Remove drops the selected rows, OK stores the rest and Cancel puts them back where they were.
#include <gtest/gtest.h>

#include <QListView>

#include "preferences_fixture.h"

namespace phone {
namespace {

using phone_test::account;
using phone_test::PreferencesWindow;

class PreferencesRemoval : public PreferencesWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(secrets_->store_password("sip.example.com", "alice", "alice-pw"));
    ASSERT_TRUE(secrets_->store_password("pbx.example.org", "bob", "bob-pw"));
  }
  NPreferencesWindow& open_both() {
    return open({account("alice", "sip.example.com", 0, true), account("bob", "pbx.example.org", 0, true)});
  }
  void click_account(int row) {
    QListView& list = *accounts_ui().iAccounts;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(window_->accountsPage().accounts().index(row)).center());
  }
  // Clicks the rows with Ctrl held, as a user picks several.
  void click_rows(QListView& table, std::initializer_list<int> rows) {
    for (int row : rows) {
      QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier,
                        table.visualRect(table.model()->index(row, 0)).center());
    }
  }
  QStringList users(const QVariantList& list) const {
    QStringList users;
    for (const QVariant& entry : list) users << entry.toMap().value("user").toString();
    return users;
  }
  bool has_password(const char* address, const char* user) const {
    return secrets_->password(address, user).has_value();
  }
};

TEST_F(PreferencesRemoval, OKDropsTheRemovedAccountAndItsPassword) {
  open_both();
  click_account(0);
  ASSERT_EQ(window_->accountsPage().selectedAccount(), 0);
  press(AccountsPageTag::kRemoveAccount);
  ASSERT_EQ(window_->accountsPage().accounts().rowCount(), 1);
  EXPECT_EQ(window_->accountsPage().selectedAccount(), 0);
  EXPECT_EQ(accounts_ui().iUser->text(), QStringLiteral("bob"));
  EXPECT_EQ(accounts_ui().iSIP->count(), 1);
  // Nothing leaves before OK.
  EXPECT_TRUE(has_password("sip.example.com", "alice"));
  EXPECT_EQ(stored_accounts().size(), 2);

  press(PrefsNewTag::kOK);
  const QVariantList stored = stored_accounts();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.at(0).toMap().value("user").toString(), QStringLiteral("bob"));
  EXPECT_FALSE(has_password("sip.example.com", "alice"));
  EXPECT_EQ(secrets_->password("pbx.example.org", "bob"), std::optional<QString>("bob-pw"));
}

TEST_F(PreferencesRemoval, CancelBringsTheRemovedAccountAndItsPasswordBack) {
  open_both();
  click_account(1);
  press(AccountsPageTag::kRemoveAccount);
  ASSERT_EQ(window_->accountsPage().accounts().rowCount(), 1);
  press(PrefsNewTag::kCancel);
  EXPECT_EQ(stored_accounts().size(), 2);
  window_->showWindow();
  EXPECT_EQ(window_->accountsPage().accounts().rowCount(), 2);
  press(PrefsNewTag::kOK);  // the removal was dropped with the Cancel
  EXPECT_EQ(stored_accounts().size(), 2);
  EXPECT_TRUE(has_password("pbx.example.org", "bob"));
  EXPECT_TRUE(has_password("sip.example.com", "alice"));
}

TEST_F(PreferencesRemoval, TheBlockListsSelectedRowsGoAtOKAndComeBackAtCancel) {
  const struct {
    int list;
    int remove_tag;
  } lists[] = {{1, BlockListsPageTag::kRemoveBlock1}, {2, BlockListsPageTag::kRemoveBlock2}};
  for (const auto& c : lists) {
    SCOPED_TRACE(c.list);
    const QString key = QStringLiteral("block%1").arg(c.list);
    TearDown();
    platform::UserDefaults(settings_path())
        .set(key, QVariantList{QVariantMap{{"user", "eve"}}, QVariantMap{{"user", "mallory"}},
                               QVariantMap{{"user", "trent"}}});
    open({account("alice", "sip.example.com", 0, true)});
    ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->blockListsPage()));
    QListView& table = c.list == 1 ? *blocks_ui().iBrowser1 : *blocks_ui().iBrowser2;
    click_rows(table, {0, 2});
    press(c.remove_tag);
    EXPECT_EQ(shown(table), (QStringList{"mallory"}));
    press(PrefsNewTag::kCancel);
    EXPECT_EQ(users(platform::UserDefaults(settings_path()).array(key)), (QStringList{"eve", "mallory", "trent"}));
    window_->showWindow();
    EXPECT_EQ(shown(table), (QStringList{"eve", "mallory", "trent"}));

    click_rows(table, {1});
    press(c.remove_tag);
    press(PrefsNewTag::kOK);
    EXPECT_EQ(users(platform::UserDefaults(settings_path()).array(key)), (QStringList{"eve", "trent"}));
  }
}

}  // namespace
}  // namespace phone
