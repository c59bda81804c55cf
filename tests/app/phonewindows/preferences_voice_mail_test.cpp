// Setting a missing voice-mail number from the main window opens the preferences under Xvfb on the accounts tab,
// with the account selected and its voice-mail field taking the keys the user types; OK stores the number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>

#include "preferences_fixture.h"

namespace phone {
namespace {

using phone_test::account;
using phone_test::PreferencesWindow;

TEST_F(PreferencesWindow, TheVoiceMailNumberIsTypedIntoTheAccountsVoiceMailField) {
  open({account("alice", "sip.example.com", 0, true), account("bob", "pbx.example.org", 0, true)});
  store_->MakeCopyOfServers();
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->audioPage()));  // left on another tab last time
  press(PrefsNewTag::kCancel);
  ASSERT_EQ(store_->Servers().size(), 2);

  window_->DefineVMForServer(*store_->Servers().at(1));
  EXPECT_EQ(ui().iTabView->currentWidget(), &window_->accountsPage());
  EXPECT_EQ(window_->accountsPage().selectedAccount(), 1);
  ASSERT_TRUE(app_test::wait_until([&] { return QApplication::focusWidget() == accounts_ui().iVoiceMail; }));
  EXPECT_TRUE(accounts_ui().iVoiceMail->isVisible());
  QTest::keyClicks(QApplication::focusWidget(), "*97");
  press(PrefsNewTag::kOK);
  const QVariantList stored = stored_accounts();
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored.at(1).toMap().value("voiceMailNumber").toString(), QStringLiteral("*97"));
  EXPECT_TRUE(stored.at(0).toMap().value("voiceMailNumber").toString().isEmpty());
}

}  // namespace
}  // namespace phone
