// The call view's echo-cancellation toggle under Xvfb: a click is kept in the settings file as `echoCancel`, so a
// call state change with the automatic panel switch on keeps the user's choice instead of turning it off.
#include <gtest/gtest.h>

#include <QTest>

#include "engine/media/settings/media_settings.h"
#include "main_window_fixture.h"

namespace shell_test {
namespace {

TEST_F(MainWindowTest, TheEchoToggleIsKeptAcrossCallStateChanges) {
  window_->defaults().set(QStringLiteral("autoPanelSwitch"), true);
  ASSERT_TRUE(window_->ChangeViewIntoKey(2));
  auto* toggle = tagged<QAbstractButton>(77);
  ASSERT_NE(toggle, nullptr);
  ASSERT_TRUE(app_test::wait_until([&] { return toggle->isVisible(); }));
  ASSERT_FALSE(toggle->isChecked());
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(toggle->isChecked(), on);
    EXPECT_EQ(platform::UserDefaults(platform::UserDefaults::standard_path()).boolean("echoCancel"), on);
    window_->CallStateChangeNotification(true);  // a call comes up: the view stays, the buttons follow the setting
    EXPECT_EQ(toggle->isChecked(), on);
    EXPECT_EQ(::defaultEchoCancelation != 0, on);
  }
}

}  // namespace
}  // namespace shell_test
