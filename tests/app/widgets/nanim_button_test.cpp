// The call-slot button: its hit area reaching above the picture, a press that leaves before the release, a name
// without a pressed picture, and the blink when the delegate leaves the click to the button.
#include "app/Widgets/nanim_button.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "app/Widgets/named_image.h"
#include "gui_wait.h"

namespace {

// Counts the clicks that reach it. The value of handles tells the button whether the click was
// dealt with; false leaves it to the button, which then blinks.
struct CountingDelegate : app::NAnimButtonDelegate {
  bool AnimButtonPressed(app::NAnimButton*) override {
    ++presses;
    return handles;
  }
  QString GetImageForLineButton(app::NAnimButton*) override { return "close_off"; }
  int presses = 0;
  bool handles = true;
};

class AnimButton : public ::testing::Test {
 protected:
  void SetUp() override {
    app::SetPicturesFolder(TVX_PICTURES_DIR);
    parent_.resize(200, 200);
    button_ = new app::NAnimButton(&parent_);
    // The delegate names the picture, so it is in place before the button wakes and before its
    // size is read.
    button_->SetDelegate(&delegate_);
    button_->awakeFromNib();
    button_->setGeometry(QRect(QPoint(50, 50), button_->sizeHint()));
    parent_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
  }
  // The top edge of the picture in the parent.
  int picture_top() const { return button_->y() + app::NAnimButton::kHitMargin; }

  QWidget parent_;
  app::NAnimButton* button_ = nullptr;
  CountingDelegate delegate_;
};

TEST_F(AnimButton, ClicksCountUpToSevenPixelsAboveThePicture) {
  ASSERT_FALSE(button_->ShownImage().isNull());
  struct Case {
    int above_picture;
    int presses;
  };
  // Counted upwards from the picture's top edge: -5 is five pixels inside the picture, 5 is in the
  // strip above it, and 8 is one pixel beyond the seven that count.
  const Case cases[] = {{-5, 1}, {5, 1}, {8, 0}};
  for (const Case& c : cases) {
    delegate_.presses = 0;
    // Sent to the window so that Qt finds the widget under the point. A click sent straight to the
    // button would arrive even from outside it.
    QTest::mouseClick(parent_.windowHandle(), Qt::LeftButton, {},
                      QPoint(button_->x() + 7, picture_top() - c.above_picture));
    EXPECT_EQ(delegate_.presses, c.presses) << c.above_picture << " above the picture";
  }
}

TEST_F(AnimButton, APressThatEndsOutsideDoesNothing) {
  QTest::mousePress(parent_.windowHandle(), Qt::LeftButton, {}, QPoint(button_->x() + 7, picture_top() + 7));
  // The button holds the mouse from the press on, so it still gets this release and must see for
  // itself that the point is outside.
  QTest::mouseRelease(parent_.windowHandle(), Qt::LeftButton, {}, QPoint(button_->x() + 7, picture_top() + 40));
  EXPECT_EQ(delegate_.presses, 0);
  EXPECT_FALSE(button_->IsPressed());
}

TEST_F(AnimButton, ANameWithoutPressedPictureShowsTheSamePictureBothWays) {
  // An equal cache key means the very same pixmap, not just one that looks alike.
  const qint64 normal = button_->ShownImage().cacheKey();
  button_->Press();
  EXPECT_EQ(button_->ShownImage().cacheKey(), normal);
  button_->Unpress();
}

TEST_F(AnimButton, AClickTheDelegateLeavesMakesTheButtonBlinkAndEndUnpressed) {
  delegate_.handles = false;
  QTest::mouseClick(parent_.windowHandle(), Qt::LeftButton, {}, QPoint(button_->x() + 7, picture_top() + 7));
  EXPECT_EQ(delegate_.presses, 1);
  // The blink starts from the pressed look, which is why was_pressed starts as true.
  EXPECT_TRUE(button_->IsPressed());
  int changes = 0;
  bool was_pressed = true;
  // Counts flips while the events run. From pressed, three flips are up, down and up again, so the
  // button ends unpressed.
  EXPECT_TRUE(app_test::wait_until([&] {
    if (button_->IsPressed() != was_pressed) {
      was_pressed = button_->IsPressed();
      ++changes;
    }
    return changes == 3;
  }));
  EXPECT_FALSE(button_->IsPressed());
}

}  // namespace
