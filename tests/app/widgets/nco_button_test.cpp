// The button that shows its partner pressed while it is held: the partner goes down with the press and up with the
// release, a disabled button leaves it alone, and a partner that went away first is not touched.
#include "app/Widgets/nco_button.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

class CoButton : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_.resize(200, 100);
    button_ = new app::NCoButton(&parent_);
    button_->setGeometry(10, 10, 80, 30);
    partner_ = new QPushButton(&parent_);
    partner_->setGeometry(100, 10, 80, 30);
    button_->SetCoButton(partner_);
    parent_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
  }
  QWidget parent_;
  app::NCoButton* button_ = nullptr;
  QPushButton* partner_ = nullptr;
};

TEST_F(CoButton, ThePartnerIsDownWhileTheButtonIsHeldAndTheClickIsTheButtonsOnly) {
  QSignalSpy clicks(button_, &QAbstractButton::clicked);
  QSignalSpy partner_clicks(partner_, &QAbstractButton::clicked);
  QTest::mousePress(button_, Qt::LeftButton);
  EXPECT_TRUE(partner_->isDown());
  QTest::mouseRelease(button_, Qt::LeftButton);
  EXPECT_FALSE(partner_->isDown());
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(partner_clicks.count(), 0);
}

TEST_F(CoButton, ADisabledButtonLeavesThePartnerUp) {
  button_->setEnabled(false);
  QTest::mousePress(button_, Qt::LeftButton);
  EXPECT_FALSE(partner_->isDown());
  QTest::mouseRelease(button_, Qt::LeftButton);
}

TEST_F(CoButton, APartnerThatWentAwayIsNotTouched) {
  delete partner_;
  QSignalSpy clicks(button_, &QAbstractButton::clicked);
  QTest::mousePress(button_, Qt::LeftButton);
  QTest::mouseRelease(button_, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
