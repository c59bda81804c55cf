// The echo-cancellation switch of the preferences window under Xvfb, over a real settings file: OK stores it as
// `echoCancel`, the next opening shows it, and Cancel drops a change.
#include <gtest/gtest.h>

#include "preferences_fixture.h"

namespace phone {
namespace {

using phone_test::account;
using phone_test::PreferencesWindow;

TEST_F(PreferencesWindow, TheEchoSwitchIsStoredByOKShownAgainAndRevertedByCancel) {
  open({account("alice", "sip.example.com", 0, true)});
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->audioPage()));
  ASSERT_FALSE(audio_ui().iDEC->isChecked());
  QTest::mouseClick(audio_ui().iDEC, Qt::LeftButton, {}, QPoint(4, audio_ui().iDEC->height() / 2));
  ASSERT_TRUE(audio_ui().iDEC->isChecked());
  EXPECT_FALSE(platform::UserDefaults(settings_path()).boolean("echoCancel"));  // not before OK
  press(PrefsNewTag::kOK);
  EXPECT_TRUE(platform::UserDefaults(settings_path()).boolean("echoCancel"));

  TearDown();
  open();
  EXPECT_TRUE(audio_ui().iDEC->isChecked());
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->audioPage()));
  QTest::mouseClick(audio_ui().iDEC, Qt::LeftButton, {}, QPoint(4, audio_ui().iDEC->height() / 2));
  press(PrefsNewTag::kCancel);
  EXPECT_TRUE(platform::UserDefaults(settings_path()).boolean("echoCancel"));
  window_->showWindow();
  EXPECT_TRUE(audio_ui().iDEC->isChecked());
}

}  // namespace
}  // namespace phone
