// The skinned window shown under Xvfb: moving by its background with the top edge held at the screen's available
// top (sideways free), a release in the status area, hover pictures set up once per showing, a window without a
// minimise button, and the window's outline following a round skin without a compositing manager.
#include "app/Widgets/ntransp_wnd.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "app/Widgets/named_image.h"
#include "app/Widgets/npicture_button.h"
#include "app/Widgets/ntransp_view.h"
#include "gui_wait.h"

namespace {

// Stands in for the window's owner. The counter lets a test tell a release that was reported from
// one that was not.
struct CountingDelegate : app::NTranspWndDelegate {
  bool KeyPressed(char16_t, QKeyEvent*) override { return true; }
  void StatusUpClicked() override { ++status_clicks; }
  int status_clicks = 0;
};

// The view is a child of the window and the buttons are children of the view, so the window
// deletes them all. Buttons have to be added before show(), because the tests expect their
// pictures to be in place once the window is up.
class SkinnedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be set before the first NamedImage call, which looks its picture up by
    // name.
    app::SetPicturesFolder(TVX_PICTURES_DIR);
    view_ = new app::NTranspView(&window_);
    view_->SetImage(app::NamedImage("test_round"));
    ASSERT_FALSE(view_->WindowImage().isNull());
    view_->resize(200, 200);
    window_.resize(200, 200);
    // The drag test and the screen grabs count from this position, so changing it means changing
    // their numbers too.
    window_.move(100, 300);
    window_.setDelegate(&delegate_);
  }
  // The delegate is declared after the window and is therefore destroyed first; detaching it keeps
  // the window from holding a pointer to a dead object while it is torn down.
  void TearDown() override { window_.setDelegate(nullptr); }

  app::NPictureButton* add_button(int tag, QPoint at) {
    auto* button = new app::NPictureButton(view_);
    // The tag property decides the role: the tests expect 99 to get the close pictures and 98 the
    // minimise ones.
    button->setProperty("tag", tag);
    button->setGeometry(QRect(at, QSize(14, 14)));
    return button;
  }
  void show() {
    window_.makeKeyAndOrderFront();
    // A failed assertion here leaves this helper only, so the calling test still runs on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  // A press on the background at the view's centre, moved by `by`, released.
  void drag(QPoint by) {
    const QPoint start(100, 100);
    QTest::mousePress(view_, Qt::LeftButton, {}, start);
    QTest::mouseMove(view_, start + by);
    QTest::mouseRelease(view_, Qt::LeftButton, {}, start + by);
  }

  app::NTranspWnd window_;
  app::NTranspView* view_ = nullptr;
  CountingDelegate delegate_;
};

TEST_F(SkinnedWindow, DraggingUpStopsAtTheAvailableTopAndSidewaysIsFree) {
  show();
  const int top = window_.screen()->availableGeometry().top();
  // The window starts at y 300, so 700 up would put it at -400; it has to stop at the available
  // top with x still 100.
  drag(QPoint(0, -700));
  EXPECT_TRUE(app_test::wait_until([&] { return window_.pos() == QPoint(100, top); }))
      << window_.pos().x() << "," << window_.pos().y();
  // Continues from where the first drag ended: 100 - 500 gives x -400, which is allowed off the
  // screen, and y goes 40 below the top.
  drag(QPoint(-500, 40));
  EXPECT_TRUE(app_test::wait_until([&] { return window_.pos() == QPoint(-400, top + 40); }))
      << window_.pos().x() << "," << window_.pos().y();
}

TEST_F(SkinnedWindow, AReleaseInTheStatusAreaTellsTheDelegate) {
  // Covers x 40 to 159 and y 150 to 169, so the click at (100, 160) counts and the one at (100,
  // 100) leaves the count at 1.
  window_.SetStatusRect(QRect(40, 150, 120, 20));
  show();
  QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(100, 160));
  EXPECT_EQ(delegate_.status_clicks, 1);
  QTest::mouseClick(view_, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(delegate_.status_clicks, 1);
}

TEST_F(SkinnedWindow, ShownTwiceEachEnterChangesThePictureOnce) {
  auto* close = add_button(99, QPoint(60, 40));
  auto* minimise = add_button(98, QPoint(80, 40));
  show();
  // The second showing is the point of the test: hover handling set up again here would show as
  // extra picture changes below.
  window_.makeKeyAndOrderFront();
  EXPECT_EQ(close->image().cacheKey(), app::NamedImage("close_off").cacheKey());
  EXPECT_EQ(minimise->image().cacheKey(), app::NamedImage("min_off").cacheKey());
  // Made after both showings, so that setting the initial pictures is not counted.
  QSignalSpy changes(close, &app::NPictureButton::imageChanged);
  QTest::mouseMove(close, QPoint(7, 7));
  ASSERT_TRUE(app_test::wait_until([&] { return changes.count() >= 1; }));
  // The wait above ends at the first change; this pause gives a second, unwanted one time to
  // arrive.
  QTest::qWait(50);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(close->image().cacheKey(), app::NamedImage("close_over").cacheKey());
  // Lies outside both 14 by 14 buttons, so the pointer leaves the close button and its first
  // picture has to return.
  QTest::mouseMove(view_, QPoint(100, 120));
  ASSERT_TRUE(app_test::wait_until([&] { return changes.count() >= 2; }));
  EXPECT_EQ(close->image().cacheKey(), app::NamedImage("close_off").cacheKey());
}

TEST_F(SkinnedWindow, WithoutAMinimiseButtonTheCloseButtonStillHovers) {
  auto* close = add_button(99, QPoint(60, 40));
  show();
  EXPECT_EQ(close->image().cacheKey(), app::NamedImage("close_off").cacheKey());
  QTest::mouseMove(close, QPoint(7, 7));
  EXPECT_TRUE(
      app_test::wait_until([&] { return close->image().cacheKey() == app::NamedImage("close_over").cacheKey(); }));
}

TEST_F(SkinnedWindow, TheRootShowsOutsideTheRoundSkinAndTheSkinInside) {
  QScreen* screen = window_.screen();
  // Taken before the window is shown and over the same rectangle it will cover, so the two grabs
  // can be compared pixel by pixel.
  const QImage before = screen->grabWindow(0, 100, 300, 200, 200).toImage();
  show();
  QTest::qWait(100);
  const QImage shown = screen->grabWindow(0, 100, 300, 200, 200).toImage();
  EXPECT_EQ(shown.pixelColor(100, 100), QColor("#3070d0"));
  // The corner is 97 pixels from the centre both ways, about 137 in a straight line, beyond the
  // radius of 100 that a circle in this window can have.
  EXPECT_EQ(shown.pixelColor(3, 3), before.pixelColor(3, 3)) << "the corner outside the circle";
  EXPECT_EQ(shown.pixelColor(196, 196), before.pixelColor(196, 196));
}

}  // namespace
