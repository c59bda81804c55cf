// The press-and-hold button: held past the hold time, released before it, and dragged out and back in. The times
// leave wide margins around the 1 s hold: they show which side of it a release falls, not how fast the timer is.
#include "app/Widgets/ndelayed_button.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

class DelayedButton : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_.resize(200, 100);
    button_ = new app::NDelayedButton(&parent_);
    button_->setGeometry(20, 20, 80, 30);
    parent_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
  }
  QWidget parent_;
  app::NDelayedButton* button_ = nullptr;
};

TEST_F(DelayedButton, HeldPastTheHoldTimeFiresOnceAndDoesNotClick) {
  QSignalSpy held(button_, &app::NDelayedButton::DelayedAction);
  QSignalSpy clicks(button_, &QAbstractButton::clicked);
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(40, 15));
  QTest::qWait(1300);
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(40, 15));
  EXPECT_EQ(held.count(), 1);
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_FALSE(button_->isDown());
}

TEST_F(DelayedButton, ReleasedBeforeTheHoldTimeClicks) {
  QSignalSpy held(button_, &app::NDelayedButton::DelayedAction);
  QSignalSpy clicks(button_, &QAbstractButton::clicked);
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(40, 15));
  EXPECT_TRUE(button_->isDown());
  QTest::qWait(600);
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(40, 15));
  QTest::qWait(700);
  EXPECT_EQ(held.count(), 0);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(DelayedButton, DraggedOutAndBackTheHoldIsCancelledAndTheReleaseClicks) {
  QSignalSpy held(button_, &app::NDelayedButton::DelayedAction);
  QSignalSpy clicks(button_, &QAbstractButton::clicked);
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(40, 15));
  QTest::mouseMove(button_, QPoint(40, 70));
  EXPECT_FALSE(button_->isDown());
  QTest::qWait(1300);
  QTest::mouseMove(button_, QPoint(40, 15));
  EXPECT_TRUE(button_->isDown());
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(40, 15));
  EXPECT_EQ(held.count(), 0);
  EXPECT_EQ(clicks.count(), 1);
}

}  // namespace
