// The kit's windows shown under Xvfb: the nine pieces drawn where they belong, titles by window kind, zoom there and
// back, a drag and a resize by the mouse, and the button pictures with and without a zoom button.
#include "app/HudKit/hud_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QTest>

#include "app/HudKit/hud_views.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/npicture_button.h"
#include "gui_wait.h"
#include "peers/temp_dir.h"

namespace {

using hudkit::HudWindow;

// Whether any pixel of the area is white (the title's text).
bool has_white(const QImage& image, const QRect& area) {
  // QRect's bottom() and right() are the last row and column inside the area, hence <=. The colour
  // must match exactly, so the blended pixels at the edges of letters do not count.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixelColor(x, y) == Qt::white) {
        return true;
      }
    }
  }
  return false;
}

TEST(HudWindowPieces, EachPieceOfA400By300WindowShowsItsOwnColourAtItsCentre) {
  peers::TempDir folder("tvx-hud-pieces-");
  // Nine different colours, so two pieces drawn in each other's place can't go unnoticed.
  const QColor colours[hudkit::kPieceCount] = {Qt::red,    Qt::green,   Qt::blue,      Qt::cyan,    Qt::magenta,
                                               Qt::yellow, Qt::darkRed, Qt::darkGreen, Qt::darkBlue};
  for (int piece = 0; piece < hudkit::kPieceCount; ++piece) {
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(colours[piece]);
    ASSERT_TRUE(image.save(QString::fromStdString(folder.path().string()) + "/blkWindow" +
                           hudkit::kPieceSuffixes[piece] + ".png"));
  }
  // The pictures folder is shared by the whole process, so it is set before the window is built
  // and put back at the end of the test. An ASSERT that returns early skips that last step; the
  // HudWindows fixture sets the folder again for its own tests.
  app::SetPicturesFolder(QString::fromStdString(folder.path().string()));
  HudWindow window;
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage shown = window.grab().toImage();
  std::array<QSize, hudkit::kPieceCount> natural;
  natural.fill(QSize(20, 20));
  // The places come from the same function that hud_frame_test checks with fixed numbers, so this
  // test is about the drawing and not about the geometry.
  const auto places = hudkit::NineSliceRects(window.size(), natural);
  for (int piece = 0; piece < hudkit::kPieceCount; ++piece) {
    EXPECT_EQ(shown.pixelColor(places[piece].center()), colours[piece]) << hudkit::kPieceSuffixes[piece];
  }
  app::SetPicturesFolder(TVX_PICTURES_DIR);
}

class HudWindows : public ::testing::Test {
 protected:
  void SetUp() override { app::SetPicturesFolder(TVX_PICTURES_DIR); }

  // The ASSERT returns from this helper and not from the test, which runs on with the failure
  // recorded.
  static void show(HudWindow& window, QRect frame) {
    window.setGeometry(frame);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // The buttons' view with the buttons of these tags, placed as a layout places them.
  static QWidget* add_buttons(HudWindow& window, std::initializer_list<int> tags) {
    auto* view = new QWidget(window.contentView());
    view->setGeometry(8, 4, 60, 16);
    // Buttons are 14 wide and 20 apart, so tags 97, 98, 99 sit at x 0, 20 and 40. The tests aim
    // the mouse by these numbers.
    int x = 0;
    for (int tag : tags) {
      auto* button = new app::NPictureButton(view);
      button->setProperty("tag", tag);
      button->setGeometry(x, 1, 14, 14);
      x += 20;
    }
    window.setButtonView(view);
    // Called last, when the buttons carry their tags and the window knows their view.
    window.awakeFromNib();
    return view;
  }
  // Pictures are compared by cache key, which copies of one picture share. This relies on
  // NamedImage handing out the same picture for the same name; loading the file anew would give a
  // different key.
  static qint64 picture(const char* name) { return app::NamedImage(name).cacheKey(); }
  static qint64 shown(QWidget* view, int tag) {
    for (auto* button : view->findChildren<app::NPictureButton*>()) {
      if (button->property("tag").toInt() == tag) {
        return button->image().cacheKey();
      }
    }
    // No button has this tag.
    return 0;
  }
};

TEST_F(HudWindows, PanelsHideTheirTitleAndTheOtherWindowsShowIt) {
  struct Case {
    const char* name;
    std::unique_ptr<HudWindow> window;
    bool title;
  };
  Case cases[] = {
      {"window", std::make_unique<HudWindow>(), true},
      {"panel", std::make_unique<hudkit::HudPanel>(), false},
      {"PEMO panel", std::make_unique<hudkit::HudPEMOPanel>(), true},
  };
  for (Case& c : cases) {
    c.window->setWindowTitle("WWWWWWWW");
    show(*c.window, {50, 50, 300, 200});
    const QImage image = c.window->grab().toImage();
    // Checks both what the view says about its title and what was really painted in the title's
    // area.
    EXPECT_EQ(c.window->contentView()->DrawsTitle(), c.title) << c.name;
    EXPECT_EQ(has_white(image, hudkit::TitleRect(c.window->size())), c.title) << c.name;
  }
}

TEST_F(HudWindows, ZoomTwiceReturnsToTheFrameBefore) {
  HudWindow window;
  const QRect before(120, 140, 300, 200);
  show(window, before);
  window.performZoom();
  // The window system applies a new geometry some time after the request, so the tests wait for
  // the frame instead of reading it once.
  EXPECT_TRUE(
      app_test::wait_until([&] { return window.geometry() == hudkit::ZoomedFrame(window.screen()->geometry()); }));
  window.performZoom();
  EXPECT_TRUE(app_test::wait_until([&] { return window.geometry() == before; }))
      << window.geometry().x() << "," << window.geometry().y();
}

TEST_F(HudWindows, DraggingTheBackgroundMovesAndTheCornerResizesWithTheTopEdgeKept) {
  HudWindow window;
  window.setMinimumSize(200, 150);
  show(window, {100, 200, 300, 200});
  QWidget* view = window.contentView();
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(150, 100));
  // The mouse goes up by 1000, which would put the top edge at 200 - 1000 = -800; it must stop at
  // the top of the available area, with x and the size unchanged.
  QTest::mouseMove(view, QPoint(150, -900));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(150, -900));
  const int top = window.screen()->availableGeometry().top();
  EXPECT_TRUE(app_test::wait_until([&] { return window.geometry() == QRect(100, top, 300, 200); }));

  const QPoint corner = hudkit::ResizeCorner(window.size()).center();
  QTest::mousePress(view, Qt::LeftButton, {}, corner);
  // Pulling the corner in by 200 both ways asks for 100x0, so the window ends at its minimum size
  // of 200x150, with its top edge where the drag left it.
  QTest::mouseMove(view, corner - QPoint(200, 200));
  QTest::mouseRelease(view, Qt::LeftButton, {}, corner - QPoint(200, 200));
  EXPECT_TRUE(app_test::wait_until([&] { return window.geometry() == QRect(100, top, 200, 150); }))
      << window.geometry().width() << "x" << window.geometry().height();
}

TEST_F(HudWindows, ButtonsShowActiveOverAndInactivePictures) {
  HudWindow window;
  QWidget* buttons = add_buttons(window, {97, 98, 99});
  show(window, {100, 100, 300, 200});
  window.activateWindow();
  // The pictures depend on the window being active, so the rest would mean nothing without this.
  ASSERT_TRUE(app_test::wait_until([&] { return window.isActiveWindow(); }));
  EXPECT_TRUE(app_test::wait_until([&] { return shown(buttons, 97) == picture("green_active"); }));
  EXPECT_EQ(shown(buttons, 98), picture("yellow_active"));
  EXPECT_EQ(shown(buttons, 99), picture("red_active"));
  // x 30 lies on the middle button, tag 98 (20 to 33), yet the buttons on both sides must change
  // too: the pointer counts for the whole group.
  QTest::mouseMove(buttons, QPoint(30, 8));
  EXPECT_TRUE(app_test::wait_until([&] { return shown(buttons, 99) == picture("red_over"); }));
  EXPECT_EQ(shown(buttons, 97), picture("green_over"));

  QWidget other;
  // Placed clear of the first window, which ends at x 400 and y 300, so that window loses both the
  // focus and the pointer.
  other.setGeometry(500, 400, 100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(app_test::wait_until([&] { return other.isActiveWindow(); }));
  QTest::mouseMove(&other, QPoint(50, 50));
  EXPECT_TRUE(app_test::wait_until([&] { return shown(buttons, 99) == picture("gray_an"); }));
  EXPECT_EQ(shown(buttons, 97), picture("gray_an"));
}

TEST_F(HudWindows, WithoutAZoomButtonTheCloseButtonStillGetsItsPictures) {
  HudWindow window;
  QWidget* buttons = add_buttons(window, {98, 99});
  show(window, {100, 100, 300, 200});
  const qint64 close = shown(buttons, 99);
  // This test does not wait for the window to become active, so the picture of either state is
  // accepted.
  EXPECT_TRUE(close == picture("red_active") || close == picture("gray_an"));
  EXPECT_NE(shown(buttons, 98), picture("yellow_active")) << "a minimise button counts only beside a zoom button";
  // With two buttons the same point lies on the close button, tag 99, now second in the row at x
  // 20.
  QTest::mouseMove(buttons, QPoint(30, 8));
  EXPECT_TRUE(app_test::wait_until([&] { return shown(buttons, 99) == picture("red_over"); }));
}

}  // namespace
