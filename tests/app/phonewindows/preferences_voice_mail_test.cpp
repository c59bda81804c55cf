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
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(ui().tab3));  // left on another tab last time
  press(NPreferencesWindow::kCancel);
  ASSERT_EQ(store_->Servers().size(), 2);

  window_->DefineVMForServer(*store_->Servers().at(1));
  EXPECT_EQ(ui().iTabView->currentWidget(), ui().tab2);
  EXPECT_EQ(window_->selectedAccount(), 1);
  ASSERT_TRUE(app_test::wait_until([&] { return QApplication::focusWidget() == ui().iVoiceMail; }));
  EXPECT_TRUE(ui().iVoiceMail->isVisible());
  QTest::keyClicks(QApplication::focusWidget(), "*97");
  press(NPreferencesWindow::kOK);
  const QVariantList stored = stored_accounts();
  ASSERT_EQ(stored.size(), 2);
  EXPECT_EQ(stored.at(1).toMap().value("voiceMailNumber").toString(), QStringLiteral("*97"));
  EXPECT_TRUE(stored.at(0).toMap().value("voiceMailNumber").toString().isEmpty());
}

}  // namespace
}  // namespace phone
